// SPDX-License-Identifier: MIT
#include "files/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace hexloom::sys {
namespace {

// Read on every call, written only by tests between conversions.
std::shared_ptr<const CallHook>& Hook() {
  // A function-local static is built on first use, so a call made during another file's static
  // initialization still finds a usable, empty pointer here.
  static std::shared_ptr<const CallHook> hook;
  return hook;
}

// The errno the hook wants `call` to fail with; 0 to make the call.
int Injected(Call call) {
  // The load takes a reference of its own, so the hook stays alive until this call has run it,
  // even if SetCallHook puts another in its place meanwhile.
  const std::shared_ptr<const CallHook> hook = std::atomic_load(&Hook());
  return hook ? (*hook)(call) : 0;
}

// Gives a failure the shape the real calls give it, -1 with errno set, so callers handle an
// injected error and a kernel one by the same path. Result is int or ssize_t, to match the
// wrapper.
template <typename Result>
Result Fail(int error) {
  errno = error;
  return static_cast<Result>(-1);
}

}  // namespace

std::string_view CallName(Call call) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when Call gains one. The "?" below is reached only by a value with no case.
  switch (call) {
    case Call::kOpen:
      return "openat";
    case Call::kOpenUnnamed:
      return "openat(O_TMPFILE)";
    case Call::kRead:
      return "read";
    case Call::kWrite:
      return "write";
    case Call::kSyncData:
      return "fdatasync";
    case Call::kSyncRange:
      return "sync_file_range";
    case Call::kSyncDirectory:
      return "fsync(directory)";
    case Call::kChangeMode:
      return "fchmod";
    case Call::kChangeOwner:
      return "fchown";
    case Call::kLink:
      return "linkat";
    case Call::kRename:
      return "renameat2";
    case Call::kUnlink:
      return "unlinkat";
    case Call::kClose:
      return "close";
    case Call::kLock:
      return "flock";
    case Call::kLease:
      return "fcntl(F_SETLEASE)";
    case Call::kReserve:
      return "fallocate";
    case Call::kSyncTexts:
      return "syncfs(texts)";
    case Call::kRelease:
      return "close(release)";
  }
  return "?";
}

int Open(int directory, const char* path, int flags, mode_t mode) {
  // On Linux O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared: a plain test
  // for nonzero would count an ordinary open of a directory as kOpenUnnamed.
  const Call call = (flags & O_TMPFILE) == O_TMPFILE ? Call::kOpenUnnamed : Call::kOpen;
  if (const int error = Injected(call)) return Fail<int>(error);
  return ::openat(directory, path, flags, mode);
}

ssize_t Read(int fd, void* bytes, size_t count) {
  if (const int error = Injected(Call::kRead)) return Fail<ssize_t>(error);
  return ::read(fd, bytes, count);
}

ssize_t Write(int fd, const void* bytes, size_t count) {
  if (const int error = Injected(Call::kWrite)) return Fail<ssize_t>(error);
  return ::write(fd, bytes, count);
}

int SyncData(int fd) {
  if (const int error = Injected(Call::kSyncData)) return Fail<int>(error);
  return ::fdatasync(fd);
}

int SyncRange(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (const int error = Injected(Call::kSyncRange)) return Fail<int>(error);
  return ::sync_file_range(fd, offset, count, flags);
}

int SyncDirectory(int directory) {
  if (const int error = Injected(Call::kSyncDirectory)) return Fail<int>(error);
  return ::fsync(directory);
}

int SyncFileSystem(int fd) {
  if (const int error = Injected(Call::kSyncDirectory)) return Fail<int>(error);
  return ::syncfs(fd);
}

int ChangeMode(int fd, mode_t mode) {
  if (const int error = Injected(Call::kChangeMode)) return Fail<int>(error);
  return ::fchmod(fd, mode);
}

int SetAcl(int fd, acl_t acl) {
  // Shares its value with ChangeMode, so one fault on kChangeMode stops both ways of setting
  // permissions.
  if (const int error = Injected(Call::kChangeMode)) return Fail<int>(error);
  return ::acl_set_fd(fd, acl);
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
  if (const int error = Injected(Call::kChangeOwner)) return Fail<int>(error);
  return ::fchown(fd, owner, group);
}

int Link(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  if (const int error = Injected(Call::kLink)) return Fail<int>(error);
  return ::linkat(from_directory, from, to_directory, to, flags);
}

int Rename(int from_directory, const char* from, int to_directory, const char* to,
           unsigned int flags) {
  if (const int error = Injected(Call::kRename)) return Fail<int>(error);
  return ::renameat2(from_directory, from, to_directory, to, flags);
}

int Unlink(int directory, const char* name, int flags) {
  if (const int error = Injected(Call::kUnlink)) return Fail<int>(error);
  return ::unlinkat(directory, name, flags);
}

int Close(int fd) {
  // The hook is asked first, as everywhere here, but its answer is held back until the descriptor
  // is closed. With EIO injected, `fd` is gone and the caller still gets -1 with errno EIO;
  // returning early would leak the descriptor.
  const int error = Injected(Call::kClose);
  const int closed = ::close(fd);
  if (error != 0) return Fail<int>(error);
  return closed;
}

void Release(int fd) {
  // The hook's answer is dropped because there is no result to report it through. It is still run,
  // so that tests can count these closes, stall them or see which thread makes them.
  Injected(Call::kRelease);
  ::close(fd);
}

int Lock(int fd, int operation) {
  if (const int error = Injected(Call::kLock)) return Fail<int>(error);
  return ::flock(fd, operation);
}

int Lease(int fd, int type) {
  // Taking a lease and giving it back both come through here. A failure injected on F_UNLCK never
  // reaches fcntl, so the lease then stays in place.
  if (const int error = Injected(Call::kLease)) return Fail<int>(error);
  return ::fcntl(fd, F_SETLEASE, type);
}

int SyncTexts(int fd) {
  // The same system call as SyncFileSystem under another Call value, so a test can fail or count
  // the flush of a group's texts apart from the flush of a directory.
  if (const int error = Injected(Call::kSyncTexts)) return Fail<int>(error);
  return ::syncfs(fd);
}

int Reserve(int fd, off64_t count) {
  if (const int error = Injected(Call::kReserve)) return Fail<int>(error);
  // FALLOC_FL_KEEP_SIZE takes the blocks without moving the end of the file: a new file with 1000
  // bytes reserved still has length 0 until something is written.
  return ::fallocate64(fd, FALLOC_FL_KEEP_SIZE, 0, count);
}

void SetCallHook(CallHook hook) {
  std::shared_ptr<const CallHook> next;
  // An empty function leaves `next` null, which Injected takes as no hook. Wrapped in a pointer it
  // would look like a hook, and calling it would throw std::bad_function_call.
  if (hook) next = std::make_shared<const CallHook>(std::move(hook));
  std::atomic_store(&Hook(), std::move(next));
}

}  // namespace hexloom::sys
