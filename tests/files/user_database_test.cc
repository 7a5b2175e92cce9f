// SPDX-License-Identifier: MIT
#include "files/user_database.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace hexloom {
namespace {

// What this machine's real user database says: Debian's fixed entries, and
// an ID it does not know.
TEST(UserDatabaseTest, AnswersForKnownAndUnknownUsers) {
  const struct {
    uid_t uid;
    std::optional<std::string> name;
    gid_t group;
  } cases[] = {
      {0, "root", 0},
      {65534, "nobody", 65534},
      {2147483000, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    const std::optional<UserEntry> user = LookUpUser(c.uid);
    const std::optional<std::vector<gid_t>> groups = DatabaseGroupsOf(c.uid);
    ASSERT_EQ(user.has_value(), c.name.has_value());
    ASSERT_EQ(groups.has_value(), c.name.has_value());
    if (!c.name) continue;
    EXPECT_EQ(user->name, *c.name);
    EXPECT_EQ(user->group, c.group);
    // The primary group is among the groups.
    EXPECT_NE(std::find(groups->begin(), groups->end(), c.group), groups->end());
  }
}

}  // namespace
}  // namespace hexloom
