// SPDX-License-Identifier: MIT
#include "files/file_system.h"

#include <fcntl.h>

#include "files/hidden_files.h"

namespace hexloom {

// Carries the result of one path walk through the later steps: the sweep, the cache drop and the
// replacement all start from at_, which Resolve fills.
Destination Destination::Resolve(const std::string& path) { return Destination(ResolvePath(path)); }

void Destination::SweepHiddenFiles() const { SweepAbandonedHiddenFiles(at_.directory.get()); }

void Destination::DropCache() const {
  if (!at_.exists) return;
  Descriptor file(::openat(at_.directory.get(), at_.name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  // The name may have passed to another file since the walk; that file's cache is then left alone.
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !SameEntry(info, at_.info)) return;
  // Pages not yet on disk stay; only clean ones are dropped.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

std::unique_ptr<Replacement> Destination::BeginReplacement(OpenedSource source) const {
  return std::make_unique<Replacement>(at_, source);
}

}  // namespace hexloom
