// SPDX-License-Identifier: MIT
#include "files/path_resolution.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "core/path_names.h"
#include "files/error_report.h"

namespace hexloom {
namespace {

void Stat(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
}

// The names of `path`, without empty ones. A trailing slash asks for a
// directory, as "." after the last name does: the kernel refuses a file
// there (ENOTDIR), also one a link leads to.
std::deque<std::string> Names(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kPathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!names.empty() && path.back() == kPathSeparator) names.emplace_back(".");
  return names;
}

// A directory for lookups only: its search permission is all a walk needs.
Descriptor OpenForLookups(int base, const char* name) {
  const int fd = ::openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno);
  return Descriptor(fd);
}

// The kernel's rule for following a link in a sticky world-writable
// directory (fs.protected_symlinks).
void ExpectFollowable(const struct stat& directory, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return;
  if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return;
  if (directory.st_uid == link.st_uid) return;
  ThrowErrno(EACCES);
}

// True for a link whose text is not where it leads: the kernel's own links
// in /proc (a process's root, cwd and exe, its fd/N and map_files), which
// the kernel resolves by the object they stand for. Only links on proc are
// looked at: one there is followed by its text only when the kernel says it
// may be (openat2 with RESOLVE_NO_MAGICLINKS); any doubt leaves it to the
// kernel.
bool IsKernelLink(int directory, const std::string& name) {
  struct statfs fs {};
  if (::fstatfs(directory, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, directory, name.c_str(), &how, sizeof how);
  if (fd < 0) return true;
  ::close(static_cast<int>(fd));
  return false;
}

// Where a kernel's link leads, opened by the kernel: the kernel's error
// when it may not be followed or leads nowhere.
Descriptor OpenKernelLink(int directory, const std::string& name, int flags) {
  const int fd = ::openat(directory, name.c_str(), O_PATH | O_CLOEXEC | flags);
  if (fd < 0) ThrowErrno(errno);
  return Descriptor(fd);
}

std::string ReadLink(int directory, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
  if (length < 0) ThrowErrno(errno);
  if (static_cast<std::size_t>(length) >= target.size()) ThrowErrno(ENAMETOOLONG);
  if (length == 0) ThrowErrno(ENOENT);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

Trail::Trail(const std::string& path) : relative_(path.empty() || path.front() != '/') {}

void Trail::ToRoot() {
  names_.clear();
  relative_ = false;
}

void Trail::Enter(const std::string& name) { names_.push_back(name); }

void Trail::Leave() {
  if (!names_.empty()) names_.pop_back();
}

std::string Trail::With(const std::string& name) const {
  std::string path = relative_ ? "." : "";
  for (const std::string& part : names_) path += kPathSeparator + part;
  return path + kPathSeparator + name;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameUnwritten(const struct stat& then, const struct stat& now) {
  return SameEntry(then, now) && then.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         then.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

bool Holds(const Descriptor& held, const struct stat& info) {
  struct stat now {};
  return held.valid() && ::fstat(held.get(), &now) == 0 && SameEntry(now, info);
}

namespace {

// Walks `names` from `directory`, which `trail` reached through `links`
// links.
ResolvedPath Walk(Descriptor directory, const struct stat& directory_info, Trail trail, int links,
                  std::deque<std::string> names) {
  ResolvedPath at;
  at.directory_info = directory_info;
  at.links = links;
  // Whether the last name came from a link's target: a link to nothing is
  // not followed to create what it names.
  bool last_from_link = false;
  for (;;) {
    if (names.empty()) names.push_back(".");  // the path names a directory itself
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    if (name.size() > NAME_MAX) ThrowErrno(ENAMETOOLONG);

    struct stat info {};
    if (name == "." || name == "..") {
      if (name == "..") {
        directory = OpenForLookups(directory.get(), "..");
        Stat(directory.get(), at.directory_info);
        trail.Leave();
      }
      if (!last) continue;
      // The entry is a directory; callers that want a file refuse it.
      at.name.assign(1, '.');
      at.exists = true;
      at.info = at.directory_info;
      break;
    }
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last || last_from_link) ThrowErrno(errno);
      at.name = name;
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++at.links > kMaxLinks) ThrowErrno(ELOOP);
      ExpectFollowable(at.directory_info, info);
      if (IsKernelLink(directory.get(), name)) {
        // Its text would lead elsewhere (another mount namespace's root
        // reads "/"). A folder on the way is entered where the kernel
        // resolves it; a last name has no folder to hold the dump, and is
        // refused as openat2 refuses it.
        if (last) {
          OpenKernelLink(directory.get(), name, 0);
          ThrowErrno(ELOOP);
        }
        directory = OpenKernelLink(directory.get(), name, O_DIRECTORY);
        Stat(directory.get(), at.directory_info);
        trail.Enter(name);
        continue;
      }
      const std::string target = ReadLink(directory.get(), name);
      std::deque<std::string> target_names = Names(target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if (target.front() == '/') {
        directory = OpenForLookups(AT_FDCWD, "/");
        Stat(directory.get(), at.directory_info);
        trail.ToRoot();
      }
      last_from_link = last;
      continue;
    }
    if (last) {
      at.name = name;
      at.exists = true;
      at.info = info;
      at.entry.Reset(::openat(directory.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!Holds(at.entry, info)) at.entry.Reset();
      break;
    }
    if (!S_ISDIR(info.st_mode)) ThrowErrno(ENOTDIR);
    directory = OpenForLookups(directory.get(), name.c_str());
    Stat(directory.get(), at.directory_info);
    trail.Enter(name);
  }
  // Where it may be read, the directory is opened for reading too, so that
  // it can be listed and flushed.
  const int readable = ::openat(directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable >= 0) {
    directory.Reset(readable);
  } else if (errno != EACCES) {
    ThrowErrno(errno);
  }
  at.directory = std::move(directory);
  at.reached = trail.With(at.name);
  at.trail = std::move(trail);
  return at;
}

}  // namespace

ResolvedPath ResolvePath(const std::string& path) {
  if (path.empty()) ThrowErrno(ENOENT);
  if (path.size() >= PATH_MAX) ThrowErrno(ENAMETOOLONG);
  Descriptor directory = OpenForLookups(AT_FDCWD, path.front() == '/' ? "/" : ".");
  struct stat info {};
  Stat(directory.get(), info);
  return Walk(std::move(directory), info, Trail(path), 0, Names(path));
}

ResolvedPath ResolveIn(const ResolvedPath& folder, const std::string& name) {
  if (name.empty() || name.find(kPathSeparator) != std::string::npos) ThrowErrno(ENOENT);
  Descriptor directory = folder.directory.Duplicate();
  // The folder as it is now: the rule for links in a sticky folder looks
  // at its owner and mode, which may have changed since it was walked.
  struct stat info {};
  Stat(directory.get(), info);
  return Walk(std::move(directory), info, folder.trail, folder.links, {name});
}

}  // namespace hexloom
