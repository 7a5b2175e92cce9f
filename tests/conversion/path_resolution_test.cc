// SPDX-License-Identifier: MIT
#include "conversion/path_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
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

// Compares ResolvePath with the kernel's own walk over a small tree of files, folders, links,
// loops and long link chains. Link and Chain build the tree, then each path in the table goes
// through stat and through ResolvePath, and the two results must agree in entry or in error. A
// link's target is stored as given and need not exist, so loops and dangling links can be made in
// any order.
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
  // A bare name is looked up in the link's own folder, so three links run l1 to l2, l2 to l3, and
  // l3 to the target.
  for (int k = 1; k < links; ++k) Link(name(k + 1), d / (folder + "/" + name(k)));
  Link(target, d / (folder + "/" + name(links)));
}

// Every path walked here ends where the kernel's own walk (stat) ends, or
// fails as it fails; a free last name is found free.
TEST(PathResolutionTest, EndsWhereTheKernelEnds) {
  struct Case {
    std::string what;
    std::string path;  // below the test's directory
    // Also below the test's directory; empty where no end is compared by name.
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
  // The first chain uses up the limit exactly, and the second goes one link over it.
  Chain(d, "c", kMaxLinks, "../a/b/file");
  Chain(d, "a", kMaxLinks + 1, "b/file");
  // 39 links, then one to a folder on the way: 41 on the whole path.
  Link("a/b", d / "c/folder");
  Link("folder/file", d / "c/via");
  const std::string long_name(NAME_MAX + 1, 'n');
  std::string long_path = "a";
  while (long_path.size() < PATH_MAX) long_path += "/.";
  // For "dirlink/../b/file" the link leads to a/b, dot-dot goes up to a, and the rest ends at
  // a/b/file. Cancelling "dirlink/.." as text would look for b/file instead.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = d / c.path;
    struct stat kernel {};
    // The error number is taken at once, before another call can change errno.
    const int kernel_error = ::stat(path.c_str(), &kernel) == 0 ? 0 : errno;
    try {
      const ResolvedPath at = ResolvePath(path);
      if (at.exists) {
        EXPECT_EQ(kernel_error, 0);
        EXPECT_TRUE(SameEntry(at.info, kernel));
      } else {
        // A path returned without an entry is a free last name, which stat reports as ENOENT.
        EXPECT_EQ(kernel_error, ENOENT);
      }
      if (!c.reached.empty()) {
        EXPECT_EQ(at.reached, d / c.reached);
      }
      // Runs only when ResolvePath returned. The file given directly must count no links, while
      // "rel", which ends at a/b/file, must count at least one.
      EXPECT_EQ(at.links > 0, c.reached != c.path);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), kernel_error) << error.what();
    }
  }
}

}  // namespace
}  // namespace hexloom
