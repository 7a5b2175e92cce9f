// SPDX-License-Identifier: MIT
#include "files/listed_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::TempDir;
using testing::WriteFile;
using Names = std::vector<std::string>;

// Both lists come back in byte order: "A.txt" sorts before "b.txt" because capitals precede lower
// case, and the Japanese name comes last because its UTF-8 lead byte is above 'z'.
TEST(ListedFilesTest, ListsOrdinaryVisibleFilesAndDirectoriesByName) {
  TempDir dir;
  for (const char* name : {"b.txt", "A.txt", "c", "データ.bin", ".hidden", "z z.dat"}) {
    WriteFile(dir / name, "x");
  }
  for (const char* name : {"sub", "Alpha", ".git"}) std::filesystem::create_directory(dir / name);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // Links count as what they lead to, so this one is expected among the files and the next among
  // the directories, while the dangling one is in neither list.
  std::filesystem::create_symlink(dir / "c", dir / "link-to-file");
  std::filesystem::create_symlink(dir / "sub", dir / "link-to-dir");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");

  const DirectoryListing listing = ListDirectory(dir.path());
  EXPECT_EQ(listing.files, (Names{"A.txt", "b.txt", "c", "link-to-file", "z z.dat", "データ.bin"}));
  EXPECT_EQ(listing.directories, (Names{"Alpha", "link-to-dir", "sub"}));

  for (const std::string& name : listing.files) EXPECT_TRUE(IsListedFile(dir / name)) << name;
  // "sub" is refused here although it was listed above, since it is listed as a directory and not
  // as a file.
  for (const char* name : {".hidden", "pipe", "sub", "dangling", "missing"}) {
    EXPECT_FALSE(IsListedFile(dir / name)) << name;
  }
}

TEST(ListedFilesTest, ADirectoryThatCannotBeReadIsAnError) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  for (const auto& [path, code] : std::vector<std::pair<std::string, int>>{
           {dir / "missing", ENOENT}, {dir / "file", ENOTDIR}}) {
    try {
      ListDirectory(path);
      // Reached only when nothing was thrown; being non-fatal, it still lets the other path be
      // tried.
      ADD_FAILURE() << path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), code) << path;
    }
  }
}

}  // namespace
}  // namespace hexloom
