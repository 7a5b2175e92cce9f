// SPDX-License-Identifier: MIT
// Hidden files: where a conversion's new text has a name before it takes
// the dump's, that name is a hidden one of ours, ".hexloom-" and 16
// lowercase hex digits and ".tmp", in the dump's directory. A conversion
// marks its hidden file with an extended attribute of ours (where the file
// system has them) and holds an exclusive lock (flock) on it for as long as
// it lives. A file with such a name and our mark (or, on a file system
// without extended attributes, such a name alone) whose lock can be taken
// belongs to no live conversion, wherever it ran (another PID namespace,
// another machine sharing the folder): the sweep removes it. A user's own
// file, even one named like ours, has no mark and stays.
//
// A hidden file exists only between the naming of the new text and its
// rename over the dump (or, where the file system cannot make unnamed files,
// for the whole conversion), and for the old dump, between the exchange that
// swaps it out and its removal; a kill in that moment leaves it behind for
// the next conversion into that directory to sweep.
#ifndef HEXLOOM_FILES_HIDDEN_FILES_H_
#define HEXLOOM_FILES_HIDDEN_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "files/descriptor.h"

namespace hexloom {

// True for a name of ours.
bool IsHiddenFileName(std::string_view name);

// A fresh name of ours, random enough to be free at the first try.
std::string NewHiddenFileName();

// Takes the lock of a conversion on `file`, at once or never; throws
// std::system_error when it cannot (EWOULDBLOCK: another process holds it).
void LockHiddenFile(int file);

// Marks `file` as a conversion's own, where its file system keeps extended
// attributes; throws std::system_error when that fails otherwise.
void MarkHiddenFile(int file);
// Takes the mark away again, from a text that became a dump. Never throws:
// a mark left on a dump costs nothing.
void UnmarkHiddenFile(int file);

// Claims the file the O_PATH descriptor `held` names, about to spend a
// moment under a hidden name of ours (an old dump swapped out by the
// commit): it is locked and marked as ours, so that a kill in that moment
// leaves a hidden file the sweep takes. The claim holds while the result
// lives; an invalid one when the file cannot be claimed (one we may not
// read or change, one with other names, one another process holds a lock
// on).
Descriptor ClaimAsHidden(int held);
// Gives up a claim whose file is still somebody's, mark and all.
void ReleaseClaim(Descriptor& claim);

// Creates a new hidden file in `directory` with `mode` (less the umask),
// open for writing, locked and marked. Its name goes to `name`.
Descriptor CreateHiddenFile(int directory, mode_t mode, std::string& name);

// Removes from `directory` the hidden files of ours that no live conversion
// holds: ordinary files owned by the user, with our name and mark, whose
// lock can be taken. Anything else is left alone. A directory that cannot
// be listed keeps them. Never throws.
void SweepAbandonedHiddenFiles(int directory);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_HIDDEN_FILES_H_
