// SPDX-License-Identifier: MIT
// Path resolution: where a path leads, found one name at a time relative to
// directory descriptors, so that one walk decides everything done with the
// path afterwards and a later change of the path cannot redirect it.
//
// Links are followed as the kernel follows them: at most 40 on the whole
// path, every name at most NAME_MAX bytes and the path shorter than
// PATH_MAX. One rule is stricter than some machines: in a sticky
// world-writable directory such as /tmp a link is followed only when it
// belongs to the user or to the directory's owner (the kernel's
// protected_symlinks rule, whatever the machine's setting). The kernel's
// own links in /proc (/proc/PID/root, cwd, fd/N, ...) are never followed by
// their text: a folder on the way is entered where the kernel resolves it,
// and a last name that is one is refused (ELOOP).
#ifndef HEXLOOM_FILES_PATH_RESOLUTION_H_
#define HEXLOOM_FILES_PATH_RESOLUTION_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/descriptor.h"

namespace hexloom {

// The most links one path may pass through, as in the kernel.
inline constexpr int kMaxLinks = 40;

// The directories a walk went through, for the path it reached.
class Trail {
 public:
  explicit Trail(const std::string& path = "/");
  void ToRoot();
  void Enter(const std::string& name);
  void Leave();
  // The path of `name` in the directory reached.
  std::string With(const std::string& name) const;

 private:
  bool relative_;
  std::vector<std::string> names_;
};

struct ResolvedPath {
  // The directory that holds the entry (or would hold it), open for reading
  // where the user may read it and for lookups only otherwise.
  Descriptor directory;
  struct stat directory_info {};
  // The entry's name in that directory.
  std::string name;
  // Whether something that is not a link is there, and what.
  bool exists = false;
  struct stat info {};
  // That entry itself (O_PATH), held for as long as this result lives, so
  // that no other file can take its inode number meanwhile and pass for it.
  // Not held when it changed while it was looked at.
  Descriptor entry;
  // How many links the walk followed, and the entry's path as it reached
  // it (the same as the path given when no link was followed).
  int links = 0;
  std::string reached;
  // The directories on the way to `directory`.
  Trail trail;
};

// Walks `path`. Throws std::system_error with the errno the kernel would
// give for the same path (ENOENT for a missing directory or a link to
// nothing, ELOOP, ENAMETOOLONG, ENOTDIR, EACCES), or EACCES for a link the
// rule above does not follow, or ELOOP for a kernel's link as the last name. A missing last name is
// not an error.
ResolvedPath ResolvePath(const std::string& path);

// Resolves `name`, a single name, in the directory of `folder` (a path
// resolved with a trailing separator) as ResolvePath would resolve the
// folder's path followed by it, without walking that path again: whatever
// has become of it since, the name is looked up in the folder it reached.
ResolvedPath ResolveIn(const ResolvedPath& folder, const std::string& name);

// True when both name the same file as seen now: the same device and inode.
bool SameEntry(const struct stat& a, const struct stat& b);

// True when `held` is open on the file `info` describes.
bool Holds(const Descriptor& held, const struct stat& info);

// True when `now` is the file `then` described, not written since: the same
// device and inode, and the same modification time. Below a FUSE view a
// freed inode number may pass to a new file under the same path, which the
// view's held file follows; the time tells the two apart.
bool SameUnwritten(const struct stat& then, const struct stat& now);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_PATH_RESOLUTION_H_
