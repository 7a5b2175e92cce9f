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
#include <cstdint>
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

#include "conversion/access_rule.h"
#include "conversion/descriptor.h"
#include "conversion/error_report.h"
#include "conversion/system_calls.h"

namespace hexloom {
namespace {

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

// The most folders a way may have: a path of PATH_MAX bytes has fewer.
constexpr int kMaxWayLength = 4096;

// Walks up from `directory` by "..", as the kernel resolves it (across
// mount points, up to this process's root).
Way WayTo(int directory) {
  std::vector<FileAccess> way;
  try {
    Descriptor at(::openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return std::nullopt;
    for (int depth = 0; depth < kMaxWayLength; ++depth) {
      way.push_back(AccessOf(at.get()));
      Descriptor up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.valid()) return std::nullopt;
      const struct stat here = StatOf(at.get());
      const struct stat above = StatOf(up.get());
      if (here.st_dev == above.st_dev && here.st_ino == above.st_ino) return way;
      at = std::move(up);
    }
  } catch (const std::system_error&) {
    // Examined no further: the rule cannot be computed.
  }
  return std::nullopt;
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

// What the rule looks at, read from the files; the user database asked at
// most once a user.
AccessFacts FactsOf(OpenedSource source, int dump_directory) {
  auto known = std::make_shared<std::map<uid_t, std::optional<std::vector<gid_t>>>>();
  return {AccessOf(source.file), WayTo(source.directory), WayTo(dump_directory), ::geteuid(),
          [known](uid_t uid) {
            auto found = known->find(uid);
            if (found == known->end()) found = known->emplace(uid, DatabaseGroupsOf(uid)).first;
            return found->second;
          }};
}

// Reads back what the text holds: where the file system did not keep what
// was set and what it holds would let someone read whom the rule shuts out
// (a chmod that changes nothing, an ACL it shows but does not enforce),
// the text must not take the dump's name.
void ExpectKept(int text, const AccessFacts& facts) {
  const FileAccess held = AccessOf(text);
  const mode_t mode = StatOf(text).st_mode & 0777;
  bool kept = Obeys(held, facts);
  if (kept && mode != held.acl.Mode()) kept = Obeys({held.uid, held.gid, FromMode(mode)}, facts);
  if (!kept) throw AccessNotKeptError();
}

}  // namespace

void SetNewDumpAccess(int text, OpenedSource source, int directory) {
  const CreationLimit limit = CreationLimitOf(directory);
  const AccessFacts facts = FactsOf(source, directory);
  const struct stat info = StatOf(text);
  for (bool acls = HoldsAcls(text);; acls = false) {
    if (Apply(text, NewDumpAccess(info.st_uid, info.st_gid, facts, limit, acls), acls)) break;
  }
  ExpectKept(text, facts);
}

void SetReplacedDumpAccess(int text, OpenedSource source, int directory, int old_dump) {
  const AccessFacts facts = FactsOf(source, directory);
  const FileAccess old = AccessOf(old_dump);
  CopyUserAttributes(old_dump, text);
  // The old owner keeps the file only where they may read it: an owner may
  // always widen its mode.
  ChangeOwner(text, MayReadDump(old.uid, facts) ? old.uid : StatOf(text).st_uid, old.gid);
  const struct stat info = StatOf(text);
  for (bool acls = HoldsAcls(text);; acls = false) {
    if (Apply(text, ReplacedDumpAccess(info.st_uid, info.st_gid, old, facts, acls), acls)) break;
  }
  ExpectKept(text, facts);
}

}  // namespace hexloom
