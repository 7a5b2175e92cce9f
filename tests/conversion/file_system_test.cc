#include "conversion/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "conversion/byte_buffer.h"
#include "tests/test_files.h"

namespace hexloom {
namespace {

using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The new content is every appended piece in order. Given-back pieces hand
// back whole pages only: bytes of the buffer outside them are left alone.
TEST(FileSystemTest, AReplacementWritesEveryPieceAndGivesBackOnlyWhatItWrote) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, 3 * kMiB, 21 * kMiB + 5}) {
    for (const WrittenBytes written : {WrittenBytes::kKeep, WrittenBytes::kGiveBack}) {
      SCOPED_TRACE(std::to_string(size) + (written == WrittenBytes::kKeep ? " kept" : " given"));
      TempDir d;
      WriteFile(d / "out.bin", "old");
      const std::size_t head = 100;
      const std::size_t tail = 7;
      const auto bytes = RandomBytes(head + size + tail, static_cast<std::uint32_t>(size));
      ByteBuffer buffer(bytes.size());
      std::memcpy(buffer.bytes().data(), bytes.data(), bytes.size());
      const std::span<std::uint8_t> text = buffer.bytes().subspan(head, size);

      const auto replacement = RealFileSystem().OpenDestination(d / "out.bin")->BeginReplacement();
      const std::size_t cut = size / 3;
      replacement->Append(text.first(cut), written);
      replacement->Append(text.subspan(cut), written);
      EXPECT_EQ(ReadFile(d / "out.bin"), "old");
      replacement->Commit();

      EXPECT_EQ(ReadFile(d / "out.bin"), std::string(bytes.begin() + head, bytes.end() - tail));
      EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
      EXPECT_EQ(std::memcmp(buffer.bytes().data(), bytes.data(), head), 0);
      EXPECT_EQ(std::memcmp(buffer.bytes().data() + head + size, bytes.data() + head + size, tail),
                0);
      if (written == WrittenBytes::kKeep) {
        EXPECT_EQ(std::memcmp(text.data(), bytes.data() + head, size), 0);
      }
    }
  }
}

// Dropped before Commit, with or without text written, a replacement leaves
// the old file as it was and nothing of its own behind; committed, it leaves
// the new text and nothing else. An unnamed temporary file is never seen in
// the directory; a named one only until the end.
TEST(FileSystemTest, AReplacementLeavesNoTemporaryBehind) {
  for (const bool unnamed : {true, false}) {
    FileSystem files(unnamed);
    for (const bool old_file : {false, true}) {
      for (const bool commit : {false, true}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") +
                     (old_file ? " old file" : " no old file") + (commit ? " commit" : " drop"));
        TempDir d;
        if (old_file) WriteFile(d / "out.bin", "old");
        const std::vector<std::uint8_t> text(100, 'x');
        {
          const auto replacement = files.OpenDestination(d / "out.bin")->BeginReplacement();
          replacement->Append(text, WrittenBytes::kKeep);
          EXPECT_EQ(d.Names().size(), (old_file ? 1u : 0u) + (unnamed ? 0u : 1u));
          if (commit) replacement->Commit();
        }
        if (commit) {
          EXPECT_EQ(ReadFile(d / "out.bin"), std::string(100, 'x'));
          EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
        } else if (old_file) {
          EXPECT_EQ(ReadFile(d / "out.bin"), "old");
          EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
        } else {
          EXPECT_TRUE(d.Names().empty());
        }
      }
    }
  }
}

// Whatever takes the destination's name between the check and the commit
// is not replaced unasked: a new name taken meanwhile, or an ordinary file
// swapped for a FIFO.
TEST(FileSystemTest, ACommitDoesNotReplaceWhatTookTheNameSinceTheCheck) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    FileSystem files(unnamed);
    const std::vector<std::uint8_t> text(10, 'x');
    {
      TempDir d;
      const auto replacement = files.OpenDestination(d / "out.bin")->BeginReplacement();
      replacement->Append(text, WrittenBytes::kKeep);
      WriteFile(d / "out.bin", "someone else's");
      EXPECT_THROW(replacement->Commit(), std::system_error);
      EXPECT_EQ(ReadFile(d / "out.bin"), "someone else's");
    }
    {
      TempDir d;
      WriteFile(d / "out.bin", "old");
      {
        const auto replacement = files.OpenDestination(d / "out.bin")->BeginReplacement();
        replacement->Append(text, WrittenBytes::kKeep);
        ASSERT_EQ(::unlink((d / "out.bin").c_str()), 0);
        ASSERT_EQ(::mkfifo((d / "out.bin").c_str(), 0644), 0);
        EXPECT_THROW(replacement->Commit(), std::system_error);
      }
      struct stat info {};
      ASSERT_EQ(::lstat((d / "out.bin").c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
    }
  }
}

// Pages of `path` in the file cache, or -1 when that cannot be told.
long CachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  long count = -1;
  if (::mincore(map, size, resident.data()) == 0) {
    count = 0;
    for (unsigned char r : resident) count += r & 1;
  }
  ::munmap(map, size);
  return count;
}

TEST(FileSystemTest, DropCacheFreesTheCachedContentAndLeavesTheFile) {
  TempDir d;
  const auto bytes = RandomBytes(4 * kMiB, 5);
  WriteFile(d / "old.bin", bytes);
  ASSERT_EQ(ReadFile(d / "old.bin").size(), bytes.size());  // now cached
  {
    // Only pages already on disk can be dropped.
    const int fd = ::open((d / "old.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::close(fd);
  }
  struct statfs fs {};
  ASSERT_EQ(::statfs(d.path().c_str(), &fs), 0);
  if (fs.f_type == 0x01021994) GTEST_SKIP() << "tmpfs keeps its pages: nothing to observe";
  const long before = CachedPages(d / "old.bin");
  if (before <= 0) GTEST_SKIP() << "the file cache cannot be observed here (mincore)";

  RealFileSystem().OpenDestination(d / "old.bin")->DropCache();

  EXPECT_LT(CachedPages(d / "old.bin"), before);
  EXPECT_EQ(ReadFile(d / "old.bin"), std::string(bytes.begin(), bytes.end()));
}

// A hidden file left by a killed conversion (its process is gone) is
// removed when the next conversion into that directory starts; those of a
// live process, and anything else, stay.
TEST(FileSystemTest, AKilledConversionsHiddenFileIsRemovedByTheNext) {
  TempDir d;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // now a process that is gone
  const std::string dead = ".hexloom-" + std::to_string(child) + "-1-2-3.tmp";
  const std::string live = ".hexloom-" + std::to_string(::getppid()) + "-1-2-3.tmp";
  const std::vector<std::string> kept = {live, ".hexloom-notes.tmp", "keep.txt"};
  WriteFile(d / dead, "left behind");
  for (const std::string& name : kept) WriteFile(d / name, "kept");
  RealFileSystem().OpenDestination(d / "out.bin");
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(d.Names(), expected);
}

TEST(FileSystemTest, DropCacheOfANewDestinationDoesNothing) {
  TempDir d;
  RealFileSystem().OpenDestination(d / "missing.bin")->DropCache();
  EXPECT_TRUE(d.Names().empty());
}

}  // namespace
}  // namespace hexloom
