// SPDX-License-Identifier: MIT
#include "conversion/replacement.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "conversion/dump_access.h"
#include "conversion/error_report.h"
#include "conversion/hidden_files.h"
#include "conversion/io_sizes.h"
#include "conversion/system_calls.h"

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

// Only its owner may open the new text until its access is set.
constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;

}  // namespace

Replacement::Replacement(const ResolvedPath& at, int source)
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
  } else {
    file_ = CreateHiddenFile(directory_.get(), kPrivate, hidden_name_);
  }
  try {
    SetAccess(source);
  } catch (...) {
    Discard();
    throw;
  }
}

Replacement::~Replacement() { Discard(); }

void Replacement::SetAccess(int source) {
  if (!replacing_) {
    SetNewDumpAccess(file_.get(), source, directory_.get());
    return;
  }
  // The file the user agreed to replace, still there as it was resolved.
  Descriptor old(::openat(directory_.get(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!old.valid() || ::fstat(old.get(), &info) != 0) ThrowErrno(errno);
  if (!SameEntry(info, old_)) ThrowErrno(EEXIST);
  SetReplacedDumpAccess(file_.get(), source, old.get());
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
  if (!write_back_) return;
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
  if (!CommitUnflushed(may_take_name)) return false;
  later = std::make_unique<DirectoryFlush>(std::move(directory_), std::move(lock_));
  return true;
}

bool Replacement::CommitUnflushed(const std::function<bool()>& may_take_name) {
  // On disk before it takes the name: a power cut after the rename must not
  // find an empty or partial file there.
  if (sys::SyncData(file_.get()) != 0) ThrowErrno(errno);
  if (hidden_name_.empty()) NameHidden();
  // Closed before the rename, since some file systems report a failed write
  // only at the close; the lock stays with a second descriptor.
  lock_ = file_.Duplicate();
  file_.Close();
  if (!may_take_name()) {
    Discard();
    return false;
  }
  TakeName();
  hidden_name_.clear();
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

// Renames the hidden file over the name. What it replaces must still be an
// ordinary file, not something put in its place since the check; a new
// file replaces nothing at all.
void Replacement::TakeName() {
  const int directory = directory_.get();
  const char* from = hidden_name_.c_str();
  const char* to = name_.c_str();
  int renamed = -1;
  if (!replacing_) {
    renamed = sys::Rename(directory, from, directory, to, RENAME_NOREPLACE);
    if (renamed != 0 && errno != EINVAL && errno != ENOSYS) {
      const int error = errno;
      Discard();
      ThrowErrno(error);
    }
  }
  if (renamed != 0) {
    // Where the file system cannot rename without replacing, look first.
    struct stat now {};
    int error = 0;
    if (::fstatat(directory, to, &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || replacing_) error = errno;
    } else if (!replacing_ || !S_ISREG(now.st_mode)) {
      error = EEXIST;
    }
    if (error == 0 && sys::Rename(directory, from, directory, to, 0) != 0) error = errno;
    if (error != 0) {
      Discard();
      ThrowErrno(error);
    }
  }
}

// The new name itself must survive a power cut. A directory we may not read
// cannot be flushed by itself; its whole file system can.
void DirectoryFlush::Run() const {
  const bool syncable = (::fcntl(directory_.get(), F_GETFL) & O_PATH) == 0;
  const int flushed =
      syncable ? sys::SyncDirectory(directory_.get()) : sys::SyncFileSystem(file_there_.get());
  if (flushed != 0) throw NotConfirmedError(errno, std::generic_category());
}

void Replacement::Discard() {
  if (!hidden_name_.empty()) sys::Unlink(directory_.get(), hidden_name_.c_str(), 0);
  hidden_name_.clear();
  file_.Reset();
  lock_.Reset();
}

}  // namespace hexloom
