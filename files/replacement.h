// SPDX-License-Identifier: MIT
// Replacement: the new text of a dump, written beside the dump and then put
// in its place.
//
// Atomic: until the rename the name holds the old file (or nothing), after
// it the whole new text; no reader of the name ever sees a mix, a partial
// text or no file where there was one.
// Durable: Commit returns only once the new text is on disk (fdatasync, then
// close, before the rename) and then its name (the directory flushed after
// the rename).
// Only what was agreed to: the rename replaces the very file the user agreed
// to replace (the one the resolved path found), or takes a free name; a
// file that took the name meanwhile is never replaced (NameTakenError). A
// dump that vanished meanwhile is simply written.
// Undone: until the rename, any failure, an abort or dropping the object
// discards the new text and leaves the old file exactly as it was. A kill
// leaves at most a hidden file (see hidden_files.h), which the next
// conversion into that directory sweeps. After the rename nothing can be
// undone: only the directory flush is left, and its failure is reported as
// NotConfirmedError, never as if nothing had changed.
//
// The new text is an unnamed file (O_TMPFILE) in the dump's directory or,
// where the file system cannot make one, a hidden named one; either way it
// is locked from its creation as hidden_files.h says. Each step written is
// sent to the disk at once, and writing waits while more than about half a
// second of the disk's work is not yet on it, so that progress follows the
// disk rather than the page cache and the final flush has little left.
#ifndef HEXLOOM_FILES_REPLACEMENT_H_
#define HEXLOOM_FILES_REPLACEMENT_H_

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "files/descriptor.h"
#include "files/dump_access.h"
#include "files/path_resolution.h"

namespace hexloom {

// What Append may do with the caller's bytes as they go to disk.
enum class WrittenBytes {
  kKeep,
  // Give their memory back as the write goes, so that the file cache can
  // reuse it at once; the caller must not read them afterwards.
  kGiveBack,
};

// The flush of a directory that new names went into, for a batch of
// conversions that flushes each directory once, at its end.
class DirectoryFlush {
 public:
  DirectoryFlush(Descriptor directory, Descriptor file_there)
      : directory_(std::move(directory)), file_there_(std::move(file_there)) {}
  // The directory the flush is for.
  int directory() const { return directory_.get(); }
  // The new dump whose name the flush makes durable.
  int file() const { return file_there_.get(); }
  // Makes the names in the directory durable. Throws NotConfirmedError.
  void Run() const;

 private:
  Descriptor directory_;
  // A directory we may not read cannot be flushed by itself; the file
  // system of a file in it can.
  Descriptor file_there_;
};

// Drops the cached content of the file `at` names, about to be replaced, so
// that its memory serves the new text instead. Only a hint: it never fails.
void DropCachedPages(const ResolvedPath& at);

class Replacement {
 public:
  // Starts the new text for the entry `at` names, which ExpectReplaceable
  // has passed, with the access dump_access.h gives a dump of `source`:
  // before a byte is written, nobody may open it who may not read the
  // source. Throws std::system_error.
  Replacement(const ResolvedPath& at, OpenedSource source);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Takes `size` bytes of disk for the new text before any is written, so
  // that a disk too small for it is the error (28 ENOSPC, or 27 EFBIG past
  // the largest file the file system holds) now, not gigabytes later.
  // Where the file system cannot reserve, the writes find out as they go.
  void Reserve(std::int64_t size);

  // Adds `bytes` to the end of the new text.
  void Append(std::span<const std::uint8_t> bytes, WrittenBytes written);

  // Bytes appended so far.
  std::size_t size() const { return size_; }

  // Puts the new text in the file's place, as the header says.
  // `may_take_name` is asked once, right before the rename: false discards
  // the new text, and Commit returns false with the old file untouched.
  bool Commit(const std::function<bool()>& may_take_name);
  // The same, without the directory flush: the new name is not durable
  // until the caller runs what `later` then holds.
  bool CommitFlushingLater(const std::function<bool()>& may_take_name,
                           std::unique_ptr<DirectoryFlush>& later);

  // The step that puts the flushed, closed new text under the dump's name:
  // the name must hold the agreed file or nothing. Where the kernel can
  // exchange two names, the exchange is the check: what it swapped out is
  // removed when it is the agreed file and swapped back otherwise, so no
  // other file is ever replaced. Elsewhere the name is looked at right
  // before a plain rename. Throws NameTakenError (the new text dropped)
  // when something else holds the name, std::system_error otherwise.
  void TakeName();
  // CommitFlushingLater in its two steps, for a batch that flushes many
  // texts at once. FlushText puts the new text on disk, unless the caller
  // has flushed its whole file system since the last Append (`flushed`),
  // and closes it; TakeNameFlushingLater then does the rest.
  void FlushText(bool flushed);
  bool TakeNameFlushingLater(const std::function<bool()>& may_take_name,
                             std::unique_ptr<DirectoryFlush>& later);
  // The new text's descriptor until FlushText, for the caller's flush.
  int file() const { return file_.get(); }

 private:
  void SetAccess(OpenedSource source, const Descriptor& found);
  void SendToDisk(std::size_t end);
  void NameHidden();
  bool ExchangeWithAgreed();
  void CheckThenRename();
  bool IsAgreed(const struct stat& info) const;
  [[noreturn]] void DropAndThrow(int error);
  [[noreturn]] void DropAndThrowTaken();
  void Discard();

  Descriptor directory_;
  std::string name_;
  // Whether the user agreed to replace a file, and that file, held open so
  // that its inode cannot be reused by another while we look for it.
  bool replacing_;
  struct stat old_ {};
  Descriptor agreed_;
  Descriptor file_;
  Descriptor lock_;          // holds the lock while file_ closes before the rename
  std::string hidden_name_;  // while the new text has one
  std::size_t size_ = 0;

  // Write-back: sent to the disk up to `sent_`, on it up to `confirmed_`.
  bool write_back_ = true;
  std::size_t sent_ = 0;
  std::size_t confirmed_ = 0;
  std::size_t allowed_lag_;
  std::chrono::steady_clock::time_point rate_since_;
  std::size_t rate_bytes_ = 0;
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_REPLACEMENT_H_
