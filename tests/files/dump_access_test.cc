// SPDX-License-Identifier: MIT
#include "files/dump_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/error_report.h"
#include "files/path_resolution.h"
#include "files/source_file.h"
#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::ReadFile;
using testing::TempDir;

// The people of the cases, real users made for the run (as root) and
// removed afterwards, with their groups as useradd takes them: a group of
// their own (-U) or crowd as the primary one, and team.
struct Person {
  const char* name;
  const char* groups;
};
constexpr std::array<Person, 6> kPeople = {{
    {"alice", "-U -G {team}"},
    {"bob", "-U -G {team}"},
    {"carol", "-N -g {crowd} -G {team}"},
    {"dave", "-U -G {team}"},
    {"frank", "-N -g {crowd}"},
    {"erin", "-U"},
}};
// Their names begin with this, the test's process ID and a letter.
constexpr char kNamePrefix[] = "hxt";

// Taken once, in the test's process: its children have other IDs.
const std::string& Prefix() {
  static const std::string prefix = kNamePrefix + std::to_string(::getpid());
  return prefix;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Users and groups a killed run left behind: its process is gone.
void RemoveStrayPeople() {
  const std::regex ours(std::string("^") + kNamePrefix + "([0-9]+)[a-z]+$");
  for (const char* database : {"/etc/passwd", "/etc/group"}) {
    std::ifstream in(database);
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = line.substr(0, line.find(':'));
      std::smatch match;
      if (!std::regex_match(name, match, ours)) continue;
      const auto pid = static_cast<pid_t>(std::stol(match[1]));
      if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
      Shell(std::string(database == std::string("/etc/passwd") ? "userdel " : "groupdel ") + name +
            " 2>/dev/null");
    }
  }
}

// Replaces each {alice}, {team}, ... in `text` with the real name.
std::string Expand(std::string text) {
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
    const std::size_t end = text.find('}', at);
    text.replace(at, end - at + 1, Prefix() + text.substr(at + 1, end - at - 1));
  }
  return text;
}

// Takes on a user's identity in a child process: their IDs and the groups
// the user database gives them, as a login would.
void Become(const std::string& person) {
  const std::string name = Expand("{" + person + "}");
  const passwd* entry = ::getpwnam(name.c_str());
  if (entry == nullptr || ::initgroups(name.c_str(), entry->pw_gid) != 0 ||
      ::setresgid(entry->pw_gid, entry->pw_gid, entry->pw_gid) != 0 ||
      ::setresuid(entry->pw_uid, entry->pw_uid, entry->pw_uid) != 0) {
    std::_Exit(100);
  }
}

// Runs `body` in a child process and gives its exit code.
template <typename Body>
int InChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the kernel lets `person` do with the file `file` (an O_PATH
// descriptor) itself: reopened through /proc, the directories on its path
// play no part. "r-", "-w", "rw" or "--".
std::string AccessOf(const std::string& person, int file) {
  const int code = InChild([&] {
    Become(person);
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    int bits = 0;
    for (const auto& [flag, bit] : {std::pair{O_RDONLY, 1}, std::pair{O_WRONLY, 2}}) {
      const int fd = ::open(path.c_str(), flag | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) continue;
      bits |= bit;
      ::close(fd);
    }
    return bits;
  });
  if (code < 0 || code > 3) return "failed " + std::to_string(code);
  return std::string((code & 1) != 0 ? "r" : "-") + ((code & 2) != 0 ? "w" : "-");
}

// Whether `person` reads the file `path` names, folders on the way and all,
// as they would from a login: runuser -u NAME -- cat PATH.
bool ReadsByPath(const std::string& person, const std::string& path) {
  return Shell("timeout 20 runuser -u " + Expand("{" + person + "}") + " -- cat '" + path +
               "' >/dev/null 2>&1") == 0;
}

// A file's ACL as getfacl shows it, for the failure messages.
std::string AccessList(const std::string& path) {
  std::string list;
  FILE* pipe = ::popen(("getfacl -cpn '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return list;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) list += chunk.data();
  ::pclose(pipe);
  return list;
}

// The entries of a getfacl listing whose bits the mask holds back: a wider
// mask would switch those bits on.
std::vector<std::string> BehindTheMask(const std::string& list) {
  std::vector<std::string> lines;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\t')));
  const auto bits = [](const std::string& line) { return line.substr(line.rfind(':') + 1); };
  std::string mask = "rwx";
  for (const std::string& line : lines) {
    if (line.rfind("mask:", 0) == 0) mask = bits(line);
  }
  std::vector<std::string> behind;
  for (const std::string& line : lines) {
    const bool group_class = line.rfind("group:", 0) == 0 ||
                             (line.rfind("user:", 0) == 0 && line.rfind("user::", 0) != 0);
    if (!group_class) continue;
    const std::string have = bits(line);
    for (std::size_t i = 0; i < have.size() && i < mask.size(); ++i) {
      if (have[i] != '-' && mask[i] == '-') behind.push_back(line);
    }
  }
  return behind;
}

void Check(bool ok) {
  if (!ok) throw std::system_error(errno, std::generic_category());
}

// How the job keeps the new text until it takes the dump's name.
enum class Text { kUnnamed, kHidden };

constexpr char kHiddenName[] = ".hexloom-test.tmp";
constexpr char kDumpText[] = "61 62 63\r\n";

// A conversion's steps, as the job takes them: the source opened and the
// dump's path walked as the job walks them, the text made beside the dump
// (unnamed, or under a hidden name) with mode 0600, written and given its
// access (the unnamed one in that order, the hidden one the other way
// round), and then its name.
void ConvertAsTheJobDoes(const std::string& source_path, const std::string& dump_path, Text kind) {
  const std::unique_ptr<SourceFile> opened = SourceFile::Open(source_path);
  Check(opened != nullptr);
  const OpenedSource source = opened->opened();
  ResolvedPath at = ResolvePath(dump_path);
  const int directory = at.directory.get();
  const std::string dump_name = at.name;
  struct stat info {};
  int old_dump = -1;
  if (::fstatat(directory, dump_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // The job holds the old dump by O_PATH; an ordinary descriptor where
    // the user may read it serves too.
    if (kind == Text::kHidden) {
      old_dump = ::openat(directory, dump_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (old_dump < 0) {
      old_dump = ::openat(directory, dump_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    Check(old_dump >= 0);
  }
  const int text =
      kind == Text::kUnnamed
          ? ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
          : ::openat(directory, kHiddenName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  Check(text >= 0);
  const auto write = [text] {
    const std::string bytes = kDumpText;
    Check(::write(text, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  };
  try {
    if (kind == Text::kUnnamed) write();
    if (old_dump < 0) {
      SetNewDumpAccess(text, source, directory);
    } else {
      SetReplacedDumpAccess(text, source, directory, old_dump);
    }
    if (kind == Text::kHidden) write();
    Check(::fsync(text) == 0);
    if (kind == Text::kUnnamed) {
      const std::string name = old_dump < 0 ? dump_name : kHiddenName;
      const std::string self = "/proc/self/fd/" + std::to_string(text);
      Check(::linkat(text, "", directory, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
      if (old_dump < 0) return;
    }
    Check(::renameat(directory, kHiddenName, directory, dump_name.c_str()) == 0);
  } catch (...) {
    if (kind == Text::kHidden) ::unlinkat(directory, kHiddenName, 0);
    throw;
  }
}

struct Case {
  std::string what{};
  // Shell commands run as root in the case's empty folder; {alice},
  // {team}, ... name the people and groups of the run.
  std::string setup{};
  // Who converts: one of the people, or root.
  std::string converter{};
  std::string source{};
  std::string dump{};  // replaced when the setup made it
  // What each of kPeople may do with the dump afterwards, in that order.
  std::string access{};
  std::string owner{};  // the dump's owner afterwards, where the case is about it
  mode_t mode = 0;      // its mode bits, where the case is about them
  std::vector<std::pair<std::string, std::string>> attributes{};  // user.* of the old dump
  // The errno of a conversion that must fail, leaving the old dump (or
  // kNotKept for the error report 1002).
  int error = 0;
  // Who of them reads it by its path ("r" or "-" each), where the case is
  // about the folders on the way.
  std::string reads{};
  // The folder the converter works in, the paths given relative to it,
  // where the case is about a way that cannot be examined.
  std::string enter{};
  // "FOLDER [OPTION...]": a folder seen through a FUSE view of itself
  // (bindfs, with those options) after the setup, where the case is about
  // an ACL that view shows but does not enforce.
  std::string view{};
  // "FROM TO": FROM bind-mounted on TO after the setup, where the case is
  // about another way to the dump's folder; who reads the dump by its path
  // is then judged through TO.
  std::string bind{};
};

// How the child that converts reports the error report 1002: exit codes
// hold errno values, not the program's own codes.
constexpr int kNotKept = 250;

// The folder setups shared by several cases.
const std::string kTeamFolder = "chown {alice}:{team} . && chmod 2775 . && ";
const std::string kAliceFolder = "chown {alice}:{alice} . && chmod 755 . && ";

std::vector<Case> CasesOnADisk() {
  return {
      {.what = "an ACL shuts the source's group out in a setgid team folder (new dump)",
       .setup = "chown {alice}:{team} . && chmod 2770 . && echo notes > notes.txt && "
                "chown {alice}:{team} notes.txt && chmod 640 notes.txt && "
                "setfacl -m g::-,u:{bob}:r,m::r notes.txt",
       .converter = "alice",
       .source = "notes.txt",
       .dump = "notes.bin",
       .access = "rw r- -- -- -- --"},
      {.what = "the dump's group is not the source's (new dump)",
       .setup = "chown {carol}:{crowd} . && chmod 755 . && echo budget > budget.txt && "
                "chown {carol}:{team} budget.txt && chmod 640 budget.txt",
       .converter = "carol",
       .source = "budget.txt",
       .dump = "budget.bin",
       .access = "r- r- rw r- -- --"},
      {.what = "a replaced dump keeps its ACL and mask, narrowed",
       .setup = kTeamFolder +
                "echo data > data.txt && chown {alice}:{team} data.txt && chmod 600 data.txt && "
                "echo old > data.bin && chown {alice}:{team} data.bin && chmod 660 data.bin && "
                "setfacl -m u:{bob}:rw,g::-,m::rw data.bin",
       .converter = "alice",
       .source = "data.txt",
       .dump = "data.bin",
       .access = "rw -w -- -- -- --"},
      {.what = "an old owner who may read the source but cannot be kept keeps their access by name",
       .setup = kTeamFolder +
                "echo w > w.txt && chown {alice}:{alice} w.txt && chmod 600 w.txt && "
                "setfacl -m u:{bob}:r w.txt && "
                "echo old > w.bin && chown {alice}:{alice} w.bin && chmod 600 w.bin && "
                "setfacl -m u:{bob}:rw w.bin",
       .converter = "bob",
       .source = "w.txt",
       .dump = "w.bin",
       .access = "rw rw -- -- -- --",
       .owner = "bob"},
      {.what = "an old owner who may not read the source loses the file",
       .setup = kTeamFolder +
                "echo w > w.txt && chown {bob}:{bob} w.txt && chmod 600 w.txt && "
                "echo old > w.bin && chown {alice}:{alice} w.bin && chmod 600 w.bin && "
                "setfacl -m u:{bob}:rw w.bin",
       .converter = "bob",
       .source = "w.txt",
       .dump = "w.bin",
       .access = "-- rw -- -- -- --",
       .owner = "bob"},
      {.what = "a dump planted by another user, replaced by root from a private source",
       .setup = "chown root:{team} . && chmod 3777 . && echo pay > payroll.txt && "
                "chmod 600 payroll.txt && echo old > payroll.bin && "
                "chown {bob}:{team} payroll.bin && chmod 666 payroll.bin",
       .converter = "root",
       .source = "payroll.txt",
       .dump = "payroll.bin",
       .access = "-w -w -w -w -w -w",
       .owner = "root",
       .mode = 0622},
      {.what = "user attributes kept and set-id and sticky bits dropped, replaced by the owner",
       .setup = kTeamFolder +
                "echo data > data.txt && chown {alice}:{team} data.txt && chmod 644 data.txt && "
                "echo old > data.bin && chown {alice}:{team} data.bin && chmod 7664 data.bin",
       .converter = "alice",
       .source = "data.txt",
       .dump = "data.bin",
       .access = "rw rw rw rw r- r-",
       .owner = "alice",
       .mode = 0664,
       .attributes = {{"user.origin", "scanner 7"}, {"user.empty", ""}}},
      {.what = "user attributes kept and set-id and sticky bits dropped, replaced by root",
       .setup = kTeamFolder +
                "echo data > data.txt && chown {alice}:{team} data.txt && chmod 644 data.txt && "
                "echo old > data.bin && chown {alice}:{team} data.bin && chmod 7664 data.bin",
       .converter = "root",
       .source = "data.txt",
       .dump = "data.bin",
       .access = "rw rw rw rw r- r-",
       .owner = "alice",
       .mode = 0664,
       .attributes = {{"user.origin", "scanner 7"}, {"user.empty", ""}}},
      {.what = "the folder's default ACL lets the team write, the umask notwithstanding (new dump)",
       .setup = kAliceFolder + "setfacl -d -m u::rwx,g::-,g:{team}:rwx,m::rwx,o::- . && "
                               "echo notes > notes.txt && chown {alice}:{alice} notes.txt",
       .converter = "alice",
       .source = "notes.txt",
       .dump = "notes.bin",
       .access = "rw rw rw rw -- --"},
      {.what = "the folder's default ACL shuts others out of a dump all may read (new dump)",
       .setup = kAliceFolder +
                "setfacl -d -m u::rwx,g::rx,o::- . && echo notes > notes.txt && "
                "setfacl -b notes.txt && chmod 644 notes.txt && chown {alice}:{alice} notes.txt",
       .converter = "alice",
       .source = "notes.txt",
       .dump = "notes.bin",
       .access = "rw -- -- -- -- --",
       .mode = 0640},
      {.what = "a source without an ACL that all may read (new dump, less the umask)",
       .setup = kAliceFolder +
                "echo open > open.txt && chown {alice}:{alice} open.txt && chmod 644 open.txt",
       .converter = "alice",
       .source = "open.txt",
       .dump = "open.bin",
       .access = "rw r- r- r- r- r-",
       .mode = 0644},
      {.what = "root makes a new dump of another user's source: no bits behind the mask",
       .setup = kAliceFolder +
                "echo open > open.txt && chown {bob}:{bob} open.txt && chmod 664 open.txt",
       .converter = "root",
       .source = "open.txt",
       .dump = "open.bin",
       .access = "r- r- r- r- r- r-",
       .owner = "root"},
      {.what = "an old dump's attribute the user may not read stops the replacement",
       .setup = kTeamFolder +
                "echo w > w.txt && chown {bob}:{bob} w.txt && chmod 600 w.txt && "
                "echo old > w.bin && chown {alice}:{alice} w.bin && chmod 600 w.bin && "
                "setfacl -m u:{bob}:w w.bin",
       .converter = "bob",
       .source = "w.txt",
       .dump = "w.bin",
       .attributes = {{"user.origin", "scanner 7"}},
       .error = EACCES},
  };
}

// The folders on the way count: a user reads the source only through them,
// and one whom the folders on the way to the dump stop never reaches it.
std::vector<Case> CasesOnTheWay() {
  return {
      {.what = "a link planted in a shared folder to a file in a private folder (new dump)",
       .setup = "mkdir home team && chown {alice}:{alice} home && chmod 700 home && "
                "echo diary > home/diary.txt && chown {alice}:{alice} home/diary.txt && "
                "chmod 644 home/diary.txt && chown {bob}:{team} team && chmod 2775 team && "
                "ln -s ../home/diary.txt team/report.txt && chown -h {bob}:{team} team/report.txt",
       .converter = "alice",
       .source = "team/report.txt",
       .dump = "team/report.bin",
       .access = "rw -- -- -- -- --",
       .reads = "r - - - - -"},
      {.what = "root converts a link planted to a file in a folder only root may search",
       .setup =
           "mkdir rootonly bobhome && chmod 700 rootonly && echo notes > rootonly/notes.txt && "
           "chmod 644 rootonly/notes.txt && chown {bob}:{bob} bobhome && chmod 755 bobhome && "
           "ln -s ../rootonly/notes.txt bobhome/report.txt && "
           "chown -h {bob}:{bob} bobhome/report.txt",
       .converter = "root",
       .source = "bobhome/report.txt",
       .dump = "bobhome/report.bin",
       .access = "-- -- -- -- -- --",
       .owner = "root",
       .mode = 0600,
       .reads = "- - - - - -"},
      {.what = "root converts a link planted in a folder its owner then shut themselves out of",
       .setup =
           "mkdir rootonly bobhome && chmod 700 rootonly && echo notes > rootonly/notes.txt && "
           "chmod 644 rootonly/notes.txt && chown {bob}:{bob} bobhome && "
           "ln -s ../rootonly/notes.txt bobhome/report.txt && "
           "chown -h {bob}:{bob} bobhome/report.txt && chmod 000 bobhome",
       .converter = "root",
       .source = "bobhome/report.txt",
       .dump = "bobhome/report.bin",
       .access = "-- -- -- -- -- --",
       .owner = "root",
       .mode = 0600,
       .reads = "- - - - - -"},
      {.what = "the source's folder denies one user search by a named entry (new dump elsewhere)",
       .setup = "mkdir shared pub && chown {alice}:{alice} shared pub && chmod 755 shared pub && "
                "setfacl -m u:{bob}:- shared && echo plan > shared/plan.txt && "
                "chown {alice}:{alice} shared/plan.txt && chmod 644 shared/plan.txt && "
                "ln -s ../shared/plan.txt pub/plan.txt",
       .converter = "alice",
       .source = "pub/plan.txt",
       .dump = "pub/plan.bin",
       .access = "rw -- r- r- r- r-",
       .reads = "r - r r r r"},
      {.what = "a dump folder others cannot search: the dump keeps what its source allows",
       .setup = "mkdir private && chown {alice}:{alice} private && chmod 700 private && "
                "echo notes > private/notes.txt && chown {alice}:{alice} private/notes.txt && "
                "chmod 644 private/notes.txt",
       .converter = "alice",
       .source = "private/notes.txt",
       .dump = "private/notes.bin",
       .access = "rw r- r- r- r- r-",
       .mode = 0644,
       .reads = "r - - - - -"},
      {.what = "a link planted in a team folder replaces a team dump from a private folder",
       .setup =
           "mkdir home team && chown {alice}:{alice} home && chmod 700 home && "
           "echo diary > home/diary.txt && chown {alice}:{alice} home/diary.txt && "
           "chmod 644 home/diary.txt && chown {bob}:{team} team && chmod 2775 team && "
           "ln -s ../home/diary.txt team/report.txt && chown -h {bob}:{team} team/report.txt && "
           "echo old > team/report.bin && chown {alice}:{team} team/report.bin && "
           "chmod 664 team/report.bin",
       .converter = "alice",
       .source = "team/report.txt",
       .dump = "team/report.bin",
       .access = "rw -w -w -w -- --",
       .mode = 0620,
       .reads = "r - - - - -"},
      {.what = "a link in a private folder that a bind mount shows elsewhere, to a private file",
       .setup = "mkdir -p box/pub secret public && chown {alice}:{alice} box box/pub secret && "
                "chmod 700 box secret && chmod 755 box/pub && echo diary > secret/diary.txt && "
                "chown {alice}:{alice} secret/diary.txt && chmod 644 secret/diary.txt && "
                "ln -s ../../secret/diary.txt box/pub/diary.txt",
       .converter = "alice",
       .source = "box/pub/diary.txt",
       .dump = "box/pub/diary.bin",
       .access = "rw -- -- -- -- --",
       .mode = 0600,
       .reads = "r - - - - -",
       .bind = "box/pub public"},
      {.what = "a folder on the way that cannot be examined: the dump is its owner's alone",
       .setup = "mkdir -p outer/inner && chmod 700 outer && chown {alice}:{alice} outer/inner && "
                "chmod 755 outer/inner && echo notes > outer/inner/notes.txt && "
                "chown {alice}:{alice} outer/inner/notes.txt && chmod 644 outer/inner/notes.txt",
       .converter = "alice",
       .source = "notes.txt",
       .dump = "notes.bin",
       .access = "rw -- -- -- -- --",
       .mode = 0600,
       .enter = "outer/inner"},
  };
}

// On a file system without ACLs or user.* attributes the mode bits carry
// the rule alone: whom no ACL can name is judged as the mode says.
std::vector<Case> CasesWithoutAcls() {
  return {
      {.what = "no ACLs: the source's group cannot be named (new dump)",
       .setup = "chown {carol}:{crowd} . && chmod 755 . && echo budget > budget.txt && "
                "chown {carol}:{team} budget.txt && chmod 640 budget.txt",
       .converter = "carol",
       .source = "budget.txt",
       .dump = "budget.bin",
       .access = "-- -- rw -- -- --",
       .mode = 0600},
      {.what = "no ACLs: a replaced dump narrowed by its mode bits",
       .setup = kTeamFolder +
                "echo data > data.txt && chown {alice}:{team} data.txt && chmod 600 data.txt && "
                "echo old > data.bin && chown {alice}:{team} data.bin && chmod 664 data.bin",
       .converter = "alice",
       .source = "data.txt",
       .dump = "data.bin",
       .access = "rw -w -w -w -- --",
       .mode = 0620},
      {.what = "no ACLs: an old owner who can be neither kept nor named is judged by the mode",
       .setup = "chown {alice}:{team} . && chmod 2777 . && "
                "echo w > w.txt && chown {alice}:{bob} w.txt && chmod 640 w.txt && "
                "echo old > w.bin && chown {alice}:{alice} w.bin && chmod 666 w.bin",
       .converter = "bob",
       .source = "w.txt",
       .dump = "w.bin",
       .access = "-w rw -w -w -w -w",
       .owner = "bob",
       .mode = 0622},
  };
}

// On a FUSE view the kernel judges the mode bits alone: an ACL the view
// shows, passed through from the disk beneath, is not what it enforces.
std::vector<Case> CasesOnAFuseView() {
  return {
      {.what = "a team dump on a view, of a source whose ACL shuts the team out",
       .setup = "mkdir src team && chown {alice}:{alice} src && chmod 755 src && "
                "echo notes > src/notes.txt && chown {alice}:{team} src/notes.txt && "
                "chmod 640 src/notes.txt && setfacl -m g::-,u:{bob}:r,m::r src/notes.txt && "
                "chown {alice}:{team} team && chmod 2775 team && "
                "ln -s ../src/notes.txt team/report.txt",
       .converter = "alice",
       .source = "team/report.txt",
       .dump = "team/report.bin",
       .access = "rw -- -- -- -- --",
       .mode = 0600,
       .reads = "r - - - - -",
       .view = "team"},
      {.what = "a view that ignores chmod, whose folder's default ACL names the one reader",
       .setup = "mkdir src team && chown {alice}:{alice} src && chmod 755 src && "
                "echo notes > src/notes.txt && chown {alice}:{team} src/notes.txt && "
                "chmod 640 src/notes.txt && setfacl -m g::-,u:{bob}:r,m::r src/notes.txt && "
                "chown {alice}:{team} team && chmod 2775 team && "
                "setfacl -d -m u::rw,g::-,u:{bob}:r,m::r,o::- team && "
                "ln -s ../src/notes.txt team/report.txt && echo old > team/report.bin && "
                "chown {alice}:{team} team/report.bin && chmod 600 team/report.bin",
       .converter = "alice",
       .source = "team/report.txt",
       .dump = "team/report.bin",
       .error = kNotKept,
       .view = "team --chmod-ignore --create-with-perms=g+r"},
      {.what = "a folder on the dump's way, on a view, whose ACL alone shuts one user out",
       .setup = "mkdir home box && chown {carol}:{crowd} home && chmod 700 home && "
                "echo diary > home/diary.txt && chown {carol}:{crowd} home/diary.txt && "
                "chmod 644 home/diary.txt && chown {carol}:{team} box && chmod 755 box && "
                "setfacl -m u:{frank}:- box && ln -s ../home/diary.txt box/report.txt && "
                "echo old > box/report.bin && chown {carol}:{crowd} box/report.bin && "
                "chmod 600 box/report.bin && setfacl -m u:{frank}:r box/report.bin",
       .converter = "carol",
       .source = "box/report.txt",
       .dump = "box/report.bin",
       .access = "-- -- rw -- -- --",
       .mode = 0600,
       .reads = "- - r - - -",
       .view = "box"},
  };
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string OwnerName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry == nullptr ? std::to_string(uid) : entry->pw_name;
}

std::string Attribute(const std::string& path, const std::string& name) {
  std::string value(256, '\0');
  const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
  if (size < 0) return "(missing)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// A ramfs, a file system without ACLs or user.* attributes, mounted for
// as long as the object lives.
class Mount {
 public:
  Mount() = default;
  ~Mount() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool Ramfs(const std::string& path) {
    if (::mount("ramfs", path.c_str(), "ramfs", 0, "mode=0755") != 0) return false;
    path_ = path;
    return true;
  }

  bool Bind(const std::string& from, const std::string& to) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    path_ = to;
    return true;
  }

  // A bindfs view of the folder over itself.
  bool Bindfs(const std::string& path, const std::string& options) {
    if (Shell("timeout 20 bindfs " + options + " '" + path + "' '" + path + "'") != 0) return false;
    path_ = path;
    return true;
  }

 private:
  std::string path_;
};

class DumpAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) return;
    RemoveStrayPeople();
    std::string command = Expand("groupadd {team} && groupadd {crowd}");
    for (const Person& person : kPeople) {
      command += " && useradd -M -s /usr/sbin/nologin ";
      command += Expand(std::string(person.groups) + " {" + person.name + "}");
    }
    people_made_ = Shell(command) == 0;
  }

  static void TearDownTestSuite() {
    if (::geteuid() != 0) return;
    for (const Person& person : kPeople) {
      Shell(Expand(std::string("userdel {") + person.name + "} 2>/dev/null"));
      Shell(Expand(std::string("groupdel {") + person.name + "} 2>/dev/null"));
    }
    Shell(Expand("groupdel {team} 2>/dev/null; groupdel {crowd} 2>/dev/null"));
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the users and groups of the cases";
    if (Shell("command -v setfacl getfacl >/dev/null") != 0) {
      GTEST_SKIP() << "needs setfacl and getfacl (the Debian package acl)";
    }
    ASSERT_TRUE(people_made_) << "useradd or groupadd failed";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }

  // Runs the case in the empty folder `folder`, the text kept as `kind` says.
  static void Run(const Case& c, const std::string& folder, Text kind) {
    ASSERT_EQ(Shell("cd '" + folder + "' && " + Expand(c.setup)), 0) << c.setup;
    Mount view;
    if (!c.view.empty()) {
      const std::size_t space = c.view.find(' ');
      ASSERT_TRUE(view.Bindfs(folder + "/" + c.view.substr(0, space),
                              space == std::string::npos ? "" : c.view.substr(space)));
    }
    Mount bind;
    std::string seen_at;  // the dump's folder as others reach it
    if (!c.bind.empty()) {
      const std::vector<std::string> ends = Words(c.bind);
      ASSERT_TRUE(bind.Bind(folder + "/" + ends[0], folder + "/" + ends[1])) << c.bind;
      seen_at = folder + "/" + ends[1];
    }
    const std::string work = c.enter.empty() ? folder : folder + "/" + c.enter;
    const std::string source = work + "/" + c.source;
    const std::string dump = work + "/" + c.dump;
    for (const auto& [name, value] : c.attributes) {
      ASSERT_EQ(::setxattr(dump.c_str(), name.c_str(), value.data(), value.size(), 0), 0);
    }
    const int source_file = ::open(source.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(source_file, 0);
    std::map<std::string, std::string> source_access;
    for (const Person& person : kPeople) {
      source_access[person.name] = AccessOf(person.name, source_file);
    }
    ::close(source_file);

    const int code = InChild([&] {
      if (!c.enter.empty() && ::chdir(work.c_str()) != 0) return 254;
      if (c.converter != "root") Become(c.converter);
      ::umask(022);
      try {
        if (c.enter.empty()) {
          ConvertAsTheJobDoes(source, dump, kind);
        } else {
          ConvertAsTheJobDoes(c.source, c.dump, kind);
        }
        return 0;
      } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        if (error.code() == MakeErrorCode(ProgramError::kAccessNotKept)) return kNotKept;
        return error.code().value();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 255;
      }
    });
    EXPECT_EQ(code, c.error) << std::generic_category().message(code);
    // Nothing left beside the dump but what the setup made.
    const std::string dump_folder = std::filesystem::path(dump).parent_path();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dump_folder)) {
      const std::string name = entry.path().filename().string();
      if (name == kHiddenName || name.rfind(".hexloom", 0) == 0) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    if (c.dump.find('/') == std::string::npos) {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(work)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names,
                (std::vector<std::string>{std::min(c.source, c.dump), std::max(c.source, c.dump)}));
    }
    if (c.error != 0) {
      EXPECT_EQ(ReadFile(dump), "old\n");
      return;
    }

    const std::string list = AccessList(dump);
    SCOPED_TRACE(list);
    EXPECT_EQ(BehindTheMask(list), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(dump), kDumpText);
    struct stat info {};
    ASSERT_EQ(::stat(dump.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u) << "set-id or sticky bits";
    if (c.mode != 0) {
      EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    if (!c.owner.empty()) {
      EXPECT_EQ(OwnerName(info.st_uid), c.owner == "root" ? "root" : Expand("{" + c.owner + "}"));
    }
    for (const auto& [name, value] : c.attributes) EXPECT_EQ(Attribute(dump, name), value) << name;

    const int dump_file = ::open(dump.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(dump_file, 0);
    const std::vector<std::string> expected = Words(c.access);
    ASSERT_EQ(expected.size(), kPeople.size());
    for (std::size_t i = 0; i < kPeople.size(); ++i) {
      const std::string person = kPeople[i].name;
      const std::string access = AccessOf(person, dump_file);
      EXPECT_EQ(access, expected[i]) << person;
      // The rule itself: nobody reads the dump who may not read the source.
      if (access[0] == 'r' && c.reads.empty()) {
        EXPECT_EQ(source_access[person][0], 'r') << person;
      }
    }
    ::close(dump_file);
    if (c.reads.empty()) return;
    // By their paths, the folders on the way judged by the kernel.
    const std::vector<std::string> reads = Words(c.reads);
    ASSERT_EQ(reads.size(), kPeople.size());
    const std::string dump_seen =
        seen_at.empty() ? dump : seen_at + "/" + std::filesystem::path(dump).filename().string();
    for (std::size_t i = 0; i < kPeople.size(); ++i) {
      const std::string person = kPeople[i].name;
      const bool reads_dump = ReadsByPath(person, dump_seen);
      EXPECT_EQ(reads_dump, reads[i] == "r") << person << " reading " << dump_seen;
      if (reads_dump) {
        EXPECT_TRUE(ReadsByPath(person, source)) << person << " reading " << source;
      }
    }
  }

  void RunAll(const std::vector<Case>& cases, bool on_ramfs) {
    int number = 0;
    for (const Case& c : cases) {
      for (const Text kind : {Text::kUnnamed, Text::kHidden}) {
        // FUSE takes no unnamed files: the job names its text there.
        if (kind == Text::kUnnamed && !c.view.empty()) continue;
        SCOPED_TRACE(c.what + (kind == Text::kUnnamed ? " (unnamed text)" : " (hidden text)"));
        const std::string folder = dir_ / std::to_string(number++);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        Mount mount;
        if (on_ramfs) {
          ASSERT_TRUE(mount.Ramfs(folder));
        }
        Run(c, folder, kind);
      }
    }
  }

  TempDir dir_;

 private:
  static bool people_made_;
};

bool DumpAccessTest::people_made_ = false;

// Real users, groups and ACLs; what counts is what the kernel lets each
// person do with the dump, and that nobody reads it who may not read the
// source.
TEST_F(DumpAccessTest, NobodyReadsTheDumpWhoMayNotReadTheSource) { RunAll(CasesOnADisk(), false); }

// Each person reads the dump by its path only where they may read the
// source by its path.
TEST_F(DumpAccessTest, TheFoldersOnTheWayCount) { RunAll(CasesOnTheWay(), false); }

TEST_F(DumpAccessTest, AnAclOnAFuseViewIsNotTrusted) {
  if (Shell("command -v bindfs >/dev/null") != 0) {
    GTEST_SKIP() << "needs bindfs (the Debian package bindfs)";
  }
  RunAll(CasesOnAFuseView(), false);
}

TEST_F(DumpAccessTest, WithoutAclsTheModeBitsCarryTheRule) {
  const std::string probe = dir_ / "probe";
  ASSERT_EQ(::mkdir(probe.c_str(), 0755), 0);
  if (!Mount().Ramfs(probe)) {
    GTEST_SKIP() << "cannot mount a ramfs (a file system without ACLs) here: "
                 << std::generic_category().message(errno);
  }
  RunAll(CasesWithoutAcls(), true);
}

}  // namespace
}  // namespace hexloom
