// SPDX-License-Identifier: MIT
#include "files/dump_access.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "files/access_rule.h"
#include "files/acl_entries.h"
#include "files/descriptor.h"
#include "files/error_report.h"
#include "files/not_supported.h"
#include "files/path_resolution.h"
#include "files/recent_readings.h"
#include "files/system_calls.h"
#include "files/user_attributes.h"
#include "files/user_database.h"

namespace hexloom {
namespace {

struct stat StatOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
  return info;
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
  if (const std::optional<Acl> defaults = DefaultAclOf(directory))
    return LimitOfDefaults(*defaults);
  return LimitOfUmask(CurrentUmask());
}

// Whether `fd` is on a FUSE file system. The kernel checks access there by
// the mode bits alone unless the file system asks it to use ACLs, and some
// leave it to their own process: an ACL such a file shows may or may not be
// what is enforced.
bool OnFuse(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) ThrowErrno(errno);
  return fs.f_type == FUSE_SUPER_MAGIC;
}

// A file's access where the rule may rely on it: nothing for a FUSE file
// that shows an ACL beyond its mode, which cannot be judged either way.
std::optional<FileAccess> ReliableAccessOf(int fd) {
  FileAccess access = AccessOf(fd);
  if ((access.acl.HasNamedEntries() || access.acl.mask) && OnFuse(fd)) return std::nullopt;
  return access;
}

// The most folders a way may have: a path of PATH_MAX bytes has fewer.
constexpr int kMaxWayLength = 4096;

// A folder's access as read within the last second, while the folder shows
// the same owner, mode and change time: a batch walks the same folders up
// for each of its files, and reading an ACL costs a lookup in /proc.
std::optional<FileAccess> FolderAccessOf(int fd, const struct stat& info) {
  using Key = std::tuple<dev_t, ino_t, uid_t, gid_t, mode_t, time_t, long>;
  // Never destroyed: workers may outlive main.
  static auto* readings = new RecentReadings<Key, std::optional<FileAccess>>(4096);
  const Key key{info.st_dev,  info.st_ino,         info.st_uid,         info.st_gid,
                info.st_mode, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  return readings->Get(key, [fd] { return ReliableAccessOf(fd); });
}

// Walks up from `directory` by "..", as the kernel resolves it (across
// mount points, up to this process's root).
Way WayTo(int directory) {
  std::vector<FileAccess> way;
  try {
    Descriptor at(::openat(directory, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return std::nullopt;
    struct stat here = StatOf(at.get());
    for (int depth = 0; depth < kMaxWayLength; ++depth) {
      std::optional<FileAccess> folder = FolderAccessOf(at.get(), here);
      if (!folder) return std::nullopt;
      way.push_back(std::move(*folder));
      Descriptor up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.valid()) return std::nullopt;
      const struct stat above = StatOf(up.get());
      if (SameEntry(here, above)) return way;
      at = std::move(up);
      here = above;
    }
  } catch (const std::system_error&) {
    // Examined no further: the rule cannot be computed.
  }
  return std::nullopt;
}

// Whether the two are one folder on one mount: a bind mount shows a folder
// under another parent, and ".." follows the mount.
bool SameFolder(int a, int b) {
  struct statx first {};
  struct statx second {};
  if (::statx(a, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &first) != 0 ||
      ::statx(b, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &second) != 0 ||
      (first.stx_mask & second.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  return first.stx_dev_major == second.stx_dev_major &&
         first.stx_dev_minor == second.stx_dev_minor && first.stx_ino == second.stx_ino &&
         first.stx_mnt_id == second.stx_mnt_id;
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
  if (acls && !SetAccessAcl(text, access.acl)) return false;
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

// What the rule looks at, read from the files; the user database asked at
// most once a user.
AccessFacts FactsOf(OpenedSource source, int dump_directory) {
  auto known = std::make_shared<std::map<uid_t, std::optional<std::vector<gid_t>>>>();
  const std::optional<FileAccess> file = ReliableAccessOf(source.file);
  Way source_way = file ? WayTo(source.directory) : std::nullopt;
  // Beside its source, whoever reaches the dump reaches the source through
  // the same folders. Elsewhere (beside a link) no folder on the dump's way
  // is relied on to stop anyone: a bind mount, or a folder held open or
  // opened later, may show the dump another way.
  Way dump_way =
      SameFolder(source.directory, dump_directory) ? source_way : Way(std::vector<FileAccess>{});
  return {file ? *file : AccessOf(source.file), std::move(source_way), std::move(dump_way),
          ::geteuid(), [known](uid_t uid) {
            auto found = known->find(uid);
            if (found == known->end()) found = known->emplace(uid, DatabaseGroupsOf(uid)).first;
            return found->second;
          }};
}

// Reads back what the text holds: where the file system did not keep what
// was set and what it holds would let someone read whom the rule shuts out
// (a chmod that changes nothing, an ACL it shows but does not enforce),
// the text must not take the dump's name. On FUSE the mode bits may be all
// that is enforced, whatever ACL it shows.
void ExpectKept(int text, const AccessFacts& facts, bool fuse) {
  const FileAccess held = AccessOf(text);
  const mode_t mode = StatOf(text).st_mode & 0777;
  bool kept = Obeys(held, facts);
  if (kept && (fuse || mode != held.acl.Mode())) {
    kept = Obeys({held.uid, held.gid, FromMode(mode)}, facts);
  }
  if (!kept) throw AccessNotKeptError();
}

}  // namespace

void SetNewDumpAccess(int text, OpenedSource source, int directory) {
  const CreationLimit limit = CreationLimitOf(directory);
  const AccessFacts facts = FactsOf(source, directory);
  const struct stat info = StatOf(text);
  // An ACL set on FUSE may go unenforced: the mode bits carry the rule there.
  const bool fuse = OnFuse(text);
  for (bool acls = !fuse && HoldsAcls(text);; acls = false) {
    if (Apply(text, NewDumpAccess(info.st_uid, info.st_gid, facts, limit, acls), acls)) break;
  }
  ExpectKept(text, facts, fuse);
}

void SetReplacedDumpAccess(int text, OpenedSource source, int directory, int old_dump) {
  const AccessFacts facts = FactsOf(source, directory);
  const FileAccess old = AccessOf(old_dump);
  CopyUserAttributes(old_dump, text);
  // The old owner keeps the file only where they may read it: an owner may
  // always widen its mode.
  ChangeOwner(text, MayReadDump(old.uid, facts) ? old.uid : StatOf(text).st_uid, old.gid);
  const struct stat info = StatOf(text);
  const bool fuse = OnFuse(text);
  for (bool acls = !fuse && HoldsAcls(text);; acls = false) {
    if (Apply(text, ReplacedDumpAccess(info.st_uid, info.st_gid, old, facts, acls), acls)) break;
  }
  ExpectKept(text, facts, fuse);
}

}  // namespace hexloom
