// SPDX-License-Identifier: MIT
#include "conversion/destination_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "conversion/error_report.h"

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

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
  return {.device = info.st_dev,
          .inode = info.st_ino,
          .size = info.st_size,
          .modified = info.st_mtim,
          .changed = info.st_ctim};
}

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

bool IsSameFile(const ResolvedPath& at, const FileIdentity& source) {
  if (!at.exists || at.info.st_ino != source.inode) return false;
  if (at.info.st_dev == source.device) return true;
  const auto same = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return at.info.st_size == source.size && same(at.info.st_mtim, source.modified) &&
         same(at.info.st_ctim, source.changed);
}

}  // namespace hexloom
