// SPDX-License-Identifier: MIT
#include "files/destination_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/descriptor.h"
#include "files/path_resolution.h"
#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A descriptor of `path`, open for reading.
Descriptor OpenFile(const std::string& path) {
  return Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// On one device the inode tells: a second name of the source is the
// source, a file with its bytes is not. On two devices nothing a view shows
// (inode numbers, sizes, times) can be trusted, so the bytes tell: two files
// that share an inode number, a size and times but not their bytes are
// distinct; the same bytes are refused with the source, which costs
// nothing.
TEST(DestinationChecksTest, TellsTheSameFileFromOneThatLooksAlike) {
  TempDir d;
  WriteFile(d / "source", "abc");
  const Descriptor source = OpenFile(d / "source");
  ::link((d / "source").c_str(), (d / "second").c_str());
  EXPECT_TRUE(IsSameFile(ResolvePath(d / "second"), source.get()));
  WriteFile(d / "other", "abc");
  EXPECT_FALSE(IsSameFile(ResolvePath(d / "other"), source.get()));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount two file systems";
  for (const char* folder : {"a", "b"}) {
    std::filesystem::create_directory(d / folder);
    if (::mount("tmpfs", (d / folder).c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
  }
  // The first file of each new tmpfs: the same inode number on both.
  WriteFile(d / "a/x", "abc");
  WriteFile(d / "b/x", "abd");
  const timespec times[2] = {{1, 0}, {1000000000, 123456789}};
  ::utimensat(AT_FDCWD, (d / "a/x").c_str(), times, 0);
  ::utimensat(AT_FDCWD, (d / "b/x").c_str(), times, 0);
  const struct stat a = StatOf(d / "a/x");
  const struct stat b = StatOf(d / "b/x");
  const Descriptor in_a = OpenFile(d / "a/x");
  EXPECT_FALSE(IsSameFile(ResolvePath(d / "b/x"), in_a.get()));
  WriteFile(d / "b/x", "abc");
  EXPECT_TRUE(IsSameFile(ResolvePath(d / "b/x"), in_a.get()));
  // Longer or shorter, as a view's stale size shows it: the same bytes as
  // far as both go.
  WriteFile(d / "b/x", "abcdef");
  EXPECT_TRUE(IsSameFile(ResolvePath(d / "b/x"), in_a.get()));
  WriteFile(d / "b/x", "abd");
  EXPECT_FALSE(IsSameFile(ResolvePath(d / "b/x"), in_a.get()));
  ::umount((d / "a").c_str());
  ::umount((d / "b").c_str());
  EXPECT_NE(a.st_dev, b.st_dev);
}

}  // namespace
}  // namespace hexloom
