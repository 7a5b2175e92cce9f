// SPDX-License-Identifier: MIT
// User database: what the system's user database (passwd, group) says of a
// user by their ID, asked the reentrant way with a buffer that grows until
// the entry fits.
#ifndef HEXLOOM_FILES_USER_DATABASE_H_
#define HEXLOOM_FILES_USER_DATABASE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hexloom {

struct UserEntry {
  std::string name;
  gid_t group = 0;  // the primary group
};

// The entry of the user `uid`; nothing for a user the database does not
// know or cannot be asked about.
std::optional<UserEntry> LookUpUser(uid_t uid);

// The groups the user database gives a user, the primary one included;
// nothing for a user it does not know. An answer stands for a second.
std::optional<std::vector<gid_t>> DatabaseGroupsOf(uid_t uid);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_USER_DATABASE_H_
