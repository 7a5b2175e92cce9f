// SPDX-License-Identifier: MIT
#include "files/replacement.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "files/dump_access.h"
#include "files/error_report.h"
#include "files/hidden_files.h"
#include "files/io_sizes.h"
#include "files/system_calls.h"

namespace hexloom {
namespace {

// Hands the whole pages in [begin, end) back to the system.
void GiveBackPages(const std::uint8_t* begin, const std::uint8_t* end) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(begin) % page;
  const std::size_t skip = misalign == 0 ? 0 : page - misalign;
  const auto size = static_cast<std::size_t>(end - begin);
  if (size <= skip) return;
  const std::size_t length = (size - skip) / page * page;
  if (length == 0) return;
  // A hint; the bytes are not read again either way.
  ::madvise(const_cast<std::uint8_t*>(begin + skip), length, MADV_DONTNEED);
}

// An unnamed file can be given a name by descriptor with a capability that
// root has, or through /proc without one.
bool CanLinkUnnamed() { return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0; }

// A file system that cannot rename without replacing or exchange two names
// (some network and FUSE ones) says so with one of these.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Only its owner may open the new text until its access is set.
constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;

}  // namespace

void DropCachedPages(const ResolvedPath& at) {
  // A small dump's pages are not worth the open.
  if (!at.exists || at.info.st_size < static_cast<off_t>(kWriteBlock)) return;
  Descriptor file(::openat(at.directory.get(), at.name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !SameEntry(info, at.info)) return;
  // Pages not yet on disk stay; only clean ones are dropped.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

Replacement::Replacement(const ResolvedPath& at, OpenedSource source)
    : directory_(at.directory.Duplicate()),
      name_(at.name),
      replacing_(at.exists),
      old_(at.info),
      allowed_lag_(kMinWriteBackLag),
      rate_since_(std::chrono::steady_clock::now()) {
  if (CanLinkUnnamed()) {
    file_.Reset(sys::Open(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivate));
    // Only a file system that cannot make unnamed files gets a named one.
    if (!file_.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      ThrowErrno(errno);
    }
  }
  if (file_.valid()) {
    LockHiddenFile(file_.get());
    MarkHiddenFile(file_.get());
  } else {
    file_ = CreateHiddenFile(directory_.get(), kPrivate, hidden_name_);
  }
  try {
    SetAccess(source, at.entry);
  } catch (...) {
    Discard();
    throw;
  }
}

Replacement::~Replacement() { Discard(); }

void Replacement::SetAccess(OpenedSource source, const Descriptor& found) {
  if (replacing_) {
    // The file the user agreed to replace, held since it was found, and
    // still under its name.
    if (found.valid()) agreed_ = found.Duplicate();
    struct stat named {};
    const bool there = ::fstatat(directory_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT) ThrowErrno(errno);
    if (there && SameUnwritten(old_, named) && Holds(agreed_, old_)) {
      SetReplacedDumpAccess(file_.get(), source, directory_.get(), agreed_.get());
      return;
    }
    // Gone since it was agreed to: the dump is simply written, and a file
    // that took its name is nobody's agreed one.
    agreed_.Reset();
    replacing_ = false;
  }
  SetNewDumpAccess(file_.get(), source, directory_.get());
}

void Replacement::Reserve(std::int64_t size) {
  if (size <= 0) return;
  while (sys::Reserve(file_.get(), size) != 0) {
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return;
    ThrowErrno(errno);
  }
}

void Replacement::Append(std::span<const std::uint8_t> bytes, WrittenBytes written) {
  const std::uint8_t* given_back = bytes.data();
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), kWriteStep);
    const ssize_t count = sys::Write(file_.get(), bytes.data(), chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (count == 0) ThrowErrno(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(count));
    size_ += static_cast<std::size_t>(count);
    if (written == WrittenBytes::kGiveBack) {
      GiveBackPages(given_back, bytes.data());
      given_back = bytes.data();
    }
    SendToDisk(size_);
  }
}

void Replacement::SendToDisk(std::size_t end) {
  // Less text than the least lag goes with the final flush: a batch's small
  // texts then reach the disk in one write-back for their whole group.
  if (!write_back_ || end < kMinWriteBackLag) return;
  const int fd = file_.get();
  // Start the disk on what was just written...
  if (sys::SyncRange(fd, static_cast<off64_t>(sent_), static_cast<off64_t>(end - sent_),
                     SYNC_FILE_RANGE_WRITE) != 0) {
    if (errno == ENOSYS || errno == EINVAL || errno == ESPIPE || errno == EOPNOTSUPP) {
      write_back_ = false;  // not here: the final flush does it all
      return;
    }
    ThrowErrno(errno);
  }
  sent_ = end;
  if (end - confirmed_ <= allowed_lag_) return;
  // ...and wait while too much is not yet on it. A write error found here
  // is not reported again by the final flush: it must fail now.
  const std::size_t upto = end - allowed_lag_ / 2;
  if (sys::SyncRange(
          fd, static_cast<off64_t>(confirmed_), static_cast<off64_t>(upto - confirmed_),
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    ThrowErrno(errno);
  }
  rate_bytes_ += upto - confirmed_;
  confirmed_ = upto;
  // The lag follows what the disk does: about kWriteBackHorizon of it.
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - rate_since_);
  if (elapsed >= kWriteBackHorizon / 5) {
    const double per_horizon =
        static_cast<double>(rate_bytes_) *
        static_cast<double>(std::chrono::microseconds(kWriteBackHorizon).count()) /
        static_cast<double>(elapsed.count());
    allowed_lag_ =
        std::clamp(static_cast<std::size_t>(per_horizon), kMinWriteBackLag, kMaxWriteBackLag);
    rate_since_ = now;
    rate_bytes_ = 0;
  }
}

bool Replacement::Commit(const std::function<bool()>& may_take_name) {
  std::unique_ptr<DirectoryFlush> flush;
  if (!CommitFlushingLater(may_take_name, flush)) return false;
  flush->Run();
  return true;
}

bool Replacement::CommitFlushingLater(const std::function<bool()>& may_take_name,
                                      std::unique_ptr<DirectoryFlush>& later) {
  FlushText(false);
  return TakeNameFlushingLater(may_take_name, later);
}

void Replacement::FlushText(bool flushed) {
  // On disk before it takes the name: a power cut after the rename must not
  // find an empty or partial file there.
  if (!flushed && sys::SyncData(file_.get()) != 0) ThrowErrno(errno);
  if (hidden_name_.empty()) NameHidden();
  // Closed before the rename, since some file systems report a failed write
  // only at the close; the lock stays with a second descriptor.
  lock_ = file_.Duplicate();
  file_.Close();
}

bool Replacement::TakeNameFlushingLater(const std::function<bool()>& may_take_name,
                                        std::unique_ptr<DirectoryFlush>& later) {
  if (!may_take_name()) {
    Discard();
    return false;
  }
  TakeName();
  hidden_name_.clear();
  agreed_.Reset();
  UnmarkHiddenFile(lock_.get());
  later = std::make_unique<DirectoryFlush>(std::move(directory_), std::move(lock_));
  return true;
}

// Gives the unnamed file a fresh hidden name.
void Replacement::NameHidden() {
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  for (int attempt = 0;; ++attempt) {
    std::string name = NewHiddenFileName();
    // By descriptor needs a capability; through /proc it does not.
    if (sys::Link(file_.get(), "", directory_.get(), name.c_str(), AT_EMPTY_PATH) == 0 ||
        ((errno == ENOENT || errno == EPERM) && sys::Link(AT_FDCWD, self.c_str(), directory_.get(),
                                                          name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      hidden_name_ = std::move(name);
      return;
    }
    if (errno != EEXIST || attempt >= 100) ThrowErrno(errno);
  }
}

bool Replacement::IsAgreed(const struct stat& info) const {
  // Both the file found and the file held: a FUSE view that finds files by
  // their path gives a held file whatever the path holds now.
  return replacing_ && S_ISREG(info.st_mode) && SameUnwritten(old_, info) && Holds(agreed_, info);
}

void Replacement::DropAndThrow(int error) {
  Discard();
  ThrowErrno(error);
}

void Replacement::DropAndThrowTaken() {
  Discard();
  throw NameTakenError(EEXIST, std::generic_category());
}

void Replacement::TakeName() {
  const int directory = directory_.get();
  for (int attempt = 0;; ++attempt) {
    // A free name is taken without replacing anything: also the dump that
    // vanished since it was agreed to.
    if (sys::Rename(directory, hidden_name_.c_str(), directory, name_.c_str(), RENAME_NOREPLACE) ==
        0) {
      return;
    }
    if (Unsupported(errno)) {
      CheckThenRename();
      return;
    }
    if (errno != EEXIST) DropAndThrow(errno);
    if (!replacing_) DropAndThrowTaken();
    if (ExchangeWithAgreed()) return;
    // The name became free between the two renames: try again.
    if (attempt >= 100) DropAndThrow(EAGAIN);
  }
}

// Exchanges the new text with what holds the name, then keeps the exchange
// only when it swapped out the agreed file. False when the name was free.
bool Replacement::ExchangeWithAgreed() {
  const int directory = directory_.get();
  const char* hidden = hidden_name_.c_str();
  const char* name = name_.c_str();
  // The agreed file is ours while it is under the hidden name, so that a
  // kill before its removal leaves nothing the next sweep keeps. One that
  // cannot be claimed is exchanged all the same: a kill in that instant then
  // leaves the old text under the hidden name, which is never a loss.
  Descriptor claim = ClaimAsHidden(agreed_.get());
  if (sys::Rename(directory, hidden, directory, name, RENAME_EXCHANGE) != 0) {
    const int error = errno;
    ReleaseClaim(claim);
    if (error == ENOENT) return false;
    if (Unsupported(error)) {
      CheckThenRename();
      return true;
    }
    DropAndThrow(error);
  }
  // The hidden name now holds what the name held.
  struct stat out {};
  if (::fstatat(directory, hidden, &out, AT_SYMLINK_NOFOLLOW) == 0 && IsAgreed(out)) {
    // The new text has the name; the old file goes, unless it is gone
    // already. Should that fail, the old text is left under the hidden name,
    // which the user must hear of.
    const int removed = sys::Unlink(directory, hidden, 0);
    const int error = errno;
    hidden_name_.clear();
    if (removed != 0 && error != ENOENT) throw NotConfirmedError(error, std::generic_category());
    // A claimed file had no other name: it is gone, and its claim with it.
    return true;
  }
  // Not the agreed file: it goes back to its name untouched.
  ReleaseClaim(claim);
  if (sys::Rename(directory, hidden, directory, name, RENAME_EXCHANGE) != 0) {
    const int error = errno;
    hidden_name_.clear();  // not ours any more: never removed
    ThrowErrno(error);
  }
  struct stat back {};
  struct stat ours {};
  if (::fstatat(directory, hidden, &back, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(lock_.get(), &ours) != 0 || !SameEntry(back, ours)) {
    hidden_name_.clear();  // yet another program's file: left alone
  }
  DropAndThrowTaken();
}

// Where the file system cannot exchange names or rename without
// replacing: a look right before a plain rename. A file that takes the
// name in the instant between the two is replaced: what the kernel leaves.
void Replacement::CheckThenRename() {
  const int directory = directory_.get();
  struct stat now {};
  if (::fstatat(directory, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!IsAgreed(now)) DropAndThrowTaken();
  } else if (errno != ENOENT) {
    DropAndThrow(errno);
  }
  if (sys::Rename(directory, hidden_name_.c_str(), directory, name_.c_str(), 0) != 0) {
    DropAndThrow(errno);
  }
}

// The new name itself must survive a power cut. A directory we may not read
// cannot be flushed by itself; its whole file system can.
void DirectoryFlush::Run() const {
  const bool syncable = (::fcntl(directory_.get(), F_GETFL) & O_PATH) == 0;
  int flushed =
      syncable ? sys::SyncDirectory(directory_.get()) : sys::SyncFileSystem(file_there_.get());
  // XFS answers a directory's flush with success once the file system has
  // shut down, the name unwritten; a file's flush there reports the fault.
  // The new text is on disk already, so this costs next to nothing; it is
  // part of the directory's flush, not a flush of a text of its own.
  if (flushed == 0 && syncable) flushed = ::fdatasync(file_there_.get());
  if (flushed != 0) throw NotConfirmedError(errno, std::generic_category());
}

void Replacement::Discard() {
  if (!hidden_name_.empty()) sys::Unlink(directory_.get(), hidden_name_.c_str(), 0);
  hidden_name_.clear();
  file_.Reset();
  lock_.Reset();
  agreed_.Reset();
}

}  // namespace hexloom
