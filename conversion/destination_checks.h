// SPDX-License-Identifier: MIT
// Destination checks: whether the text of a conversion may take a name,
// told from the resolved path before any work is done, so that a dump that
// could never be written fails before the source is read.
#ifndef HEXLOOM_CONVERSION_DESTINATION_CHECKS_H_
#define HEXLOOM_CONVERSION_DESTINATION_CHECKS_H_

#include <sys/stat.h>

#include "conversion/path_resolution.h"

namespace hexloom {

// What a file was when it was opened, enough to tell it from any other.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
};

FileIdentity IdentityOf(const struct stat& info);

// Throws std::system_error unless the new text may take `at`'s name: the
// name is free or holds an ordinary file (EISDIR for a directory, EEXIST for
// anything else), the directory may be written and searched, and an
// existing file may be written and renamed over (a sticky directory's rule,
// append-only and immutable attributes, a file mounted over the name).
void ExpectReplaceable(const ResolvedPath& at);

// True when `at` names the very file `source` was opened as: the same
// device and inode, or, through another mount of the same files (an overlay
// or FUSE view shows another device), the same inode, size, and
// modification and change times to the nanosecond. No one can set a change
// time, so two files that merely look alike on two devices never match.
bool IsSameFile(const ResolvedPath& at, const FileIdentity& source);

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_DESTINATION_CHECKS_H_
