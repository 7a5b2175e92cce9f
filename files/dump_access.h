// SPDX-License-Identifier: MIT
// Dump access: who may open a dump's new text. Nobody may read it who may
// not read its source, judged as the kernel judges access (owner, named
// users, owning group, named groups, mask, others: POSIX ACLs where the file
// system has them, mode bits elsewhere), and a replaced dump keeps what its
// old file allowed as far as that rule lets it (the rule itself is
// access_rule.h's; this unit gathers what it looks at and sets the files,
// through acl_entries.h, user_database.h and user_attributes.h). Each
// failure raises std::system_error with errno.
//
// A user reads the source only if every folder on the way to it, from the
// root down, lets them search it and the file lets them read it. A dump
// beside its source need not shut out those whom those folders stop: who
// reaches the one reaches the other. A dump elsewhere (beside a link) is judged by the source's
// folders alone, as a bind mount or a folder held open may show it another
// way. Where a folder on the way cannot be examined, the dump is readable
// by its owner alone.
//
// Both calls take `text`, the new text: a file of this process, still
// without its final name, created with mode 0600 in the dump's directory
// (only its owner may open it while it has a hidden name, whatever the
// directory's default ACL) and with the owner and group the kernel gave it.
// They may run before or after the text is written, but before it takes the
// dump's name, and nothing may change its owner, group, mode or ACL after
// them. Set-user-ID, set-group-ID and sticky bits never end on a dump, and
// no entry keeps a bit behind the mask that the rule did not grant. What
// was set is read back from the text: where the file system did not keep
// it (a chmod that changes nothing), they raise AccessNotKeptError().
#ifndef HEXLOOM_FILES_DUMP_ACCESS_H_
#define HEXLOOM_FILES_DUMP_ACCESS_H_

namespace hexloom {

// The source as a conversion opened it: the file, and the directory where
// the walk of its path found it (O_PATH allowed).
struct OpenedSource {
  int file = -1;
  int directory = -1;
};

// For a dump that replaces nothing: the source's read access (its ACL, or
// its mode) becomes the text's, for the text's actual owner and group.
// Whoever the source names keeps their access by name; a group it does not
// name reads only where the source lets every member read. The owner may
// read and write; others may write where they may read, within what a new
// file in `directory` may have: the directory's default ACL where it has
// one, the umask elsewhere. `directory` is the dump's, open (O_PATH allowed).
void SetNewDumpAccess(int text, OpenedSource source, int directory);

// For a dump that replaces `old_dump` (open, O_PATH allowed): the text gets
// its owner, group, ACL, mode and user.* extended attributes, with the read
// bit taken from every entry that would let someone read who may not read
// `source`. An old owner who may not read the source does not keep the file
// (it stays the converting user's); one who may but cannot be given it keeps
// their access as a named entry, and likewise an old group the user cannot
// give it. Where the file system has no ACLs or user.* attributes the mode
// bits carry the rule alone.
void SetReplacedDumpAccess(int text, OpenedSource source, int directory, int old_dump);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_DUMP_ACCESS_H_
