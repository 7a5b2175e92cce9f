// SPDX-License-Identifier: MIT
// ACL entries: a file's access ACL and a directory's default ACL, read into
// access_rule.h's plain Acl and written back from it through libacl. Each
// failure raises std::system_error with errno; a file system that stores no
// ACLs is told apart from a failure.
#ifndef HEXLOOM_FILES_ACL_ENTRIES_H_
#define HEXLOOM_FILES_ACL_ENTRIES_H_

#include <optional>

#include "files/access_rule.h"

namespace hexloom {

// The owner, group and access ACL of an open file (O_PATH allowed); its
// mode as a minimal ACL where the file system has no ACLs.
FileAccess AccessOf(int fd);

// True when the file system of an open file of ours stores ACLs.
bool HoldsAcls(int fd);

// The default ACL of an open directory (O_PATH allowed); nothing where it
// has none or its file system has no ACLs.
std::optional<Acl> DefaultAclOf(int directory);

// Gives `text` the access ACL `acl` (the kChangeMode call); false, with
// nothing changed, where the file system turns ACLs down.
bool SetAccessAcl(int text, const Acl& acl);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_ACL_ENTRIES_H_
