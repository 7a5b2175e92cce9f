#include "conversion/conv_bin_to_text.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversion/byte_buffer.h"
#include "conversion/error_report.h"
#include "conversion/file_system.h"
#include "conversion/io_sizes.h"
#include "conversion/listed_files.h"
#include "conversion/memory_budget.h"
#include "conversion/program_texts.h"
#include "conversion/worker.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

using texts::kAbortCaption;
using texts::kAbortedStatus;
using texts::kConvertCaption;
using texts::kFailedStatus;
using texts::kFinishedStatus;

// How long the job waits for its worker before it runs the window's events
// again: far below what a person notices, and next to nothing in cost.
constexpr std::chrono::milliseconds kPumpInterval{10};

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

// What the question says of the file it would replace, beyond its path.
struct Replaced {
  std::string link_target;  // where a link led; empty when none was followed
  std::string owner;        // another user's name (or number); empty when the user's own
};

bool ConfirmOverwrite(WindowPort& window, const std::string& destination,
                      const Replaced& replaced) {
  std::string prompt = texts::kDestinationBefore + destination;
  if (!replaced.link_target.empty()) {
    prompt += texts::kLinkTargetBefore + replaced.link_target + texts::kNoteAfter;
  }
  if (!replaced.owner.empty()) prompt += texts::kOwnerBefore + replaced.owner + texts::kNoteAfter;
  const Message question{.prompt = prompt + texts::kOverwriteAfter,
                         .icon = MessageIcon::kQuestion,
                         .buttons = MessageButtons::kYesNo,
                         .second_button_default = true,
                         .title = texts::kOverwriteTitle};
  return window.ShowMessage(question) == MessageAnswer::kYes;
}

// Who has the last word on the new text: the window's abort or the
// worker's rename over the dump, whichever comes first.
class CommitGate {
 public:
  // The window's abort: false once the rename has begun, and then the
  // conversion finishes.
  bool Abort() {
    int expected = kOpen;
    return state_.compare_exchange_strong(expected, kAborted) || expected == kAborted;
  }
  // The worker, right before the rename: false once aborted.
  bool BeginNaming() {
    int expected = kOpen;
    return state_.compare_exchange_strong(expected, kNaming);
  }
  bool aborted() const { return state_.load() == kAborted; }

 private:
  enum State : int { kOpen, kAborted, kNaming };
  std::atomic<int> state_{kOpen};
};

// What the checks find, on the worker.
struct Prepared {
  std::unique_ptr<SourceFile> source;  // null: nothing to convert there
  std::unique_ptr<Destination> destination;
  bool same_file = false;
  Replaced replaced;
};

// The name of the user `uid`, or its number when it has none.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

void Prepare(Prepared& found, const std::string& source, const std::string& destination) {
  found.source = SourceFile::Open(source);
  if (!found.source || found.source->Length() == 0) return;
  found.destination = std::make_unique<Destination>(Destination::Resolve(destination));
  // A dump that would be its source is refused before it is judged.
  found.same_file = found.destination->IsSameFile(found.source->identity());
  if (found.same_file) return;
  found.destination->ExpectReplaceable();
  if (!found.destination->exists()) return;
  if (found.destination->through_link()) found.replaced.link_target = found.destination->reached();
  // The user database may be slow (a network directory): asked here, off
  // the window's thread.
  const uid_t owner = found.destination->status().st_uid;
  if (owner != ::geteuid()) found.replaced.owner = UserName(owner);
}

// At most what the conversion holds at once: its whole buffer while that is
// small, what streaming keeps otherwise, and the written text that the file
// cache holds until the disk has it.
std::uint64_t MemoryNeeded(std::int32_t dump_size) {
  const auto size = static_cast<std::uint64_t>(dump_size);
  const std::uint64_t buffer = (size + kHugePage - 1) / kHugePage * kHugePage;
  return std::min<std::uint64_t>(buffer, kLargeConversionMemory) +
         std::min<std::uint64_t>(size, kMaxWriteBackLag);
}

// The work: from the opened source to the text committed over the dump.
// Runs on the worker; the window's thread reads its progress and may abort
// it through the gate.
class Work {
 public:
  Work(Prepared found, BreakMode mode, const DigitTable& high, const DigitTable& low)
      : source_(std::move(found.source)),
        destination_(std::move(*found.destination)),
        mode_(mode),
        high_(high),
        low_(low),
        total_(source_->Length()) {}

  std::int32_t total() const { return total_; }
  // Source bytes whose text has been written.
  std::int32_t done() const { return done_.load(); }
  CommitGate& gate() { return gate_; }

  void Run() {
    const std::int32_t dump_size = DumpSize(total_, mode_);
    ExpectMemory(MemoryNeeded(dump_size));
    destination_.SweepHiddenFiles();
    // The old text's cached pages are dead weight from here on; freed now,
    // they serve the new text instead of fresh memory.
    destination_.DropCache();
    // One block holds both: the source is read into the dump's tail and
    // encoded in place, front to back; the text never overtakes the bytes
    // still to be encoded.
    ByteBuffer buffer(static_cast<std::size_t>(dump_size));
    const std::span<std::uint8_t> dump = buffer.bytes();
    const std::size_t len = static_cast<std::size_t>(total_);
    const std::size_t source_start = dump.size() - len;
    const std::span<std::uint8_t> source = dump.subspan(source_start);
    const std::unique_ptr<Replacement> text = destination_.BeginReplacement(source_->descriptor());

    std::size_t read = 0;
    std::size_t piece = kFirstReadPiece;
    const auto read_to = [&](std::size_t needed) {
      while (read < needed) {
        const std::size_t count = std::min(piece, len - read);
        const auto start = std::chrono::steady_clock::now();
        source_->Read(source.subspan(read, count));
        read += count;
        const auto took = std::chrono::steady_clock::now() - start;
        if (took < kQuickRead && count == piece) piece = std::min(piece * 2, kMaxReadPiece);
        if (took > kSlowRead) piece = std::max(piece / 2, kMinReadPiece);
      }
    };
    // Finished text goes to disk a block at a time while the rest is
    // encoded, and its memory is given back at once, as is the memory of
    // source bytes already encoded: the whole text is never held at once.
    const auto step_text = static_cast<std::size_t>(FinishedTextSize(kProgressStep, mode_));
    std::size_t written = 0;
    const auto progress = [&](std::int32_t done, std::int32_t all) {
      if (gate_.aborted()) return false;
      const auto finished = static_cast<std::size_t>(FinishedTextSize(done, mode_));
      const std::size_t block_end = finished / kWriteBlock * kWriteBlock;
      if (done < all && block_end > written) {
        text->Append(dump.subspan(written, block_end - written), WrittenBytes::kGiveBack);
        written = block_end;
        done_.store(static_cast<std::int32_t>(written / step_text) * kProgressStep);
        buffer.GiveBack(std::max(source_start, finished),
                        source_start + static_cast<std::size_t>(done));
      }
      read_to(std::min(len, static_cast<std::size_t>(done) + kProgressStep));
      return !gate_.aborted();
    };
    read_to(std::min(len, static_cast<std::size_t>(kProgressStep)));
    if (EncodeDump(source, mode_, high_, low_, dump, progress) == EncodeOutcome::kStopped) return;
    text->Append(dump.subspan(written), WrittenBytes::kGiveBack);
    done_.store(total_);
    // The bytes read must be the whole file as it was opened.
    source_->ExpectUnchanged();
    source_.reset();
    text->Commit([this] { return gate_.BeginNaming(); });
  }

 private:
  std::unique_ptr<SourceFile> source_;
  Destination destination_;
  BreakMode mode_;
  DigitTable high_;
  DigitTable low_;
  std::int32_t total_;
  std::atomic<std::int32_t> done_{0};
  CommitGate gate_;
};

enum class Waited { kDone, kAborted, kClosing };

class Conversion {
 public:
  // Keeps the destination's path in `destination` for the error report.
  Conversion(WindowPort& window, std::string& destination)
      : window_(window), destination_(destination) {}

  ConversionOutcome Run() {
    const std::string name = window_.SelectedFileName();
    if (name.empty()) return ConversionOutcome::kRefused;
    const std::string source = AddPathMark(window_.ListedDirectory()) + name;
    destination_ = RemoveExtension(source) + ".bin";
    if (ToLowerAscii(GetExtension(source)) == "bin") {
      ShowInformation(window_, texts::kBinRefused);
      return ConversionOutcome::kRefused;
    }
    if (IsHiddenName(name)) {  // the file list does not show it
      ShowInformation(window_, texts::kNoSuchFile);
      return ConversionOutcome::kRefused;
    }

    // The answer applies to what is there when it is given: after a Yes
    // everything is looked at again, and a file other than the one agreed
    // to is asked about again.
    std::optional<struct stat> agreed;
    std::shared_ptr<Prepared> found;
    for (;;) {
      found = std::make_shared<Prepared>();
      const std::string& destination = destination_;
      if (Wait([found, source, destination] { Prepare(*found, source, destination); }, nullptr) !=
          Waited::kDone) {
        return ConversionOutcome::kAborted;
      }
      if (!found->source || found->source->Length() == 0) {
        ShowInformation(window_, texts::kNoSuchFile);
        return ConversionOutcome::kRefused;
      }
      if (found->same_file) {
        // Through a link or a second name, the dump would overwrite its source.
        ShowInformation(window_, texts::kSameFileRefused);
        return ConversionOutcome::kRefused;
      }
      const Destination& there = *found->destination;
      if (!there.exists() || (agreed && SameEntry(*agreed, there.status()))) break;
      if (!ConfirmOverwrite(window_, destination_, found->replaced)) {
        return ConversionOutcome::kDeclined;
      }
      agreed = there.status();
    }

    const BreakMode mode = ModeFromOption(window_.SelectedOption());
    const auto work =
        std::make_shared<Work>(std::move(*found), mode, window_.HighDigit(), window_.LowDigit());
    found.reset();
    window_.SetConverting(true);
    window_.SetConvertCaption(kAbortCaption);
    switch (Wait([work] { work->Run(); }, work.get())) {
      case Waited::kDone:
        break;
      case Waited::kAborted:
      case Waited::kClosing:
        window_.SetStatus(kAbortedStatus);
        window_.SetConvertCaption(kConvertCaption);
        return ConversionOutcome::kAborted;
    }
    window_.SetConvertCaption(kConvertCaption);
    window_.SetStatus(kFinishedStatus);
    window_.SetConverting(false);
    window_.RefreshFileList();
    return ConversionOutcome::kFinished;
  }

 private:
  // Runs `task` on the worker and waits for it, running the window's events
  // at display pace. With `work`, shows its progress, and ends the wait at
  // once on an abort until the new text begins to take the dump's name.
  Waited Wait(std::function<void()> task, Work* work) {
    worker_.Run(std::move(task));
    std::optional<std::int32_t> shown;
    for (;;) {
      if (worker_.WaitFor(kPumpInterval)) {
        worker_.RethrowFailure();
        return Waited::kDone;
      }
      if (work != nullptr && shown != work->done()) {
        shown = work->done();
        window_.ShowProgress(*shown, work->total());
      }
      window_.PumpEvents();
      if (window_.Closing()) {
        if (work != nullptr) work->gate().Abort();
        return Waited::kClosing;
      }
      if (work != nullptr && !window_.Converting() && work->gate().Abort()) {
        return Waited::kAborted;
      }
    }
  }

  WindowPort& window_;
  std::string& destination_;
  Worker worker_;
};

void ReportFailure(WindowPort& window, const std::string& prompt) {
  window.ShowMessage({.prompt = prompt});
  window.SetConverting(false);
  window.SetConvertCaption(kConvertCaption);
  window.SetStatus(kFailedStatus);
}

}  // namespace

ConversionOutcome ConvBinToText(WindowPort& window) {
  std::string destination;
  try {
    return Conversion(window, destination).Run();
  } catch (const NotConfirmedError& error) {
    const ErrorReport report{error.code().value(), error.code().message()};
    ReportFailure(window, texts::kDestinationBefore + destination + texts::kNotConfirmedAfter +
                              FormatErrorReport(report));
    window.RefreshFileList();  // the new name is there
    return ConversionOutcome::kUnconfirmed;
  } catch (...) {
    // The buffers are already released here, or go with the worker.
    ReportFailure(window, FormatErrorReport(DescribeCurrentException()));
    return ConversionOutcome::kFailed;
  }
}

}  // namespace hexloom
