// SPDX-License-Identifier: MIT
#include "files/acl_entries.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "files/error_report.h"
#include "files/not_supported.h"
#include "files/path_only.h"
#include "files/system_calls.h"

namespace hexloom {
namespace {

struct AclFree {
  void operator()(void* object) const { ::acl_free(object); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Our bits and libacl's.
constexpr std::pair<unsigned, acl_perm_t> kPerms[] = {
    {kRead, ACL_READ}, {kWrite, ACL_WRITE}, {kExecute, ACL_EXECUTE}};

unsigned PermsOf(acl_entry_t entry) {
  // The set points into the entry itself, so it needs no freeing of its own.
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
  // The ID is copied out first, because the qualifier is libacl's own allocation and is freed
  // before returning.
  const Id id = *static_cast<Id*>(qualifier);
  ::acl_free(qualifier);
  return id;
}

Acl FromLibacl(acl_t handle) {
  Acl acl;
  acl_entry_t entry = nullptr;
  // libacl keeps the position inside the ACL: the first call rewinds it, later ones step on. The
  // result is 1 for an entry, 0 at the end and negative on failure.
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
        // An unknown kind of entry is an error, since leaving it out would misstate who has
        // access.
        ThrowErrno(EINVAL);
    }
  }
  return acl;
}

// The handle comes by reference because adding an entry may move the whole ACL, and the caller
// must go on with the new address.
void AddEntry(AclHandle& acl, acl_tag_t tag, const void* qualifier, unsigned perms) {
  acl_t handle = acl.get();
  acl_entry_t entry = nullptr;
  const int created = ::acl_create_entry(&handle, &entry);
  if (handle != acl.get()) {  // the ACL was moved to make room
    // The old address is no longer valid, so it is let go without acl_free, which reset alone
    // would call on it. This comes before the check of created, so the handle owns the right block
    // even when an exception follows.
    static_cast<void>(acl.release());
    acl.reset(handle);
  }
  acl_permset_t set = nullptr;
  // The chain stops at the first call that fails, so errno is still that call's when it is thrown.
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
  // The 4 stands for the owner, group, mask and other entries: with two named users and one named
  // group there is room for 7.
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

}  // namespace

FileAccess AccessOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  // acl_get_fd needs a descriptor that is really open on the file, so a path-only one is read
  // through its ProcPath name instead.
  AclHandle handle(IsPathOnly(fd) ? ::acl_get_file(ProcPath(fd).c_str(), ACL_TYPE_ACCESS)
                                  : ::acl_get_fd(fd));
  if (!handle && !NotSupported(errno)) ThrowErrno(errno);
  // The mode stands in only where ACLs are not supported. Beside an ACL with a mask, its group
  // bits would be the mask and not the group's own entry.
  return {info.st_uid, info.st_gid, handle ? FromLibacl(handle.get()) : FromMode(info.st_mode)};
}

bool HoldsAcls(int fd) {
  const AclHandle handle(::acl_get_fd(fd));
  // libacl builds a minimal ACL from the mode for a file that has none stored, so true tells of
  // support for ACLs, not of named entries.
  if (handle) return true;
  if (NotSupported(errno)) return false;
  ThrowErrno(errno);
}

std::optional<Acl> DefaultAclOf(int directory) {
  // acl_get_fd reads access ACLs only, so the default one has to be asked for by path.
  const AclHandle handle(::acl_get_file(ProcPath(directory).c_str(), ACL_TYPE_DEFAULT));
  if (!handle && !NotSupported(errno)) ThrowErrno(errno);
  // A directory without a default ACL yields an ACL with no entries, which counts the same as no
  // support: nothing, rather than an Acl that grants nobody anything.
  if (!handle || ::acl_entries(handle.get()) <= 0) return std::nullopt;
  return FromLibacl(handle.get());
}

bool SetAccessAcl(int text, const Acl& acl) {
  const AclHandle handle = ToLibacl(acl);
  if (sys::SetAcl(text, handle.get()) == 0) return true;
  // False means only that ACLs are not supported here; any other failure throws.
  if (NotSupported(errno)) return false;
  ThrowErrno(errno);
}

}  // namespace hexloom
