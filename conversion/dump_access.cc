// SPDX-License-Identifier: MIT
#include "conversion/dump_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "conversion/error_report.h"
#include "conversion/system_calls.h"

namespace hexloom {
namespace {

constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;
constexpr unsigned kExecute = 1;

// The answers of file systems that cannot store ACLs or extended attributes
// (ENOTSUP and EOPNOTSUPP are one value on Linux; FUSE may say ENOSYS).
bool NotSupported(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

struct stat StatOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  return info;
}

// An O_PATH descriptor, which the f* attribute calls do not take; the file
// is then reached through its /proc link.
bool IsPathOnly(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) ThrowErrno(errno);
  return (flags & O_PATH) != 0;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

struct AclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Our bits and libacl's.
constexpr std::pair<unsigned, acl_perm_t> kPerms[] = {
    {kRead, ACL_READ}, {kWrite, ACL_WRITE}, {kExecute, ACL_EXECUTE}};

unsigned PermsOf(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (::acl_get_permset(entry, &set) != 0) ThrowErrno(errno);
  unsigned perms = 0;
  for (const auto& [bit, perm] : kPerms) {
    const int has = ::acl_get_perm(set, perm);
    if (has < 0) ThrowErrno(errno);
    if (has == 1) perms |= bit;
  }
  return perms;
}

// The user or group ID an entry names.
template <typename Id>
Id QualifierOf(acl_entry_t entry) {
  void* qualifier = ::acl_get_qualifier(entry);
  if (qualifier == nullptr) ThrowErrno(errno);
  const Id id = *static_cast<Id*>(qualifier);
  ::acl_free(qualifier);
  return id;
}

Acl FromLibacl(acl_t handle) {
  Acl acl;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = ::acl_get_entry(handle, which, &entry);
    if (got < 0) ThrowErrno(errno);
    if (got == 0) break;
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (::acl_get_tag_type(entry, &tag) != 0) ThrowErrno(errno);
    const unsigned perms = PermsOf(entry);
    switch (tag) {
      case ACL_USER_OBJ:
        acl.owner = perms;
        break;
      case ACL_USER:
        acl.users[QualifierOf<uid_t>(entry)] = perms;
        break;
      case ACL_GROUP_OBJ:
        acl.group = perms;
        break;
      case ACL_GROUP:
        acl.groups[QualifierOf<gid_t>(entry)] = perms;
        break;
      case ACL_MASK:
        acl.mask = perms;
        break;
      case ACL_OTHER:
        acl.other = perms;
        break;
      default:
        ThrowErrno(EINVAL);
    }
  }
  return acl;
}

void AddEntry(AclHandle& acl, acl_tag_t tag, const void* qualifier, unsigned perms) {
  acl_t handle = acl.get();
  acl_entry_t entry = nullptr;
  const int created = ::acl_create_entry(&handle, &entry);
  if (handle != acl.get()) {  // the ACL was moved to make room
    static_cast<void>(acl.release());
    acl.reset(handle);
  }
  acl_permset_t set = nullptr;
  if (created != 0 || ::acl_set_tag_type(entry, tag) != 0 ||
      (qualifier != nullptr && ::acl_set_qualifier(entry, qualifier) != 0) ||
      ::acl_get_permset(entry, &set) != 0 || ::acl_clear_perms(set) != 0) {
    ThrowErrno(errno);
  }
  for (const auto& [bit, perm] : kPerms) {
    if ((perms & bit) != 0 && ::acl_add_perm(set, perm) != 0) ThrowErrno(errno);
  }
  if (::acl_set_permset(entry, set) != 0) ThrowErrno(errno);
}

AclHandle ToLibacl(const Acl& acl) {
  AclHandle handle(::acl_init(static_cast<int>(4 + acl.users.size() + acl.groups.size())));
  if (!handle) ThrowErrno(errno);
  AddEntry(handle, ACL_USER_OBJ, nullptr, acl.owner);
  for (const auto& [uid, perms] : acl.users) AddEntry(handle, ACL_USER, &uid, perms);
  AddEntry(handle, ACL_GROUP_OBJ, nullptr, acl.group);
  for (const auto& [gid, perms] : acl.groups) AddEntry(handle, ACL_GROUP, &gid, perms);
  if (acl.mask) AddEntry(handle, ACL_MASK, nullptr, *acl.mask);
  AddEntry(handle, ACL_OTHER, nullptr, acl.other);
  return handle;
}

Acl FromMode(mode_t mode) {
  Acl acl;
  acl.owner = mode >> 6 & 7;
  acl.group = mode >> 3 & 7;
  acl.other = mode & 7;
  return acl;
}

// The access ACL of an open file; its mode where the file system has none.
FileAccess AccessOf(int fd) {
  const struct stat info = StatOf(fd);
  AclHandle handle(IsPathOnly(fd) ? ::acl_get_file(ProcPath(fd).c_str(), ACL_TYPE_ACCESS)
                                  : ::acl_get_fd(fd));
  if (!handle && !NotSupported(errno)) ThrowErrno(errno);
  return {info.st_uid, info.st_gid, handle ? FromLibacl(handle.get()) : FromMode(info.st_mode)};
}

// True when the file system of an open file of ours stores ACLs.
bool HoldsAcls(int fd) {
  const AclHandle handle(::acl_get_fd(fd));
  if (handle) return true;
  if (NotSupported(errno)) return false;
  ThrowErrno(errno);
}

// The most a new file may grant its group class and others: the directory's
// default ACL where it has one (the kernel then ignores the umask), the
// umask elsewhere.
struct CreationLimit {
  unsigned group_class = 0;
  unsigned other = 0;
};

mode_t CurrentUmask() {
  // Read, not set and restored: umask() would change it for every thread.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(&line[6], nullptr, 8));
  }
  return 077;  // unknown: a private new file
}

CreationLimit CreationLimitOf(int directory) {
  const AclHandle handle(::acl_get_file(ProcPath(directory).c_str(), ACL_TYPE_DEFAULT));
  if (!handle && !NotSupported(errno)) ThrowErrno(errno);
  if (handle && ::acl_entries(handle.get()) > 0) {
    const Acl defaults = FromLibacl(handle.get());
    return {defaults.mask ? *defaults.mask : defaults.group, defaults.other};
  }
  const mode_t umask = CurrentUmask();
  return {~umask >> 3 & 7U, ~umask & 7U};
}

// The groups the user database gives a user, the primary one included;
// nothing for a user it does not know.
std::optional<std::vector<gid_t>> DatabaseGroupsOf(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::nullopt;
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
  }
}

// Who may read the source, as the kernel judges it: the owner by the owner
// entry, a named user by theirs (masked), anyone else by the entries of the
// groups they are in (readable if any of those grants it, refused if all of
// them refuse), or else as others. A user's groups are the user database's;
// where it does not know them, the answer must hold for any groups.
class SourceReaders {
 public:
  explicit SourceReaders(FileAccess source) : source_(std::move(source)) {
    const Acl& acl = source_.acl;
    everyone_ = (acl.other & kRead) != 0 && (acl.Masked(acl.group) & kRead) != 0;
    for (const auto& [gid, perms] : acl.groups) {
      everyone_ = everyone_ && (acl.Masked(perms) & kRead) != 0;
    }
    if ((acl.owner & kRead) == 0) refused_.push_back(source_.uid);
    for (const auto& [uid, perms] : acl.users) {
      if ((acl.Masked(perms) & kRead) == 0) refused_.push_back(uid);
    }
    std::erase(refused_, uid_t{0});
  }

  bool User(uid_t uid) {
    // Root reads anything, and the converting user has the source open.
    if (uid == 0 || uid == ::geteuid()) return true;
    const Acl& acl = source_.acl;
    if (uid == source_.uid) return (acl.owner & kRead) != 0;
    if (const auto named = acl.users.find(uid); named != acl.users.end()) {
      return (acl.Masked(named->second) & kRead) != 0;
    }
    const auto& groups = GroupsOf(uid);
    if (!groups) return everyone_;
    bool matched = false;
    for (const gid_t gid : *groups) {
      if (const auto perms = GroupEntry(gid)) {
        if ((*perms & kRead) != 0) return true;
        matched = true;
      }
    }
    return !matched && (acl.other & kRead) != 0;
  }

  // Whether every user that `dump`'s entry for group `gid` would judge may
  // read the source: the source grants the group (or everyone but those it
  // names) read, and no user the source refuses by name is a member whom the
  // dump does not name.
  bool Members(gid_t gid, const FileAccess& dump) {
    const auto perms = GroupEntry(gid);
    if (!everyone_ && !(perms && (*perms & kRead) != 0)) return false;
    return std::ranges::none_of(refused_, [&](uid_t uid) {
      if (dump.NamesUser(uid)) return false;
      const auto& groups = GroupsOf(uid);
      return !groups || std::ranges::find(*groups, gid) != groups->end();
    });
  }

  // Whether everyone `dump` judges as others may read the source: the source
  // lets others read, each group it refuses has an entry of its own in the
  // dump, and each user it refuses by name is named there too.
  bool Others(const FileAccess& dump) {
    const Acl& acl = source_.acl;
    if ((acl.other & kRead) == 0) return false;
    if ((acl.Masked(acl.group) & kRead) == 0 && !dump.HasGroupEntry(source_.gid)) return false;
    for (const auto& [gid, perms] : acl.groups) {
      if ((acl.Masked(perms) & kRead) == 0 && !dump.HasGroupEntry(gid)) return false;
    }
    return std::ranges::all_of(refused_, [&](uid_t uid) { return dump.NamesUser(uid); });
  }

 private:
  std::optional<unsigned> GroupEntry(gid_t gid) const {
    const Acl& acl = source_.acl;
    if (gid == source_.gid) return acl.Masked(acl.group);
    if (const auto named = acl.groups.find(gid); named != acl.groups.end()) {
      return acl.Masked(named->second);
    }
    return std::nullopt;
  }

  const std::optional<std::vector<gid_t>>& GroupsOf(uid_t uid) {
    auto known = groups_.find(uid);
    if (known == groups_.end()) known = groups_.emplace(uid, DatabaseGroupsOf(uid)).first;
    return known->second;
  }

  FileAccess source_;
  bool everyone_ = false;       // all but the users it refuses by name may read
  std::vector<uid_t> refused_;  // users its owner or named entries refuse
  std::map<uid_t, std::optional<std::vector<gid_t>>> groups_;
};

// Takes `drop` from every entry of `dump` that would let someone read who
// may not read the source. Entries are judged by who they cover, which
// taking bits away does not change, so one pass settles them all.
void Narrow(FileAccess& dump, SourceReaders& readers, unsigned drop) {
  Acl& acl = dump.acl;
  if ((acl.owner & kRead) != 0 && !readers.User(dump.uid)) acl.owner &= ~drop;
  for (auto& [uid, perms] : acl.users) {
    if ((perms & kRead) != 0 && !readers.User(uid)) perms &= ~drop;
  }
  if ((acl.group & kRead) != 0 && !readers.Members(dump.gid, dump)) acl.group &= ~drop;
  for (auto& [gid, perms] : acl.groups) {
    if ((perms & kRead) != 0 && !readers.Members(gid, dump)) perms &= ~drop;
  }
  if ((acl.other & kRead) != 0 && !readers.Others(dump)) acl.other &= ~drop;
}

// Gives every entry of the group class what it really grants and drops the
// mask, so that entries can be added or moved without the mask widening
// anyone's access.
void Unmask(Acl& acl) {
  if (!acl.mask) return;
  for (auto& [uid, perms] : acl.users) perms &= *acl.mask;
  acl.group &= *acl.mask;
  for (auto& [gid, perms] : acl.groups) perms &= *acl.mask;
  acl.mask.reset();
}

// What a file system without ACLs can hold: the named entries go, and their
// users and groups are judged as the mode says.
void DropNamedEntries(Acl& acl) {
  Unmask(acl);
  acl.users.clear();
  acl.groups.clear();
}

// A mask exactly where named entries need one, granting nothing no entry
// has; `keep` narrows the mask there was instead of starting anew.
void FitMask(Acl& acl, bool keep) {
  if (!acl.HasNamedEntries()) {
    Unmask(acl);
    return;
  }
  unsigned all = acl.group;
  for (const auto& [uid, perms] : acl.users) all |= perms;
  for (const auto& [gid, perms] : acl.groups) all |= perms;
  acl.mask = keep && acl.mask ? *acl.mask & all : all;
}

// Sets the mode without set-id and sticky bits. A file system that holds
// fixed bits (FAT) refuses other modes, or cannot store one at all (FUSE:
// ENOSYS): that is accepted where the bits it holds let nobody read who
// the mode would not let read.
void SetMode(int text, mode_t mode) {
  if ((StatOf(text).st_mode & 07777) == mode) return;
  if (sys::ChangeMode(text, mode) == 0) return;
  const int error = errno;
  const mode_t held = StatOf(text).st_mode;
  if ((error == EPERM || NotSupported(error)) && (held & 07000) == 0 &&
      (held & 0444 & ~mode) == 0) {
    return;
  }
  ThrowErrno(error);
}

// Gives `text` the ACL and mode of `access`; false, with nothing changed,
// when the file system turns the ACL down.
bool Apply(int text, const FileAccess& access, bool acls) {
  if (acls) {
    const AclHandle handle = ToLibacl(access.acl);
    if (sys::SetAcl(text, handle.get()) != 0) {
      if (NotSupported(errno)) return false;
      ThrowErrno(errno);
    }
  }
  SetMode(text, access.acl.Mode());
  return true;
}

FileAccess NewDumpAccess(const struct stat& text, FileAccess source, const CreationLimit& limit,
                         bool acls) {
  constexpr unsigned kReadWrite = kRead | kWrite;
  FileAccess dump{text.st_uid, text.st_gid, {}};
  Acl& acl = dump.acl;
  acl.owner = acl.group = acl.other = kReadWrite;
  if (acls) {
    // Everyone the source judges by name is judged by name here too, its
    // owner and group included where the dump has others; Narrow then
    // leaves each entry only what the source grants.
    const auto name_user = [&](uid_t uid) {
      if (uid != dump.uid) acl.users[uid] = kReadWrite;
    };
    const auto name_group = [&](gid_t gid) {
      if (gid != dump.gid) acl.groups[gid] = kReadWrite;
    };
    name_user(source.uid);
    for (const auto& [uid, perms] : source.acl.users) name_user(uid);
    name_group(source.gid);
    for (const auto& [gid, perms] : source.acl.groups) name_group(gid);
  }
  SourceReaders readers(std::move(source));
  Narrow(dump, readers, kReadWrite);
  FitMask(acl, false);
  if (acl.mask) {
    *acl.mask &= limit.group_class;
  } else {
    acl.group &= limit.group_class;
  }
  acl.other &= limit.other;
  return dump;
}

FileAccess ReplacedDumpAccess(const struct stat& text, const FileAccess& old,
                              SourceReaders& readers, bool acls) {
  FileAccess dump{text.st_uid, text.st_gid, old.acl};
  Acl& acl = dump.acl;
  const bool owner_moved = dump.uid != old.uid;
  const bool group_moved = dump.gid != old.gid;
  if (!acls) DropNamedEntries(acl);
  if (owner_moved || group_moved) Unmask(acl);
  if (owner_moved) {
    // The file is the converting user's: the old owner keeps their access
    // by name where they may read the source.
    acl.users.erase(dump.uid);
    if (acls && readers.User(old.uid)) acl.users[old.uid] = acl.owner;
    acl.owner = kRead | kWrite;
  }
  if (group_moved) {
    // The old group keeps its access by name. The new group's members had
    // at most what the least of the others and the group entries gave.
    unsigned least = acl.other & acl.group;
    for (const auto& [gid, perms] : acl.groups) least &= perms;
    const unsigned old_group = acl.group;
    acl.group = least;
    if (const auto named = acl.groups.find(dump.gid); named != acl.groups.end()) {
      acl.group = named->second;
      acl.groups.erase(named);
    }
    if (acls) acl.groups[old.gid] = old_group;
  }
  Narrow(dump, readers, kRead);
  FitMask(acl, !owner_moved && !group_moved);
  return dump;
}

// Gives the text the owner and group it should have, where the user may.
void ChangeOwner(int text, uid_t uid, gid_t gid) {
  // An ordinary user cannot give a file away nor give it a group they are
  // not in (EPERM), nor anyone an ID outside their user namespace (EINVAL),
  // and some file systems store no owners at all: the text then stays as
  // it is and its ACL or mode speaks for them.
  const auto tolerated = [](int error) {
    return error == EPERM || error == EINVAL || NotSupported(error);
  };
  const struct stat info = StatOf(text);
  if (info.st_uid != uid && sys::ChangeOwner(text, uid, static_cast<gid_t>(-1)) != 0 &&
      !tolerated(errno)) {
    ThrowErrno(errno);
  }
  if (info.st_gid != gid && sys::ChangeOwner(text, static_cast<uid_t>(-1), gid) != 0 &&
      !tolerated(errno)) {
    ThrowErrno(errno);
  }
}

// The names of a file's extended attributes, each ended by a NUL; empty
// where the file system has none.
std::string AttributeNames(int fd, bool path_only) {
  const std::string path = ProcPath(fd);
  for (;;) {
    const ssize_t size =
        path_only ? ::listxattr(path.c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0 && NotSupported(errno)) return {};
    if (size < 0) ThrowErrno(errno);
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = path_only ? ::listxattr(path.c_str(), names.data(), names.size())
                                  : ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) ThrowErrno(errno);  // ERANGE: one was added meanwhile
  }
}

// One attribute's value; nothing when it went away meanwhile.
std::optional<std::string> AttributeValue(int fd, bool path_only, const char* name) {
  const std::string path = ProcPath(fd);
  for (;;) {
    const ssize_t size =
        path_only ? ::getxattr(path.c_str(), name, nullptr, 0) : ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0 && errno == ENODATA) return std::nullopt;
    if (size < 0) ThrowErrno(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = path_only ? ::getxattr(path.c_str(), name, value.data(), value.size())
                                  : ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno == ENODATA) return std::nullopt;
    if (errno != ERANGE) ThrowErrno(errno);
  }
}

// Copies the user.* attributes; the others are the system's (ACLs, security
// labels, capabilities) and are never carried over. An attribute the user
// may not read (EACCES) is an error: the replacement would lose it.
void CopyUserAttributes(int from, int to) {
  const bool path_only = IsPathOnly(from);
  const std::string names = AttributeNames(from, path_only);
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = &names[at];
    if (std::string_view(name).rfind("user.", 0) != 0) continue;
    const auto value = AttributeValue(from, path_only, name);
    if (!value) continue;
    if (::fsetxattr(to, name, value->data(), value->size(), 0) != 0) {
      if (NotSupported(errno)) return;  // the text's file system has no user.* attributes
      ThrowErrno(errno);
    }
  }
}

}  // namespace

void SetNewDumpAccess(int text, int source, int directory) {
  const CreationLimit limit = CreationLimitOf(directory);
  const FileAccess source_access = AccessOf(source);
  const struct stat info = StatOf(text);
  for (bool acls = HoldsAcls(text);; acls = false) {
    if (Apply(text, NewDumpAccess(info, source_access, limit, acls), acls)) return;
  }
}

void SetReplacedDumpAccess(int text, int source, int old_dump) {
  SourceReaders readers(AccessOf(source));
  const FileAccess old = AccessOf(old_dump);
  CopyUserAttributes(old_dump, text);
  // The old owner keeps the file only where they may read the source: an
  // owner may always widen its mode.
  ChangeOwner(text, readers.User(old.uid) ? old.uid : StatOf(text).st_uid, old.gid);
  const struct stat info = StatOf(text);
  for (bool acls = HoldsAcls(text);; acls = false) {
    if (Apply(text, ReplacedDumpAccess(info, old, readers, acls), acls)) return;
  }
}

}  // namespace hexloom
