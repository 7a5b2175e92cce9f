// SPDX-License-Identifier: MIT
#include "files/destination_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "files/descriptor.h"
#include "files/error_report.h"

namespace hexloom {
namespace {

// What statx tells of an entry beyond fstat: its mount, and its append-only
// and immutable attributes. All zero where the kernel cannot tell.
struct statx StatxOf(int directory, const char* name, int flags) {
  struct statx info {};
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0) info = {};
  return info;
}

// The attributes that forbid removing or replacing an entry (chattr +a, +i).
bool IsAppendOnlyOrImmutable(const struct statx& info) {
  const std::uint64_t forbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (info.stx_attributes & info.stx_attributes_mask & forbidding) != 0;
}

// True when a file is mounted over its name.
bool IsMountedOver(const struct statx& file_x, const struct statx& directory_x,
                   const struct stat& file, const struct stat& directory) {
  // The mount each belongs to, where the kernel says: the device does not
  // tell a bind mount from the same file system, and differs without any
  // mount on an overlay of several file systems.
  if ((file_x.stx_mask & directory_x.stx_mask & STATX_MNT_ID) != 0) {
    return file_x.stx_mnt_id != directory_x.stx_mnt_id;
  }
  return file.st_dev != directory.st_dev;
}

// Reads up to `count` bytes at `offset`; what pread gives, retried when
// interrupted. Throws on an error.
ssize_t ReadAt(int fd, char* bytes, std::size_t count, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, bytes, count, offset);
    if (got >= 0) return got;
    if (errno != EINTR) ThrowErrno(errno);
  }
}

// How much of the two files is compared at a time, and the alignment direct
// reads ask of buffers.
constexpr std::size_t kCompareStep = std::size_t{1} << 16;
constexpr std::size_t kDirectAlignment = 4096;

// `file` opened again for reads that bypass the page cache, where the file
// system allows them: a view (FUSE with kernel_cache, a network mount) may
// keep serving bytes the file below no longer holds. The plain open when not.
Descriptor OpenDirect(int directory, const char* name, int flags) {
  Descriptor direct(::openat(directory, name, flags | O_DIRECT));
  if (direct.valid() || errno != EINVAL) return direct;
  return Descriptor(::openat(directory, name, flags));
}

}  // namespace

void ExpectReplaceable(const ResolvedPath& at) {
  if (at.exists) {
    if (S_ISDIR(at.info.st_mode)) ThrowErrno(EISDIR);
    if (!S_ISREG(at.info.st_mode)) ThrowErrno(EEXIST);  // a FIFO, socket or device
  }
  const int directory = at.directory.get();
  if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) ThrowErrno(errno);
  if (!at.exists) return;
  // A file the user may not write stays as it is, as an open for writing
  // would have refused it.
  if (::faccessat(directory, at.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowErrno(errno);
  }
  // In a sticky directory only the file's or the directory's owner may
  // rename over it.
  const uid_t user = ::geteuid();
  if ((at.directory_info.st_mode & S_ISVTX) != 0 && user != 0 && user != at.info.st_uid &&
      user != at.directory_info.st_uid) {
    ThrowErrno(EPERM);
  }
  const struct statx file_x = StatxOf(directory, at.name.c_str(), 0);
  const struct statx directory_x = StatxOf(directory, "", AT_EMPTY_PATH);
  // Neither an append-only or immutable file nor one in such a directory
  // can be renamed over.
  if (IsAppendOnlyOrImmutable(file_x) || IsAppendOnlyOrImmutable(directory_x)) ThrowErrno(EPERM);
  if (IsMountedOver(file_x, directory_x, at.info, at.directory_info)) ThrowErrno(EBUSY);
}

bool IsSameFile(const ResolvedPath& at, int source) {
  if (!at.exists || !S_ISREG(at.info.st_mode)) return false;
  struct stat opened {};
  if (::fstat(source, &opened) != 0) ThrowErrno(errno);
  if (at.info.st_dev == opened.st_dev) return SameEntry(at.info, opened);
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const Descriptor there = OpenDirect(at.directory.get(), at.name.c_str(), flags | O_NOFOLLOW);
  if (!there.valid()) ThrowErrno(errno);
  // The source's own bytes, also past any cache; as it is open where /proc
  // cannot reopen it.
  const Descriptor again =
      OpenDirect(AT_FDCWD, ("/proc/self/fd/" + std::to_string(source)).c_str(), flags);
  const int ours_fd = again.valid() ? again.get() : source;
  const std::unique_ptr<char, decltype(&std::free)> buffers(
      static_cast<char*>(std::aligned_alloc(kDirectAlignment, 2 * kCompareStep)), &std::free);
  if (!buffers) throw std::bad_alloc();
  char* const ours = buffers.get();
  char* const theirs = buffers.get() + kCompareStep;
  off_t offset = 0;
  for (;;) {
    // Whole aligned steps, as direct reads need them; a short read is an end.
    const ssize_t got = ReadAt(there.get(), theirs, kCompareStep, offset);
    const ssize_t want = got > 0 ? ReadAt(ours_fd, ours, kCompareStep, offset) : 0;
    if (got <= 0 || want <= 0) return offset > 0 || (got == 0 && opened.st_size == 0);
    const auto common = static_cast<std::size_t>(std::min(got, want));
    if (std::memcmp(ours, theirs, common) != 0) return false;
    if (common < kCompareStep) return true;  // alike as far as both go
    offset += static_cast<off_t>(kCompareStep);
  }
}

}  // namespace hexloom
