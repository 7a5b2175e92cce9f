// SPDX-License-Identifier: MIT
#include "files/user_database.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files/recent_readings.h"

namespace hexloom {

std::optional<UserEntry> LookUpUser(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::nullopt;
  return UserEntry{entry.pw_name, entry.pw_gid};
}

namespace {

std::optional<std::vector<gid_t>> AskGroupsOf(uid_t uid) {
  const std::optional<UserEntry> user = LookUpUser(uid);
  if (!user) return std::nullopt;
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(user->name.c_str(), user->group, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
  }
}

}  // namespace

std::optional<std::vector<gid_t>> DatabaseGroupsOf(uid_t uid) {
  // A batch asks about the same few users for each of its files; the
  // database (files, or a network directory) is read once a second at most.
  // Never destroyed: workers may outlive main.
  static auto* answers = new RecentReadings<uid_t, std::optional<std::vector<gid_t>>>(4096);
  return answers->Get(uid, [uid] { return AskGroupsOf(uid); });
}

}  // namespace hexloom
