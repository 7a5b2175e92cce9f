// SPDX-License-Identifier: MIT
#include "files/hidden_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(HiddenFilesTest, NamesAreOursAndFresh) {
  const std::string name = NewHiddenFileName();
  EXPECT_TRUE(IsHiddenFileName(name));
  EXPECT_NE(NewHiddenFileName(), name);
  for (const char* other :
       {".hexloom-.tmp", ".hexloom-notes", "hexloom-1.tmp", "a.tmp", "", ".hexloom-notes.tmp",
        ".hexloom-0123456789ABCDEF.tmp", ".hexloom-0123456789abcdef0.tmp",
        ".hexloom-0123456789abcde.tmp", ".hexloom-0123456789abcdeg.tmp"}) {
    EXPECT_FALSE(IsHiddenFileName(other)) << other;
  }
}

// The sweep removes a hidden file of ours that no conversion holds, and
// leaves one a live conversion holds (its lock, whatever process or
// namespace it is in), anything that is not an ordinary file of the user's
// own, and the user's own files named like ours: only our exact names, and
// where the file system keeps extended attributes, only files we marked.
void ExpectTheSweepTakesOnlyOurs(const std::string& path, bool attributes) {
  const int directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const auto at = [&](const std::string& name) { return path + "/" + name; };
  std::string live_name;
  const Descriptor live = CreateHiddenFile(directory, 0600, live_name);
  std::string abandoned;
  CreateHiddenFile(directory, 0600, abandoned);  // and closed, as by a kill
  std::vector<std::string> kept = {live_name, ".hexloom-notes.txt", ".hexloom-notes.tmp",
                                   "keep.txt"};
  // The user's own file with a name of ours: without our mark, it stays.
  const std::string users = NewHiddenFileName();
  WriteFile(at(users), "the user's");
  if (attributes) kept.push_back(users);
  const std::string fifo = NewHiddenFileName();
  ASSERT_EQ(::mkfifo(at(fifo).c_str(), 0600), 0);
  const std::string folder = NewHiddenFileName();
  std::filesystem::create_directory(at(folder));
  const std::string link = NewHiddenFileName();
  std::filesystem::create_symlink("keep.txt", at(link));
  kept.insert(kept.end(), {fifo, folder, link});
  if (::geteuid() == 0) {
    std::string others;
    CreateHiddenFile(directory, 0600, others);
    ASSERT_EQ(::chown(at(others).c_str(), 65534, 65534), 0);
    kept.push_back(others);
  }
  for (const char* name : {".hexloom-notes.txt", ".hexloom-notes.tmp", "keep.txt"}) {
    WriteFile(at(name), "kept");
  }

  SweepAbandonedHiddenFiles(directory);
  ::close(directory);

  std::sort(kept.begin(), kept.end());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
}

TEST(HiddenFilesTest, TheSweepRemovesOnlyWhatNoLiveConversionHolds) {
  TempDir d;
  {
    // Only where this file system keeps user attributes can a mark tell.
    WriteFile(d / "probe", "");
    const bool attributes = ::setxattr((d / "probe").c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(d / "probe");
    SCOPED_TRACE(attributes ? "with attributes" : "without attributes");
    ExpectTheSweepTakesOnlyOurs(d.path(), attributes);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a ramfs (no user attributes)";
  std::filesystem::create_directory(d / "ram");
  if (::mount("ramfs", (d / "ram").c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a ramfs here";
  }
  SCOPED_TRACE("ramfs");
  ExpectTheSweepTakesOnlyOurs(d / "ram", false);
  ::umount((d / "ram").c_str());
}

TEST(HiddenFilesTest, ACreatedFileIsLockedByItsMaker) {
  TempDir d;
  const int directory = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string name;
  const Descriptor file = CreateHiddenFile(directory, 0600, name);
  ::close(directory);
  const int other = ::open((d / name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
}  // namespace hexloom
