// SPDX-License-Identifier: MIT
// Conversion work: what a conversion does on its worker thread, apart from
// the window, in this order:
//
//   1. SourceFile::Open (source_file.h): the source, opened once; its type,
//      length and bytes come from that one descriptor.
//   2. ResolvePath (path_resolution.h): the dump's path walked once (in a
//      batch, its name in the batch's folder, walked once). That one walk
//      decides whether a file is there (and so whether the user is asked),
//      what the checks look at, and where the new text goes.
//   3. IsSameFile, then ExpectReplaceable (destination_checks.h): a dump
//      that would be its own source is refused, one that could never be
//      written fails, before any work.
//   4. SweepAbandonedHiddenFiles (hidden_files.h): hidden files that killed
//      conversions left in the directory go.
//   5. Replacement (replacement.h): the new text, written beside the dump
//      and committed over it.
//
// Prepare does steps 1 to 3; Work then reads, encodes and writes, and
// commits. The window's thread reads a Work's progress and may abort it
// through its CommitGate (commit_gate.h) until the new text begins to take
// the dump's name. Every failure raises std::system_error with errno and the
// platform's text.
#ifndef HEXLOOM_CONVERSION_CONVERSION_WORK_H_
#define HEXLOOM_CONVERSION_CONVERSION_WORK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conversion/commit_gate.h"
#include "core/digit_tables.h"
#include "core/dump_encoder.h"
#include "files/path_resolution.h"
#include "files/replacement.h"
#include "files/source_file.h"

namespace hexloom {

// What the overwrite question says of the file it would replace, beyond
// its path.
struct ReplacedFile {
  std::string link_target;  // where a link led; empty when none was followed
  std::string owner;        // another user's name (or number); empty when the user's own
};

// What the checks found.
struct Prepared {
  std::unique_ptr<SourceFile> source;  // null: nothing to convert there
  std::optional<ResolvedPath> destination;
  bool same_file = false;  // the dump would be the source itself
  ReplacedFile replaced;
};

// The folder a batch takes its files from: walked once, by the first file
// that needs it, and each file's name then looked up in the folder that walk
// reached, whatever becomes of its path meanwhile. Used on the worker only.
class BatchFolder {
 public:
  explicit BatchFolder(const std::string& path);

  // The folder as walked; null when the walk failed, and each path is then
  // walked whole, to fail on its own.
  const ResolvedPath* Walked();
  // The name `path` has in the folder; empty when it is not one name there
  // or is too long for the kernel.
  std::string NameOf(const std::string& path) const;

 private:
  std::string path_;  // with a trailing separator
  bool tried_ = false;
  std::optional<ResolvedPath> walked_;
};

// Opens `source` and, when it is there and not empty, resolves and checks
// `destination`; both in `folder` where they lie in it. Throws
// std::system_error for a dump that could never be written.
void Prepare(Prepared& found, const std::string& source, const std::string& destination,
             BatchFolder* folder = nullptr);

class Work {
 public:
  // Takes what Prepare found, which must be a source to convert.
  Work(Prepared found, BreakMode mode, const DigitTable& high, const DigitTable& low);

  std::int64_t total() const { return total_; }
  const ResolvedPath& destination() const { return destination_; }
  // Source bytes whose text has been written.
  std::int64_t done() const { return done_.load(); }
  CommitGate& gate() { return gate_; }

  // From the opened source to the text committed over the dump: memory
  // checked, the source read, encoded and written as it goes, checked
  // unchanged, and the text committed. Returns quietly when aborted. With
  // `flush_later` the directory flush is left to the caller, in `flush`.
  void Run(bool flush_later = false);
  std::unique_ptr<DirectoryFlush>& flush() { return flush_; }

  // Run in steps, for a batch that commits its texts in groups: Write does
  // all before the commit and returns false when aborted; then FlushText
  // and TakeName commit as Replacement's steps of those names say, the
  // directory flush left to the caller in `flush`. TakeName returns false
  // when aborted, the new text dropped. A text that failed, or whose
  // writing was stopped, is dropped there and then.
  bool Write();
  int text_file() const { return text_->file(); }
  void FlushText(bool flushed);
  bool TakeName();
  // Lets go of the text, on the calling thread, as a failed step does.
  void DropText() { text_.reset(); }

 private:
  std::unique_ptr<SourceFile> source_;
  ResolvedPath destination_;
  BreakMode mode_;
  DigitTable high_;
  DigitTable low_;

  // Runs a step of the text's; one that fails drops the text at once, on
  // the worker, before the job hears of it: a hidden name must not wait for
  // whoever lets go of the work last, as the program may end right after.
  template <typename Step>
  auto Dropping(Step step) -> decltype(step()) {
    try {
      return step();
    } catch (...) {
      text_.reset();
      throw;
    }
  }
  bool WriteText();
  // Encodes and writes source bytes [start, start + count): the whole
  // source's tail when that reaches its end, a head of it otherwise.
  // False when aborted.
  bool ConvertPart(std::int64_t start, std::int64_t count);

  std::int64_t total_;
  std::atomic<std::int64_t> done_{0};
  std::size_t piece_;  // the source's next read, as the disk's pace sets it
  CommitGate gate_;
  std::unique_ptr<Replacement> text_;
  std::unique_ptr<DirectoryFlush> flush_;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_CONVERSION_WORK_H_
