// SPDX-License-Identifier: MIT
#include "files/access_rule.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace hexloom {

Acl FromMode(mode_t mode) {
  Acl acl;
  acl.owner = mode >> 6 & 7;
  acl.group = mode >> 3 & 7;
  acl.other = mode & 7;
  return acl;
}

CreationLimit LimitOfDefaults(const Acl& defaults) {
  return {defaults.mask ? *defaults.mask : defaults.group, defaults.other};
}

CreationLimit LimitOfUmask(mode_t umask) { return {~umask >> 3 & 7U, ~umask & 7U}; }

namespace {

// Whether `file` grants `bit` to the user `uid` (none: a user no file
// names) in the groups `in_group` says, as the kernel judges it: the owner
// by the owner entry, a named user by theirs (masked), anyone else by the
// entries of the groups they are in (granted if any of those grants it,
// refused if all of them refuse), or else as others. Root passes.
template <typename InGroup>
bool Grants(const FileAccess& file, std::optional<uid_t> uid, const InGroup& in_group,
            unsigned bit) {
  const Acl& acl = file.acl;
  if (uid) {
    if (*uid == 0) return true;
    if (*uid == file.uid) return (acl.owner & bit) != 0;
    if (const auto named = acl.users.find(*uid); named != acl.users.end()) {
      return (acl.Masked(named->second) & bit) != 0;
    }
  }
  bool matched = false;
  const auto group = [&](gid_t gid, unsigned perms) {
    if (!in_group(gid)) return false;
    matched = true;
    return (acl.Masked(perms) & bit) != 0;
  };
  if (group(file.gid, acl.group)) return true;
  for (const auto& [gid, perms] : acl.groups) {
    if (group(gid, perms)) return true;
  }
  return !matched && (acl.other & bit) != 0;
}

// The most groups whose every combination is tried; a file with more named
// groups is judged as if someone might be shut out.
constexpr std::size_t kMaxCombinedGroups = 14;

// Who may read the dump: who may read the source through the folders on the
// way to it, and who the source file lets read but cannot reach the dump.
// A user's groups are the user database's; where it does not know them,
// and for users no file names, the answer must hold for any groups.
class SourceReaders {
 public:
  explicit SourceReaders(const AccessFacts& facts)
      : source_(facts.source),
        source_way_(facts.source_way),
        dump_way_(facts.dump_way),
        converter_(facts.converter),
        groups_of_(facts.groups_of) {
    // A folder's owner may open it to anyone at any time: it keeps people
    // from the dump only where its owner may read the source anyway.
    if (dump_way_) {
      for (const FileAccess& folder : *dump_way_) barriers_.push_back(ReadsByWay(folder.uid));
    }
  }

  const FileAccess& source() const { return source_; }
  const Way& source_way() const { return source_way_; }

  // Whether `uid` may read a dump an entry of their own lets them read.
  bool User(uid_t uid) {
    return ForAll(uid, NamedGroups(nullptr), [&](std::optional<uid_t> who, const auto& in_group) {
      return MayRead(who, in_group);
    });
  }

  // Whether every user that `dump`'s entry for group `gid` would judge may
  // read the dump: everyone in the group whom the dump does not name.
  bool Members(gid_t gid, const FileAccess& dump) {
    return Everyone(dump, [&](std::optional<uid_t> who, const auto& in_group) {
      return (who && dump.NamesUser(*who)) || !in_group(gid);
    });
  }

  // Whether everyone `dump` judges as others may read it: those it names
  // neither as users nor by a group entry.
  bool Others(const FileAccess& dump) {
    return Everyone(dump, [&](std::optional<uid_t> who, const auto& in_group) {
      if ((who && dump.NamesUser(*who)) || in_group(dump.gid)) return true;
      return std::ranges::any_of(dump.acl.groups,
                                 [&](const auto& entry) { return in_group(entry.first); });
    });
  }

 private:
  // A user the source's folders alone shut out, and whom the dump's
  // folders shut out too, may keep what the source file itself grants.
  template <typename InGroup>
  bool MayRead(std::optional<uid_t> uid, const InGroup& in_group) const {
    // Root reads anything, and the converting user has the source open.
    if (uid && (*uid == 0 || *uid == converter_)) return true;
    if (!source_way_ || !dump_way_) return false;  // not computed: nobody else
    if (!Grants(source_, uid, in_group, kRead)) return false;
    const auto searches = [&](const FileAccess& folder) {
      return Grants(folder, uid, in_group, kExecute);
    };
    if (std::ranges::all_of(*source_way_, searches)) return true;
    for (std::size_t i = 0; i < dump_way_->size(); ++i) {
      if (barriers_[i] && !searches((*dump_way_)[i])) return true;
    }
    return false;
  }

  // Whether `uid` may read the source through the folders on the way to it,
  // in the groups the user database gives them (none known: no).
  bool ReadsByWay(uid_t uid) {
    if (uid == 0 || uid == converter_) return true;
    const auto& groups = GroupsOf(uid);
    if (!source_way_ || !groups) return false;
    const auto in_group = [&](gid_t gid) {
      return std::ranges::find(*groups, gid) != groups->end();
    };
    return Grants(source_, uid, in_group, kRead) &&
           std::ranges::all_of(*source_way_, [&](const FileAccess& folder) {
             return Grants(folder, uid, in_group, kExecute);
           });
  }

  // Whether `test` holds for `uid` in the groups the user database gives
  // them, or in every combination of the groups `named` where it does not
  // know them: no other group plays a part.
  template <typename Test>
  bool ForAll(std::optional<uid_t> uid, const std::vector<gid_t>& named, const Test& test) {
    if (uid) {
      if (const auto& groups = GroupsOf(*uid)) {
        return test(uid,
                    [&](gid_t gid) { return std::ranges::find(*groups, gid) != groups->end(); });
      }
    }
    if (named.size() > kMaxCombinedGroups) return false;
    for (std::uint32_t combination = 0; combination < (std::uint32_t{1} << named.size());
         ++combination) {
      const auto in_group = [&](gid_t gid) {
        const auto at = std::ranges::lower_bound(named, gid);
        return at != named.end() && *at == gid &&
               (combination >> static_cast<unsigned>(at - named.begin()) & 1U) != 0;
      };
      if (!test(uid, in_group)) return false;
    }
    return true;
  }

  // Whether everyone `dump` would judge by an entry that `skips` does not
  // skip may read it: each user some file names, and anyone else.
  template <typename Skips>
  bool Everyone(const FileAccess& dump, const Skips& skips) {
    const auto passes = [&](std::optional<uid_t> who, const auto& in_group) {
      return skips(who, in_group) || MayRead(who, in_group);
    };
    const std::vector<gid_t> groups = NamedGroups(&dump);
    for (const uid_t uid : NamedUsers(dump)) {
      if (!ForAll(uid, groups, passes)) return false;
    }
    return ForAll(std::nullopt, groups, passes);
  }

  // The files the rule looks at.
  template <typename Visit>
  void ForEachFile(const Visit& visit) const {
    visit(source_);
    for (const Way* way : {&source_way_, &dump_way_}) {
      if (*way) std::ranges::for_each(**way, visit);
    }
  }

  // Everyone some file or the dump names, but root and the converting user.
  std::vector<uid_t> NamedUsers(const FileAccess& dump) const {
    std::vector<uid_t> users;
    const auto add = [&](const FileAccess& file) {
      users.push_back(file.uid);
      for (const auto& [uid, perms] : file.acl.users) users.push_back(uid);
    };
    ForEachFile(add);
    add(dump);
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    std::erase_if(users, [&](uid_t uid) { return uid == 0 || uid == converter_; });
    return users;
  }

  // Every group some file or the dump (where given) has an entry for, sorted.
  std::vector<gid_t> NamedGroups(const FileAccess* dump) const {
    std::vector<gid_t> groups;
    const auto add = [&](const FileAccess& file) {
      groups.push_back(file.gid);
      for (const auto& [gid, perms] : file.acl.groups) groups.push_back(gid);
    };
    ForEachFile(add);
    if (dump != nullptr) add(*dump);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
  }

  const std::optional<std::vector<gid_t>>& GroupsOf(uid_t uid) {
    auto known = groups_.find(uid);
    if (known == groups_.end()) known = groups_.emplace(uid, groups_of_(uid)).first;
    return known->second;
  }

  const FileAccess& source_;
  const Way& source_way_;
  const Way& dump_way_;
  uid_t converter_;
  const std::function<std::optional<std::vector<gid_t>>(uid_t)>& groups_of_;
  std::map<uid_t, std::optional<std::vector<gid_t>>> groups_;
  // Per folder on the way to the dump, whether it may keep people out.
  std::vector<bool> barriers_;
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

// Takes from every entry of the group class the bits the mask does not
// grant, and fits the mask to what is left: no bit waits behind it for a
// wider mask to switch it on.
void Settle(Acl& acl) {
  Unmask(acl);
  FitMask(acl, false);
}

}  // namespace

FileAccess NewDumpAccess(uid_t owner, gid_t group, const AccessFacts& facts,
                         const CreationLimit& limit, bool acls) {
  SourceReaders readers(facts);
  constexpr unsigned kReadWrite = kRead | kWrite;
  FileAccess dump{owner, group, {}};
  Acl& acl = dump.acl;
  acl.owner = acl.group = acl.other = kReadWrite;
  if (acls) {
    // Everyone the source or a folder on the way to it judges by name is
    // judged by name here too, the source's owner and group included where
    // the dump has others; Narrow then leaves each entry only what the
    // rule grants.
    const auto name_user = [&](uid_t uid) {
      if (uid != dump.uid) acl.users[uid] = kReadWrite;
    };
    const auto name_group = [&](gid_t gid) {
      if (gid != dump.gid) acl.groups[gid] = kReadWrite;
    };
    const FileAccess& source = readers.source();
    name_user(source.uid);
    name_group(source.gid);
    const auto name_entries = [&](const FileAccess& file) {
      for (const auto& [uid, perms] : file.acl.users) name_user(uid);
      for (const auto& [gid, perms] : file.acl.groups) name_group(gid);
    };
    name_entries(source);
    if (readers.source_way()) std::ranges::for_each(*readers.source_way(), name_entries);
  }
  Narrow(dump, readers, kReadWrite);
  FitMask(acl, false);
  if (acl.mask) {
    *acl.mask &= limit.group_class;
  } else {
    acl.group &= limit.group_class;
  }
  acl.other &= limit.other;
  Settle(acl);
  return dump;
}

FileAccess ReplacedDumpAccess(uid_t owner, gid_t group, const FileAccess& old,
                              const AccessFacts& facts, bool acls) {
  SourceReaders readers(facts);
  FileAccess dump{owner, group, old.acl};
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
  Settle(acl);
  return dump;
}

bool MayReadDump(uid_t uid, const AccessFacts& facts) { return SourceReaders(facts).User(uid); }

bool Obeys(const FileAccess& held, const AccessFacts& facts) {
  SourceReaders readers(facts);
  FileAccess narrowed = held;
  Unmask(narrowed.acl);
  const Acl granted = narrowed.acl;
  Narrow(narrowed, readers, kRead);
  return narrowed.acl == granted;
}

}  // namespace hexloom
