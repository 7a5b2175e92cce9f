#include "conversion/conv_bin_to_text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "conversion/byte_buffer.h"
#include "conversion/error_report.h"
#include "conversion/io_sizes.h"
#include "conversion/program_texts.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

using texts::kAbortCaption;
using texts::kAbortedStatus;
using texts::kBinRefused;
using texts::kConvertCaption;
using texts::kFailedStatus;
using texts::kFinishedStatus;
using texts::kNoSuchFile;
using texts::kSameFileRefused;

// The layout whose option is on; none on (an index out of range) means none.
BreakMode ModeFromOption(int option) {
  for (const LineLayout& layout : kLineLayouts) {
    if (static_cast<int>(layout.mode) == option) return layout.mode;
  }
  return BreakMode::kNone;
}

void ShowInformation(WindowPort& window, const std::string& prompt) {
  window.ShowMessage({.prompt = prompt, .icon = MessageIcon::kInformation});
}

bool ConfirmOverwrite(WindowPort& window, const std::string& destination) {
  const Message question{.prompt = texts::kOverwriteBefore + destination + texts::kOverwriteAfter,
                         .icon = MessageIcon::kQuestion,
                         .buttons = MessageButtons::kYesNo,
                         .second_button_default = true,
                         .title = texts::kOverwriteTitle};
  return window.ShowMessage(question) == MessageAnswer::kYes;
}

ConversionOutcome Convert(WindowPort& window, FileSystem& files) {
  const std::string name = window.SelectedFileName();
  if (name.empty()) return ConversionOutcome::kRefused;
  const std::string source = AddPathMark(window.ListedDirectory()) + name;
  const std::string destination = RemoveExtension(source) + ".bin";

  if (ToLowerAscii(GetExtension(source)) == "bin") {
    ShowInformation(window, kBinRefused);
    return ConversionOutcome::kRefused;
  }
  // The source is opened once: its length and its bytes come from the same
  // file, whatever happens to its name meanwhile.
  std::unique_ptr<SourceFile> source_file;
  if (files.IsListedFile(source)) source_file = files.OpenSource(source);
  if (!source_file || source_file->Length() == 0) {
    ShowInformation(window, kNoSuchFile);
    return ConversionOutcome::kRefused;
  }
  // Whatever can go wrong with the destination goes wrong now, before the
  // question and the work.
  const std::unique_ptr<Destination> target = files.OpenDestination(destination);
  if (target->IsSameFile(source_file->Status())) {
    // Through a link or a second name, the dump would overwrite its source.
    ShowInformation(window, kSameFileRefused);
    return ConversionOutcome::kRefused;
  }
  if (files.IsListedFile(destination) && !ConfirmOverwrite(window, destination)) {
    return ConversionOutcome::kDeclined;
  }

  const BreakMode mode = ModeFromOption(window.SelectedOption());
  const std::int32_t len = source_file->Length();
  if (len == 0) ThrowErrno(ENODATA);  // emptied since it was checked
  const std::int32_t dump_size = DumpSize(len, mode);
  // The old text's cached pages are dead weight from here on; freed now,
  // they serve the new text instead of fresh memory.
  target->DropCache();
  // One block holds both: the source is read into the dump's tail and
  // encoded in place, front to back.
  ByteBuffer dump_buffer(static_cast<std::size_t>(dump_size));
  const std::span<std::uint8_t> source_bytes =
      dump_buffer.bytes().last(static_cast<std::size_t>(len));
  // Created before the read, so that a directory that refuses it does so
  // before the work. An abort drops it, and with it everything written.
  const std::unique_ptr<Replacement> text = target->BeginReplacement(source_file->Status().mode);

  window.SetConverting(true);
  window.SetConvertCaption(kAbortCaption);
  const auto aborted = [&] {
    if (window.Converting()) return false;
    window.SetStatus(kAbortedStatus);
    window.SetConvertCaption(kConvertCaption);
    return true;
  };
  // Read in pieces with the window's events in between, so that a slow disk
  // neither freezes the window nor keeps the user from aborting.
  for (std::size_t offset = 0; offset < source_bytes.size(); offset += kReadPiece) {
    if (offset > 0) {
      window.PumpEvents();
      if (aborted()) return ConversionOutcome::kAborted;
    }
    source_file->Read(
        source_bytes.subspan(offset).first(std::min(kReadPiece, source_bytes.size() - offset)));
  }
  source_file.reset();

  // Finished text goes to disk while the rest is being encoded, a block at a
  // time, and its memory is given back at once: the file cache reuses it
  // while it is still warm, and the whole text is never held at once.
  const std::span<std::uint8_t> dump = dump_buffer.bytes();
  std::size_t written = 0;
  const auto progress = [&](std::int32_t done, std::int32_t total) {
    window.SetStatus(std::to_string(done) + " / " + std::to_string(total));
    window.PumpEvents();
    if (aborted()) return false;
    if (done < total) {
      const auto finished = static_cast<std::size_t>(FinishedTextSize(done, mode));
      const std::size_t block_end = finished / kWriteBlock * kWriteBlock;
      if (block_end > written) {
        text->Append(dump.subspan(written, block_end - written), WrittenBytes::kGiveBack);
        written = block_end;
      }
    }
    return true;
  };
  if (EncodeDump(source_bytes, mode, window.HighDigit(), window.LowDigit(), dump, progress) ==
      EncodeOutcome::kStopped) {
    return ConversionOutcome::kAborted;
  }
  text->Append(dump.subspan(written), WrittenBytes::kGiveBack);
  text->Commit();

  window.SetConvertCaption(kConvertCaption);
  window.SetStatus(kFinishedStatus);
  window.SetConverting(false);
  window.RefreshFileList();
  return ConversionOutcome::kFinished;
}

}  // namespace

ConversionOutcome ConvBinToText(WindowPort& window, FileSystem& files) {
  try {
    return Convert(window, files);
  } catch (...) {
    // The buffers are already released here, before the box waits.
    const ErrorReport report = DescribeCurrentException();
    window.ShowMessage({.prompt = FormatErrorReport(report)});
    window.SetConverting(false);
    window.SetConvertCaption(kConvertCaption);
    window.SetStatus(kFailedStatus);
    return ConversionOutcome::kFailed;
  }
}

}  // namespace hexloom
