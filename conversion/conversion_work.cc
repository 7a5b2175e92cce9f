// SPDX-License-Identifier: MIT
#include "conversion/conversion_work.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/path_names.h"
#include "files/byte_buffer.h"
#include "files/destination_checks.h"
#include "files/io_sizes.h"
#include "files/memory_budget.h"
#include "files/user_database.h"

namespace hexloom {
namespace {

// The name of the user `uid`, or its number when it has none.
std::string UserName(uid_t uid) {
  const std::optional<UserEntry> user = LookUpUser(uid);
  return user ? user->name : std::to_string(uid);
}

// Source bytes a part: a whole number of lines in every layout.
constexpr auto kPartSource = static_cast<std::int64_t>(kPartSteps) * kProgressStep;

// At most what the conversion holds at once: its whole buffer while that is
// small, what streaming keeps otherwise, and the written text that the file
// cache holds until the disk has it.
std::uint64_t MemoryNeeded(std::int64_t dump_size) {
  const auto size = static_cast<std::uint64_t>(dump_size);
  const std::uint64_t buffer = (size + kHugePage - 1) / kHugePage * kHugePage;
  return std::min<std::uint64_t>(buffer, kLargeConversionMemory) +
         std::min<std::uint64_t>(size, kMaxWriteBackLag);
}

}  // namespace

BatchFolder::BatchFolder(const std::string& path) : path_(AddPathMark(path)) {}

const ResolvedPath* BatchFolder::Walked() {
  if (!tried_) {
    tried_ = true;
    try {
      walked_.emplace(ResolvePath(path_));
    } catch (const std::system_error&) {
      // Each file's own walk reports it.
    }
  }
  return walked_ ? &*walked_ : nullptr;
}

std::string BatchFolder::NameOf(const std::string& path) const {
  // A path the kernel would refuse for its length is walked whole, to fail
  // as it would.
  if (path.size() >= PATH_MAX) return {};
  if (path.size() <= path_.size() || path.compare(0, path_.size(), path_) != 0) return {};
  std::string name = path.substr(path_.size());
  return name.find(kPathSeparator) == std::string::npos ? name : std::string();
}

void Prepare(Prepared& found, const std::string& source, const std::string& destination,
             BatchFolder* folder) {
  const ResolvedPath* in = folder != nullptr ? folder->Walked() : nullptr;
  const std::string source_name = in != nullptr ? folder->NameOf(source) : std::string();
  const std::string dump_name = in != nullptr ? folder->NameOf(destination) : std::string();
  const bool beside = in != nullptr && !source_name.empty() && !dump_name.empty();
  found.source = beside ? SourceFile::Open(*in, source_name) : SourceFile::Open(source);
  if (!found.source || found.source->Length() == 0) return;
  const ResolvedPath& there =
      found.destination.emplace(beside ? ResolveIn(*in, dump_name) : ResolvePath(destination));
  // A dump that would be its source is refused before it is judged.
  found.same_file = IsSameFile(there, found.source->descriptor());
  if (found.same_file) return;
  ExpectReplaceable(there);
  if (!there.exists) return;
  if (there.links > 0) found.replaced.link_target = there.reached;
  // The user database may be slow (a network directory): asked here, off
  // the window's thread.
  const uid_t owner = there.info.st_uid;
  if (owner != ::geteuid()) found.replaced.owner = UserName(owner);
}

Work::Work(Prepared found, BreakMode mode, const DigitTable& high, const DigitTable& low)
    : source_(std::move(found.source)),
      destination_(std::move(*found.destination)),
      mode_(mode),
      high_(high),
      low_(low),
      total_(source_->Length()),
      piece_(kFirstReadPiece) {}

void Work::Run(bool flush_later) {
  if (!Write()) return;
  const auto may_take_name = [this] { return gate_.BeginNaming(); };
  Dropping([&] {
    if (flush_later) {
      text_->CommitFlushingLater(may_take_name, flush_);
    } else {
      text_->Commit(may_take_name);
    }
  });
}

bool Work::Write() {
  const bool written = Dropping([this] { return WriteText(); });
  if (!written) text_.reset();
  return written;
}

void Work::FlushText(bool flushed) {
  Dropping([&] { text_->FlushText(flushed); });
}

bool Work::WriteText() {
  // A dump too long for the size type is refused before anything is read.
  const std::int64_t dump_size = DumpSize(total_, mode_);
  ExpectMemory(MemoryNeeded(dump_size));
  // The old text's cached pages are dead weight from here on; freed now,
  // they serve the new text instead of fresh memory.
  DropCachedPages(destination_);
  text_ = std::make_unique<Replacement>(destination_, source_->opened());
  text_->Reserve(dump_size);
  for (std::int64_t start = 0; start < total_; start += kPartSource) {
    if (!ConvertPart(start, std::min(kPartSource, total_ - start))) return false;
  }
  done_.store(total_);
  // The bytes read must be the whole file as it was opened.
  source_->ExpectUnchanged();
  source_.reset();
  return true;
}

bool Work::TakeName() {
  return Dropping([this] {
    return text_->TakeNameFlushingLater([this] { return gate_.BeginNaming(); }, flush_);
  });
}

bool Work::ConvertPart(std::int64_t start, std::int64_t count) {
  const bool tail = start + count == total_;
  const std::int64_t text_size = tail ? DumpSize(count, mode_) : FinishedTextSize(count, mode_);
  // One block holds both: the source is read into the text's tail and
  // encoded in place, front to back; the text never overtakes the bytes
  // still to be encoded.
  ByteBuffer buffer(static_cast<std::size_t>(text_size));
  const std::span<std::uint8_t> dump = buffer.bytes();
  const auto len = static_cast<std::size_t>(count);
  const std::size_t source_start = dump.size() - len;
  const std::span<std::uint8_t> source = dump.subspan(source_start);

  std::size_t read = 0;
  const auto read_to = [&](std::size_t needed) {
    while (read < needed) {
      const std::size_t bytes = std::min(piece_, len - read);
      const auto began = std::chrono::steady_clock::now();
      source_->Read(source.subspan(read, bytes));
      read += bytes;
      const auto took = std::chrono::steady_clock::now() - began;
      if (took < kQuickRead && bytes == piece_) piece_ = std::min(piece_ * 2, kMaxReadPiece);
      if (took > kSlowRead) piece_ = std::max(piece_ / 2, kMinReadPiece);
    }
  };
  // Finished text goes to disk a block at a time while the rest is
  // encoded, and its memory is given back at once, as is the memory of
  // source bytes already encoded: the whole text is never held at once.
  const auto step_text = static_cast<std::size_t>(FinishedTextSize(kProgressStep, mode_));
  std::size_t written = 0;
  const auto progress = [&](std::int64_t done, std::int64_t all) {
    if (gate_.aborted()) return false;
    const auto finished = static_cast<std::size_t>(FinishedTextSize(done, mode_));
    const std::size_t block_end = finished / kWriteBlock * kWriteBlock;
    if (done < all && block_end > written) {
      text_->Append(dump.subspan(written, block_end - written), WrittenBytes::kGiveBack);
      written = block_end;
      done_.store(start + static_cast<std::int64_t>(written / step_text) * kProgressStep);
      buffer.GiveBack(std::max(source_start, finished),
                      source_start + static_cast<std::size_t>(done));
    }
    read_to(std::min(len, static_cast<std::size_t>(done) + kProgressStep));
    return !gate_.aborted();
  };
  read_to(std::min(len, static_cast<std::size_t>(kProgressStep)));
  const EncodeOutcome outcome = tail ? EncodeDump(source, mode_, high_, low_, dump, progress)
                                     : EncodeDumpHead(source, mode_, high_, low_, dump, progress);
  if (outcome == EncodeOutcome::kStopped) return false;
  text_->Append(dump.subspan(written), WrittenBytes::kGiveBack);
  done_.store(start + count);
  return true;
}

}  // namespace hexloom
