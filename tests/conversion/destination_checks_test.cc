// SPDX-License-Identifier: MIT
#include "conversion/destination_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "conversion/path_resolution.h"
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

// The same file seen through another mount is the same; two files on two
// devices that share an inode number, a size and a modification time are
// not, since their change times differ.
TEST(DestinationChecksTest, TellsTheSameFileFromOneThatLooksAlike) {
  TempDir d;
  WriteFile(d / "source", "abc");
  const FileIdentity source = IdentityOf(StatOf(d / "source"));
  ::link((d / "source").c_str(), (d / "second").c_str());
  EXPECT_TRUE(IsSameFile(ResolvePath(d / "second"), source));
  WriteFile(d / "other", "abc");
  EXPECT_FALSE(IsSameFile(ResolvePath(d / "other"), source));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount two file systems";
  for (const char* folder : {"a", "b"}) {
    std::filesystem::create_directory(d / folder);
    if (::mount("tmpfs", (d / folder).c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
  }
  // The first file of each new tmpfs: the same inode number on both.
  WriteFile(d / "a/x", "abc");
  WriteFile(d / "b/x", "abc");
  const timespec times[2] = {{1, 0}, {1000000000, 123456789}};
  ::utimensat(AT_FDCWD, (d / "a/x").c_str(), times, 0);
  // Change times move in the kernel's coarse ticks: the second file's must
  // fall in a later one, as it would for any file not made in the same few
  // milliseconds.
  ::usleep(20000);
  ::utimensat(AT_FDCWD, (d / "b/x").c_str(), times, 0);
  const struct stat a = StatOf(d / "a/x");
  const struct stat b = StatOf(d / "b/x");
  const bool alike = a.st_ino == b.st_ino && a.st_size == b.st_size &&
                     a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_dev != b.st_dev;
  if (alike) {
    EXPECT_FALSE(IsSameFile(ResolvePath(d / "b/x"), IdentityOf(a)));
  }
  ::umount((d / "a").c_str());
  ::umount((d / "b").c_str());
  if (!alike) GTEST_SKIP() << "the two file systems gave their files different inode numbers";
}

}  // namespace
}  // namespace hexloom
