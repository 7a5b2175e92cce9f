// SPDX-License-Identifier: MIT
// The system calls through which a conversion changes files, in one place so
// that tests can make any of them fail, or do something, at a chosen moment.
// Each behaves exactly as its namesake: it neither retries nor throws.
#ifndef HEXLOOM_FILES_SYSTEM_CALLS_H_
#define HEXLOOM_FILES_SYSTEM_CALLS_H_

#include <sys/acl.h>
#include <sys/types.h>

#include <functional>
#include <string_view>

namespace hexloom::sys {

enum class Call {
  kOpen,           // openat, without O_TMPFILE
  kOpenUnnamed,    // openat with O_TMPFILE
  kRead,           // read
  kWrite,          // write
  kSyncData,       // fdatasync of the new text
  kSyncRange,      // sync_file_range
  kSyncDirectory,  // fsync of a directory, or syncfs where it cannot be opened
  kChangeMode,     // fchmod
  kChangeOwner,    // fchown
  kLink,           // linkat
  kRename,         // renameat2
  kUnlink,         // unlinkat
  kClose,          // close
  kLock,           // flock
  kLease,          // fcntl(F_SETLEASE)
  kReserve,        // fallocate of the new text
  kSyncTexts,      // syncfs for a batch's group of new texts
  kRelease,        // close of a descriptor let go of (Descriptor's), result unused
};

// The call's name as tests print it: "openat", "fdatasync", ...
std::string_view CallName(Call call);

int Open(int directory, const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* bytes, size_t count);
ssize_t Write(int fd, const void* bytes, size_t count);
int SyncData(int fd);
int SyncRange(int fd, off64_t offset, off64_t count, unsigned int flags);
int SyncDirectory(int directory);  // fsync
int SyncFileSystem(int fd);        // syncfs, counted as kSyncDirectory
int ChangeMode(int fd, mode_t mode);
int SetAcl(int fd, acl_t acl);  // counted as kChangeMode
int ChangeOwner(int fd, uid_t owner, gid_t group);
int Link(int from_directory, const char* from, int to_directory, const char* to, int flags);
int Rename(int from_directory, const char* from, int to_directory, const char* to,
           unsigned int flags);
int Unlink(int directory, const char* name, int flags);
// Closes `fd` in every case; a failure is what close reported.
int Close(int fd);
// Closes `fd` without asking how it went: the last close of a file may
// still wait for the disk or a file system's process.
void Release(int fd);
int Lock(int fd, int operation);
int Lease(int fd, int type);  // fcntl(fd, F_SETLEASE, type)
// fallocate(FALLOC_FL_KEEP_SIZE) of `count` bytes from the start.
int Reserve(int fd, off64_t count);
int SyncTexts(int fd);  // syncfs

// For tests: `hook` runs before each of these calls, on whichever thread
// makes it. A result other than 0 fails the call with that errno instead
// (a failed close still closes). An empty hook removes it. Set it only while
// no conversion runs.
using CallHook = std::function<int(Call call)>;
void SetCallHook(CallHook hook);

}  // namespace hexloom::sys

#endif  // HEXLOOM_FILES_SYSTEM_CALLS_H_
