// SPDX-License-Identifier: MIT
// Access rule: who may read a dump, as a pure function of what the source,
// the folders on the way to it and to the dump, and the dump itself hold.
// No system calls: the user database comes in as a function, so that the
// rule can be tried on any files and users (dump_access.h reads and sets
// the real ones).
//
// A user may read the dump only if the source file lets them read it, and
// either every folder on the way to the source lets them search it or some
// folder on the way to the dump does not (they never reach the dump), one
// whose owner may read the source: an owner may open a folder to anyone. Root
// and the converting user read anything. Where a way is unknown (a folder
// could not be examined), nobody else may read.
#ifndef HEXLOOM_FILES_ACCESS_RULE_H_
#define HEXLOOM_FILES_ACCESS_RULE_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace hexloom {

inline constexpr unsigned kRead = 4;
inline constexpr unsigned kWrite = 2;
inline constexpr unsigned kExecute = 1;

// An access ACL in plain form: permission bits (kRead, kWrite, kExecute) per
// entry. A file without an ACL is its mode as a minimal one (no mask).
struct Acl {
  unsigned owner = 0;
  std::map<uid_t, unsigned> users;
  unsigned group = 0;
  std::map<gid_t, unsigned> groups;
  std::optional<unsigned> mask;
  unsigned other = 0;

  // What an entry of the group class (named users, groups) really grants.
  unsigned Masked(unsigned perms) const { return mask ? perms & *mask : perms; }
  bool HasNamedEntries() const { return !users.empty() || !groups.empty(); }
  // The permission bits of the mode: the group's are the mask where there is one.
  mode_t Mode() const { return owner << 6 | (mask ? *mask : group) << 3 | other; }
  bool operator==(const Acl&) const = default;
};

// Who may open a file: its owner, its group and its ACL.
struct FileAccess {
  uid_t uid = 0;
  gid_t gid = 0;
  Acl acl;

  // True when the kernel judges `user` by a user entry, never by a group's.
  bool NamesUser(uid_t user) const { return user == uid || acl.users.contains(user); }
  bool HasGroupEntry(gid_t group) const { return group == gid || acl.groups.contains(group); }
};

// A file's mode as a minimal ACL.
Acl FromMode(mode_t mode);

// The most a new file may grant its group class and others: the directory's
// default ACL where it has one (the kernel then ignores the umask), the
// umask elsewhere.
struct CreationLimit {
  unsigned group_class = 0;
  unsigned other = 0;
  bool operator==(const CreationLimit&) const = default;
};

// The limit a directory's default ACL sets: its mask, or its group entry
// where it has no mask, and its others' entry.
CreationLimit LimitOfDefaults(const Acl& defaults);

// The limit a umask sets.
CreationLimit LimitOfUmask(mode_t umask);

// The folders from the root down to a file's directory, as the rule judges
// them; nothing where one of them could not be examined.
using Way = std::optional<std::vector<FileAccess>>;

// What the rule looks at.
struct AccessFacts {
  FileAccess source;
  Way source_way;
  Way dump_way;
  uid_t converter = 0;
  // The groups of a user, their primary one included; nothing for a user
  // the user database does not know, who may then be in any groups.
  std::function<std::optional<std::vector<gid_t>>(uid_t)> groups_of;
};

// The access of a new dump owned by `owner` and `group`: the owner may read and
// write; whoever the source or a folder on the way to it names is named on
// it too; every entry keeps read and write only where its people may read
// it; all within `limit`. With `acls` false, the mode bits alone.
FileAccess NewDumpAccess(uid_t owner, gid_t group, const AccessFacts& facts,
                         const CreationLimit& limit, bool acls);

// The access of a dump owned by `owner` and `group` that replaces `old` (see
// SetReplacedDumpAccess in dump_access.h).
FileAccess ReplacedDumpAccess(uid_t owner, gid_t group, const FileAccess& old,
                              const AccessFacts& facts, bool acls);

// Whether the user `uid` may read the dump (and so keep owning it).
bool MayReadDump(uid_t uid, const AccessFacts& facts);

// Whether every entry of `held` that lets someone read lets only those read
// whom the rule lets read.
bool Obeys(const FileAccess& held, const AccessFacts& facts);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_ACCESS_RULE_H_
