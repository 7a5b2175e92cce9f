// SPDX-License-Identifier: MIT
#include "files/access_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hexloom {
namespace {

// The people of the cases and their groups, as a user database gives them.
constexpr uid_t kRoot = 0;
constexpr uid_t kAlice = 1001;
constexpr uid_t kBob = 1002;
constexpr gid_t kAliceGroup = 1001;
constexpr gid_t kBobGroup = 1002;
constexpr gid_t kTeam = 2000;

std::optional<std::vector<gid_t>> GroupsOf(uid_t uid) {
  if (uid == kAlice) return std::vector<gid_t>{kAliceGroup, kTeam};
  if (uid == kBob) return std::vector<gid_t>{kBobGroup, kTeam};
  return std::nullopt;  // anyone else may be in any groups
}

FileAccess File(uid_t uid, gid_t gid, mode_t mode) { return {uid, gid, FromMode(mode)}; }

// The root folder and the folder that holds a file.
std::vector<FileAccess> WayThrough(const FileAccess& folder) {
  return {File(kRoot, 0, 0755), folder};
}

// A mode in octal, with the named entries where there are some ("u1002:0" for a
// user with no access, "g2000:4" for a group that reads).
std::string Describe(const FileAccess& dump) {
  std::ostringstream mode;
  mode << std::oct << dump.acl.Mode();
  std::string text = mode.str();
  for (const auto& [uid, perms] : dump.acl.users) {
    text += " u" + std::to_string(uid) + ":" + std::to_string(perms);
  }
  for (const auto& [gid, perms] : dump.acl.groups) {
    text += " g" + std::to_string(gid) + ":" + std::to_string(perms);
  }
  return text;
}

struct Case {
  std::string what;
  FileAccess source;
  Way source_way;
  Way dump_way;
  uid_t converter;
  uid_t owner;  // the new dump's owner and group
  gid_t group;
  std::string expected;  // Describe() of the new dump
};

// The rule as a pure function: who reads a new dump, for a umask of 022.
TEST(AccessRuleTest, TheFoldersOnTheWayCount) {
  const FileAccess open_folder = File(kAlice, kAliceGroup, 0755);
  const FileAccess private_folder = File(kAlice, kAliceGroup, 0700);
  const FileAccess team_folder = File(kBob, kTeam, 02775);
  FileAccess shuts_bob_out = open_folder;
  shuts_bob_out.acl.users[kBob] = 0;
  shuts_bob_out.acl.mask = 5;
  const std::vector<Case> cases = {
      {"a source all may read, in an open folder", File(kAlice, kAliceGroup, 0644),
       WayThrough(open_folder), WayThrough(open_folder), kAlice, kAlice, kAliceGroup, "644"},
      {"a link in a team folder to a file in a private folder", File(kAlice, kAliceGroup, 0644),
       WayThrough(private_folder), WayThrough(team_folder), kAlice, kAlice, kTeam, "600 g1001:0"},
      {"root converts a link to a file in a folder only root may search", File(kRoot, 0, 0644),
       WayThrough(File(kRoot, 0, 0700)), WayThrough(File(kBob, kBobGroup, 0755)), kRoot, kRoot, 0,
       "600"},
      {"a folder on the way names one user who may not search it", File(kAlice, kAliceGroup, 0644),
       WayThrough(shuts_bob_out), WayThrough(open_folder), kAlice, kAlice, kAliceGroup,
       "644 u1002:0"},
      {"source and dump in a folder others cannot search", File(kAlice, kAliceGroup, 0644),
       WayThrough(private_folder), WayThrough(private_folder), kAlice, kAlice, kAliceGroup, "644"},
      {"source and dump in a team folder whose owner reads the source", File(kAlice, kTeam, 0644),
       WayThrough(File(kBob, kTeam, 0750)), WayThrough(File(kBob, kTeam, 0750)), kAlice, kAlice,
       kTeam, "644"},
      {"root converts a link in a folder its owner shut themselves out of", File(kRoot, 0, 0644),
       WayThrough(File(kRoot, 0, 0700)), WayThrough(File(kBob, kBobGroup, 0)), kRoot, kRoot, 0,
       "600"},
      {"a folder on the way that could not be examined", File(kAlice, kAliceGroup, 0644),
       std::nullopt, WayThrough(open_folder), kAlice, kAlice, kAliceGroup, "600"},
      {"root converts another user's source: nothing behind the mask", File(kBob, kBobGroup, 0664),
       WayThrough(open_folder), WayThrough(open_folder), kRoot, kRoot, 0, "644 u1002:4 g1002:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AccessFacts facts{c.source, c.source_way, c.dump_way, c.converter, GroupsOf};
    const FileAccess dump = NewDumpAccess(c.owner, c.group, facts, {5, 5}, true);
    EXPECT_EQ(Describe(dump), c.expected);
    EXPECT_TRUE(Obeys(dump, facts));
    // No entry of the group class holds a bit its mask does not grant.
    if (dump.acl.mask) {
      for (const auto& [uid, perms] : dump.acl.users) EXPECT_EQ(perms & ~*dump.acl.mask, 0u);
      for (const auto& [gid, perms] : dump.acl.groups) EXPECT_EQ(perms & ~*dump.acl.mask, 0u);
      EXPECT_EQ(dump.acl.group & ~*dump.acl.mask, 0u);
    }
  }
}

// What a disk kept is judged as the rule judges: a dump open to everyone
// obeys it only where everyone may read the source.
TEST(AccessRuleTest, WhatTheDiskKeptIsJudged) {
  const auto way = WayThrough(File(kAlice, kAliceGroup, 0755));
  const AccessFacts private_source{File(kAlice, kAliceGroup, 0600), way, way, kAlice, GroupsOf};
  const AccessFacts open_source{File(kAlice, kAliceGroup, 0644), way, way, kAlice, GroupsOf};
  EXPECT_FALSE(Obeys(File(kAlice, kAliceGroup, 0666), private_source));
  EXPECT_TRUE(Obeys(File(kAlice, kAliceGroup, 0600), private_source));
  EXPECT_TRUE(Obeys(File(kAlice, kAliceGroup, 0666), open_source));
  // An old owner who may read the dump keeps it; one who may not, loses it.
  EXPECT_TRUE(MayReadDump(kBob, open_source));
  EXPECT_FALSE(MayReadDump(kBob, private_source));
}

// The most a new file may grant: a default ACL's mask, or its group entry
// where it has none; the umask elsewhere.
TEST(AccessRuleTest, TheCreationLimit) {
  Acl masked = FromMode(0750);
  masked.mask = 5;
  masked.groups[kTeam] = 7;
  const struct {
    const char* what;
    CreationLimit limit;
    CreationLimit expected;
  } cases[] = {
      {"umask 022", LimitOfUmask(022), {5, 5}},
      {"umask 077", LimitOfUmask(077), {0, 0}},
      {"umask 002", LimitOfUmask(002), {7, 5}},
      {"umask 0", LimitOfUmask(0), {7, 7}},
      {"a minimal default ACL", LimitOfDefaults(FromMode(0751)), {5, 1}},
      {"a default ACL with a mask", LimitOfDefaults(masked), {5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.limit, c.expected);
  }
}

}  // namespace
}  // namespace hexloom
