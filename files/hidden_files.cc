// SPDX-License-Identifier: MIT
#include "files/hidden_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "files/error_report.h"
#include "files/not_supported.h"
#include "files/path_only.h"
#include "files/path_resolution.h"
#include "files/system_calls.h"

namespace hexloom {
namespace {

constexpr std::string_view kPrefix = ".hexloom-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kDigits = 16;
// The extended attribute that marks a conversion's own hidden file.
constexpr char kMark[] = "user.hexloom.hidden";

// Marks `file` as ours; true also where the file system cannot mark, since
// our name alone is the mark there.
bool Mark(int file) { return ::fsetxattr(file, kMark, "1", 1, 0) == 0 || NotSupported(errno); }

// Ours: marked, or on a file system that cannot mark.
bool IsMarked(int file) {
  char value = 0;
  return ::fgetxattr(file, kMark, &value, sizeof value) >= 0 || NotSupported(errno);
}

// The same entry as `file`, still under `name`?
bool StillNamed(int directory, const std::string& name, int file) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(file, &open) == 0 && SameEntry(named, open);
}

}  // namespace

bool IsHiddenFileName(std::string_view name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kPrefix.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NewHiddenFileName() {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    // Early in boot: the clock and a counter still make clashes rare, and a
    // clash only costs another try.
    static std::uint64_t counter = 0;
    random = static_cast<std::uint64_t>(::getpid()) << 32 ^ ++counter ^
             static_cast<std::uint64_t>(std::time(nullptr));
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
  return std::string(kPrefix) + digits + std::string(kSuffix);
}

void LockHiddenFile(int file) {
  while (sys::Lock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) ThrowErrno(errno);
  }
}

void MarkHiddenFile(int file) {
  if (!Mark(file)) ThrowErrno(errno);
}

void UnmarkHiddenFile(int file) { ::fremovexattr(file, kMark); }

Descriptor ClaimAsHidden(int held) {
  // A path-only descriptor takes neither lock nor mark: its file is opened
  // again, without waiting on another's lease or a device.
  Descriptor claim(::open(ProcPath(held).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // A file with other names is not claimed: the mark is the file's, not
  // the name's, and a kill would leave it on those names, where one the user
  // named like ours would then be swept.
  struct stat info {};
  if (!claim.valid() || ::fstat(claim.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1 || ::flock(claim.get(), LOCK_EX | LOCK_NB) != 0) {
    return {};
  }
  if (!Mark(claim.get())) return {};
  return claim;
}

void ReleaseClaim(Descriptor& claim) {
  if (claim.valid()) UnmarkHiddenFile(claim.get());
  claim.Reset();
}

Descriptor CreateHiddenFile(int directory, mode_t mode, std::string& name) {
  for (int attempt = 0;; ++attempt) {
    name = NewHiddenFileName();
    Descriptor file(sys::Open(directory, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!file.valid()) {
      const int error = errno;
      if (error != EEXIST || attempt >= 100) ThrowErrno(error);
      continue;
    }
    // A sweep may take the lock between the create and ours, and remove
    // the file: then it is no longer named, and we start again.
    try {
      LockHiddenFile(file.get());
      MarkHiddenFile(file.get());
    } catch (...) {
      ::unlinkat(directory, name.c_str(), 0);
      throw;
    }
    if (StillNamed(directory, name, file.get())) return file;
    if (attempt >= 100) ThrowErrno(EAGAIN);
  }
}

void SweepAbandonedHiddenFiles(int directory) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(entries)) {
    if (IsHiddenFileName(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(entries);

  const uid_t user = ::geteuid();
  for (const std::string& name : candidates) {
    Descriptor file(::openat(directory, name.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != user || !IsMarked(file.get())) {
      continue;
    }
    // Held: a live conversion's. Taken: nobody's, and it stays ours until
    // the file is gone, so no conversion can start using it meanwhile.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (StillNamed(directory, name, file.get())) sys::Unlink(directory, name.c_str(), 0);
  }
}

}  // namespace hexloom
