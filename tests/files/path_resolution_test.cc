// SPDX-License-Identifier: MIT
#include "files/path_resolution.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::TempDir;
using testing::WriteFile;

void Link(const std::string& target, const std::string& path) {
  std::filesystem::create_symlink(target, path);
}

// A chain of `links` links in `folder`, the first named "l1", the last
// pointing at `target`.
void Chain(const TempDir& d, const std::string& folder, int links, const std::string& target) {
  const auto name = [](int k) {
    std::string link = "l";
    return link.append(std::to_string(k));
  };
  for (int k = 1; k < links; ++k) Link(name(k + 1), d / (folder + "/" + name(k)));
  Link(target, d / (folder + "/" + name(links)));
}

// Every path walked here ends where the kernel's own walk (stat) ends, or
// fails as it fails; a free last name is found free.
TEST(PathResolutionTest, EndsWhereTheKernelEnds) {
  struct Case {
    std::string what;
    std::string path;  // below the test's directory
    std::string reached;
  };
  TempDir d;
  std::filesystem::create_directories(d / "a/b");
  std::filesystem::create_directories(d / "c");
  WriteFile(d / "a/b/file", "x");
  Link("a/b/file", d / "rel");
  Link(d / "a/b/file", d / "abs");
  Link("a/b", d / "dirlink");
  Link("../a/b/file", d / "c/up");
  Link("nowhere", d / "dangling");
  Link("loop2", d / "loop1");
  Link("loop1", d / "loop2");
  Link("/", d / "root");
  Link("a/b/file/", d / "slash");
  Link("a/b/file/..", d / "fileup");
  Link("a/b/", d / "dirslash");
  Chain(d, "c", kMaxLinks, "../a/b/file");
  Chain(d, "a", kMaxLinks + 1, "b/file");
  // 39 links, then one to a folder on the way: 41 on the whole path.
  Link("a/b", d / "c/folder");
  Link("folder/file", d / "c/via");
  const std::string long_name(NAME_MAX + 1, 'n');
  std::string long_path = "a";
  while (long_path.size() < PATH_MAX) long_path += "/.";
  const std::vector<Case> cases = {
      {"a file", "a/b/file", "a/b/file"},
      {"a free name", "a/b/new", "a/b/new"},
      {"a relative link", "rel", "a/b/file"},
      {"an absolute link", "abs", "a/b/file"},
      {"a link to a folder on the way", "dirlink/file", "a/b/file"},
      {"up from a link's folder", "c/up", "a/b/file"},
      {"dot-dot after a linked folder", "dirlink/../b/file", "a/b/file"},
      {"40 links", "c/l1", "a/b/file"},
      {"41 links", "a/l1", ""},
      {"a link through a linked folder", "c/via", "a/b/file"},
      {"a dangling link", "dangling", ""},
      {"a loop", "loop1", ""},
      {"a file as a folder", "a/b/file/x", ""},
      {"a missing folder", "a/missing/file", ""},
      {"a name too long", long_name, ""},
      {"a path too long", long_path, ""},
      {"the root through a link", "root", ""},
      {"a file with a trailing slash", "a/b/file/", ""},
      {"a free name with a trailing slash", "a/b/new/", ""},
      {"a trailing slash after a link to a file", "slash", ""},
      {"dot after a link to a file", "rel/.", ""},
      {"dot-dot after a link to a file", "fileup", ""},
      {"a trailing slash after a link to a folder", "dirslash", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = d / c.path;
    struct stat kernel {};
    const int kernel_error = ::stat(path.c_str(), &kernel) == 0 ? 0 : errno;
    try {
      const ResolvedPath at = ResolvePath(path);
      if (at.exists) {
        EXPECT_EQ(kernel_error, 0);
        EXPECT_TRUE(SameEntry(at.info, kernel));
      } else {
        EXPECT_EQ(kernel_error, ENOENT);
      }
      if (!c.reached.empty()) {
        EXPECT_EQ(at.reached, d / c.reached);
      }
      EXPECT_EQ(at.links > 0, c.reached != c.path);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), kernel_error) << error.what();
    }
  }
}

// What a walk ended with, to compare two walks.
struct Outcome {
  int error = 0;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string reached;
  int links = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const std::function<ResolvedPath()>& walk) {
  try {
    const ResolvedPath at = walk();
    return {0, at.exists, at.info.st_dev, at.info.st_ino, at.reached, at.links};
  } catch (const std::system_error& error) {
    Outcome failed;
    failed.error = error.code().value();
    return failed;
  }
}

// A name looked up in its folder, walked before, ends where the whole
// path's walk ends: the same file, the same error, the same path reached
// through as many links.
TEST(PathResolutionTest, ANameInAWalkedFolderEndsWhereItsPathEnds) {
  TempDir d;
  std::filesystem::create_directories(d / "a/b");
  std::filesystem::create_directories(d / "c");
  std::filesystem::create_directories(d / "sticky");
  ASSERT_EQ(::chmod((d / "sticky").c_str(), 01777), 0);
  WriteFile(d / "a/b/file", "x");
  Link("b", d / "a/linked");
  Link("../a/b/file", d / "c/up");
  Link(d / "a/b/file", d / "c/abs");
  Link("nowhere", d / "c/dangling");
  Link("loop2", d / "c/loop1");
  Link("loop1", d / "c/loop2");
  Link("up/", d / "c/slash");
  Chain(d, "c", kMaxLinks, "../a/b/file");
  Link("../a/b/file", d / "sticky/planted");
  ASSERT_EQ(::lchown((d / "sticky/planted").c_str(), 65534, 65534), ::geteuid() == 0 ? 0 : -1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b", "file"},
      {"a/b", "new"},
      {"a/linked", "file"},
      {"c", "up"},
      {"c", "abs"},
      {"c", "dangling"},
      {"c", "loop1"},
      {"c", "slash"},
      {"c", "l1"},
      {"sticky", "planted"},
      {"a", ".."},
      {"a/b", "."},
      {"c", std::string(NAME_MAX + 1, 'n')},
  };
  for (const auto& c : cases) {
    const std::string folder = (d / c.first).append("/");
    const std::string& name = c.second;
    SCOPED_TRACE(folder + name);
    const ResolvedPath walked = ResolvePath(folder);
    const Outcome whole = OutcomeOf([&] { return ResolvePath(folder + name); });
    EXPECT_EQ(OutcomeOf([&] { return ResolveIn(walked, name); }), whole);
  }
}

// The folder walked is the one its names are looked up in, whatever
// becomes of its path: renamed, with another folder put in its place.
TEST(PathResolutionTest, AWalkedFolderHoldsToTheFolderItReached) {
  TempDir d;
  std::filesystem::create_directories(d / "folder");
  WriteFile(d / "folder/file", "mine");
  const ResolvedPath walked = ResolvePath(d / "folder/");
  std::filesystem::rename(d / "folder", d / "moved");
  std::filesystem::create_directories(d / "folder");
  WriteFile(d / "folder/file", "planted");
  const ResolvedPath at = ResolveIn(walked, "file");
  ASSERT_TRUE(at.exists);
  struct stat mine {};
  ASSERT_EQ(::stat((d / "moved/file").c_str(), &mine), 0);
  EXPECT_TRUE(SameEntry(at.info, mine));
}

// A name is judged by its folder as it is now, not as it was walked: a
// folder made sticky and world-writable since then keeps another user's
// link out, as the whole path's walk does.
TEST(PathResolutionTest, AWalkedFolderIsJudgedAsItIsNow) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's link";
  TempDir d;
  std::filesystem::create_directories(d / "folder");
  WriteFile(d / "file", "x");
  Link("../file", d / "folder/planted");
  ASSERT_EQ(::lchown((d / "folder/planted").c_str(), 65534, 65534), 0);
  const std::string folder = (d / "folder").append("/");
  const ResolvedPath walked = ResolvePath(folder);
  ASSERT_EQ(::chmod((d / "folder").c_str(), 01777), 0);
  const Outcome whole = OutcomeOf([&] { return ResolvePath(folder + "planted"); });
  EXPECT_EQ(whole.error, EACCES);
  EXPECT_EQ(OutcomeOf([&] { return ResolveIn(walked, "planted"); }), whole);
}

// A process in a mount namespace of its own, with a tmpfs over `folder`
// that holds `file` with `bytes`; it lives until the object goes.
class OtherNamespace {
 public:
  OtherNamespace(const std::string& folder, const std::string& file, const std::string& bytes) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0) {
        ::_exit(1);
      }
      const int fd = ::open((folder + "/" + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) < 0) ::_exit(1);
      ::close(fd);
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      ::sleep(60);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherNamespace() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  OtherNamespace(const OtherNamespace&) = delete;
  OtherNamespace& operator=(const OtherNamespace&) = delete;

  bool started() const { return started_; }
  std::string root() const { return "/proc/" + std::to_string(pid_) + "/root"; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

// The kernel's own links in /proc lead where the kernel resolves them,
// never where their text says: another mount namespace's root reads "/",
// but a path through it reaches that namespace's files, as the kernel's own
// walk does. One as the last name has no folder for a dump: refused.
TEST(PathResolutionTest, TheKernelsOwnLinksLeadWhereTheKernelResolvesThem) {
  TempDir d;
  std::filesystem::create_directories(d / "data");
  WriteFile(d / "data/s.txt", "the host's");
  const auto expect_error = [](const std::string& path, int error) {
    try {
      ResolvePath(path);
      ADD_FAILURE() << path << " was resolved";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), error) << path;
    }
  };
  expect_error("/proc/self/cwd", ELOOP);
  expect_error("/proc/self/root", ELOOP);
  const ResolvedPath through_root = ResolvePath("/proc/self/root" + (d / "data/s.txt"));
  struct stat kernel {};
  ASSERT_EQ(::stat((d / "data/s.txt").c_str(), &kernel), 0);
  EXPECT_TRUE(through_root.exists && SameEntry(through_root.info, kernel));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
  const OtherNamespace other(d / "data", "s.txt", "the other namespace's");
  if (!other.started()) GTEST_SKIP() << "cannot make a mount namespace with a tmpfs here";
  for (const char* name : {"s.txt", "free.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = other.root() + (d / "data/") + name;
    const int kernel_error = ::stat(path.c_str(), &kernel) == 0 ? 0 : errno;
    const ResolvedPath at = ResolvePath(path);
    EXPECT_EQ(at.exists, kernel_error == 0);
    if (at.exists) {
      EXPECT_TRUE(SameEntry(at.info, kernel));
    }
    // The folder the dump would go into is the other namespace's.
    struct stat folder {};
    ASSERT_EQ(::stat((other.root() + (d / "data")).c_str(), &folder), 0);
    EXPECT_TRUE(SameEntry(at.directory_info, folder));
  }
}

}  // namespace
}  // namespace hexloom
