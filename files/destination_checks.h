// SPDX-License-Identifier: MIT
// Destination checks: whether the text of a conversion may take a name,
// told from the resolved path before any work is done, so that a dump that
// could never be written fails before the source is read.
#ifndef HEXLOOM_FILES_DESTINATION_CHECKS_H_
#define HEXLOOM_FILES_DESTINATION_CHECKS_H_

#include <sys/stat.h>

#include "files/path_resolution.h"

namespace hexloom {

// Throws std::system_error unless the new text may take `at`'s name: the
// name is free or holds an ordinary file (EISDIR for a directory, EEXIST for
// anything else), the directory may be written and searched, and an
// existing file may be written and renamed over (a sticky directory's rule,
// append-only and immutable attributes, a file mounted over the name).
void ExpectReplaceable(const ResolvedPath& at);

// True when `at` names the very file open as `source`: the same device and
// inode; or, on another device (a FUSE view, a bind or network mount of the
// same files, which may rewrite or cache sizes and times, and may number
// its inodes as it likes), the same bytes as far as both go, read through
// each past the page cache where the file system allows (a view may keep
// pages the file below has since changed). A distinct file with the
// source's very bytes is refused with it, which costs nothing. Throws
// std::system_error when the file at `at` cannot be read to tell.
bool IsSameFile(const ResolvedPath& at, int source);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_DESTINATION_CHECKS_H_
