// SPDX-License-Identifier: MIT
#include "conversion/hidden_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Checks the hidden temporary files that conversions work in: their names, the lock their maker
// holds, and the sweep that clears abandoned ones. The tests on real files open a TempDir and pass
// its descriptor on. The Descriptor from CreateHiddenFile has to stay in scope for as long as its
// file should count as live.
TEST(HiddenFilesTest, NamesAreOursAndFresh) {
  const std::string name = NewHiddenFileName();
  EXPECT_TRUE(IsHiddenFileName(name));
  EXPECT_NE(NewHiddenFileName(), name);
  for (const char* other : {".hexloom-.tmp", ".hexloom-notes", "hexloom-1.tmp", "a.tmp", ""}) {
    EXPECT_FALSE(IsHiddenFileName(other)) << other;
  }
}

// The sweep removes a hidden file of ours that no conversion holds, and
// leaves one a live conversion holds (its lock, whatever process or
// namespace it is in), and anything that is not an ordinary file of the
// user's own.
TEST(HiddenFilesTest, TheSweepRemovesOnlyWhatNoLiveConversionHolds) {
  TempDir d;
  const int directory = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  std::string live_name;
  const Descriptor live = CreateHiddenFile(directory, 0600, live_name);
  // No one opens or locks this file, which is all that sets it apart from live_name.
  const std::string abandoned = NewHiddenFileName();
  WriteFile(d / abandoned, "left by a killed conversion");
  std::vector<std::string> kept = {live_name, ".hexloom-notes.txt", "keep.txt"};
  const std::string fifo = NewHiddenFileName();
  ASSERT_EQ(::mkfifo((d / fifo).c_str(), 0600), 0);
  const std::string folder = NewHiddenFileName();
  std::filesystem::create_directory(d / folder);
  const std::string link = NewHiddenFileName();
  std::filesystem::create_symlink("keep.txt", d / link);
  kept.insert(kept.end(), {fifo, folder, link});
  // Giving a file to another user takes root, so this case is added only then.
  if (::geteuid() == 0) {
    const std::string others = NewHiddenFileName();
    WriteFile(d / others, "another user's");
    ASSERT_EQ(::chown((d / others).c_str(), 65534, 65534), 0);
    kept.push_back(others);
  }
  for (const std::string& name : {std::string(".hexloom-notes.txt"), std::string("keep.txt")}) {
    WriteFile(d / name, "kept");
  }

  SweepAbandonedHiddenFiles(directory);
  ::close(directory);

  // The names were listed by kind, so they are sorted before the comparison. The abandoned name
  // was never added, so the equality also proves its removal.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(d.Names(), kept);
}

TEST(HiddenFilesTest, ACreatedFileIsLockedByItsMaker) {
  TempDir d;
  const int directory = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string name;
  const Descriptor file = CreateHiddenFile(directory, 0600, name);
  ::close(directory);
  const int other = ::open((d / name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock lock belongs to one opening of a file, so this second opening competes with the first
  // even inside one process. LOCK_NB makes the call fail instead of waiting.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
}  // namespace hexloom
