// SPDX-License-Identifier: MIT
#include "files/replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "files/byte_buffer.h"
#include "files/destination_checks.h"
#include "files/error_report.h"
#include "files/hidden_files.h"
#include "tests/support/loop_mount.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::LoopMount;
using testing::RandomBytes;
using testing::ReadFile;
using testing::SystemCallFaults;
using testing::TempDir;
using testing::WriteFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::unique_ptr<Replacement> Begin(const std::string& path) {
  const ResolvedPath destination = ResolvePath(path);
  ExpectReplaceable(destination);
  // A source everyone may read.
  const Descriptor source(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Descriptor folder(::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return std::make_unique<Replacement>(destination, OpenedSource{source.get(), folder.get()});
}

bool Always() { return true; }

// The new content is every appended piece in order. Given-back pieces hand
// back whole pages only: bytes of the buffer outside them are left alone.
TEST(ReplacementTest, WritesEveryPieceAndGivesBackOnlyWhatItWrote) {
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

      const auto replacement = Begin(d / "out.bin");
      const std::size_t cut = size / 3;
      replacement->Append(text.first(cut), written);
      replacement->Append(text.subspan(cut), written);
      EXPECT_EQ(ReadFile(d / "out.bin"), "old");
      EXPECT_TRUE(replacement->Commit(Always));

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

// Dropped before Commit, refused its name at the commit, or committed: the
// old file stays as it was (or the new text takes its place), and nothing
// of the replacement's own is left behind. An unnamed text is never seen in
// the directory; a named one only until the end.
TEST(ReplacementTest, LeavesNothingOfItsOwnBehind) {
  enum class End { kDrop, kRefuse, kCommit };
  for (const bool unnamed : {true, false}) {
    for (const bool old_file : {false, true}) {
      for (const End end : {End::kDrop, End::kRefuse, End::kCommit}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") +
                     (old_file ? " old file " : " no old file ") +
                     std::to_string(static_cast<int>(end)));
        SystemCallFaults faults;
        if (!unnamed) faults.Fail(sys::Call::kOpenUnnamed, EOPNOTSUPP, SystemCallFaults::kEvery);
        TempDir d;
        if (old_file) WriteFile(d / "out.bin", "old");
        const std::vector<std::uint8_t> text(100, 'x');
        {
          const auto replacement = Begin(d / "out.bin");
          replacement->Append(text, WrittenBytes::kKeep);
          EXPECT_EQ(d.Names().size(), (old_file ? 1u : 0u) + (unnamed ? 0u : 1u));
          if (end == End::kRefuse) {
            EXPECT_FALSE(replacement->Commit([] { return false; }));
          } else if (end == End::kCommit) {
            EXPECT_TRUE(replacement->Commit(Always));
          }
        }
        if (end == End::kCommit) {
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
TEST(ReplacementTest, DoesNotReplaceWhatTookTheNameSinceTheCheck) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SystemCallFaults faults;
    if (!unnamed) faults.Fail(sys::Call::kOpenUnnamed, EOPNOTSUPP, SystemCallFaults::kEvery);
    const std::vector<std::uint8_t> text(10, 'x');
    {
      TempDir d;
      const auto replacement = Begin(d / "out.bin");
      replacement->Append(text, WrittenBytes::kKeep);
      WriteFile(d / "out.bin", "someone else's");
      EXPECT_THROW(replacement->Commit(Always), std::system_error);
      EXPECT_EQ(ReadFile(d / "out.bin"), "someone else's");
      EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
    }
    {
      TempDir d;
      WriteFile(d / "out.bin", "old");
      {
        const auto replacement = Begin(d / "out.bin");
        replacement->Append(text, WrittenBytes::kKeep);
        ASSERT_EQ(::unlink((d / "out.bin").c_str()), 0);
        ASSERT_EQ(::mkfifo((d / "out.bin").c_str(), 0644), 0);
        EXPECT_THROW(replacement->Commit(Always), std::system_error);
      }
      struct stat info {};
      ASSERT_EQ(::lstat((d / "out.bin").c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      EXPECT_EQ(d.Names(), std::vector<std::string>{"out.bin"});
    }
  }
}

// A kill at any step of the commit leaves the name with its old or its
// whole new text, and at most a hidden file that the next sweep removes:
// the new text before it takes the name, or the old one swapped out by it.
// A second name of the old dump keeps its text and gets no mark of ours,
// also one the user gave it that looks like ours; such an old dump is not
// claimed, so a kill right after the exchange may leave it under the hidden
// name as well, which the sweep keeps.
TEST(ReplacementTest, AKillDuringTheCommitLeavesNothingTheSweepKeeps) {
  struct Point {
    sys::Call call;
    int nth;
  };
  const std::vector<Point> points = {{sys::Call::kSyncData, 1}, {sys::Call::kLink, 1},
                                     {sys::Call::kRename, 1},   {sys::Call::kRename, 2},
                                     {sys::Call::kUnlink, 1},   {sys::Call::kSyncDirectory, 1}};
  const std::string text(100, 'x');
  for (const std::string second : {"", "keep.bin", ".hexloom-0123456789abcdef.tmp"}) {
    for (const bool unnamed : {true, false}) {
      for (const Point& point : points) {
        SCOPED_TRACE(second + (unnamed ? " unnamed, " : " named, ") +
                     std::string(sys::CallName(point.call)) + " " + std::to_string(point.nth));
        TempDir d;
        WriteFile(d / "out.bin", "old");
        std::vector<std::string> names = {"out.bin"};
        if (!second.empty()) {
          ASSERT_EQ(::link((d / "out.bin").c_str(), (d / second).c_str()), 0);
          names.push_back(second);
          std::sort(names.begin(), names.end());
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          SystemCallFaults faults;
          if (!unnamed) faults.Fail(sys::Call::kOpenUnnamed, EOPNOTSUPP, SystemCallFaults::kEvery);
          faults.Before(point.call, point.nth, [] { ::raise(SIGKILL); });
          const auto replacement = Begin(d / "out.bin");
          replacement->Append(
              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
              WrittenBytes::kKeep);
          replacement->Commit(Always);
          ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Some steps are not taken by every kind of new text.
        EXPECT_TRUE(WIFEXITED(status) || WTERMSIG(status) == SIGKILL) << status;
        const std::string now = ReadFile(d / "out.bin");
        EXPECT_TRUE(now == "old" || now == text) << now;
        const Descriptor directory(::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        SweepAbandonedHiddenFiles(directory.get());
        std::vector<std::string> left;
        const std::vector<std::string> there = d.Names();
        std::set_difference(there.begin(), there.end(), names.begin(), names.end(),
                            std::back_inserter(left));
        EXPECT_TRUE(std::includes(there.begin(), there.end(), names.begin(), names.end()));
        EXPECT_LE(left.size(), second.empty() ? 0u : 1u);
        for (const std::string& name : left) EXPECT_EQ(ReadFile(d / name), "old") << name;
        EXPECT_EQ(ReadFile(d / "out.bin"), now);
        if (second.empty()) continue;
        EXPECT_EQ(ReadFile(d / second), "old");
        char mark = 0;
        EXPECT_LT(::getxattr((d / second).c_str(), "user.hexloom.hidden", &mark, sizeof mark), 0);
      }
    }
  }
}

// A power cut before the new name is on disk is never reported as done,
// whatever the file system answers the directory's flush with afterwards.
TEST(ReplacementTest, APowerCutBeforeTheFolderFlushIsNotConfirmed) {
  for (const char* type : {"ext4", "xfs"}) {
    SCOPED_TRACE(type);
    std::string why;
    const auto disk = LoopMount::Make(type, why);
    if (disk == nullptr) GTEST_SKIP() << why;
    const std::string dump = disk->path() + "/out.bin";
    WriteFile(dump, "old");
    ::sync();
    const std::vector<std::uint8_t> text(100, 'x');
    {
      SystemCallFaults faults;
      faults.Before(sys::Call::kSyncDirectory, 1, [&] { disk->CutPower(); });
      const auto replacement = Begin(dump);
      replacement->Append(text, WrittenBytes::kKeep);
      EXPECT_THROW(replacement->Commit(Always), NotConfirmedError);
    }
    ASSERT_TRUE(disk->Remount());
    const std::string now = ReadFile(dump);
    EXPECT_TRUE(now == "old" || now == std::string(100, 'x')) << now;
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

TEST(DestinationTest, DropCacheFreesTheCachedContentAndLeavesTheFile) {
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

  DropCachedPages(ResolvePath(d / "old.bin"));

  EXPECT_LT(CachedPages(d / "old.bin"), before);
  EXPECT_EQ(ReadFile(d / "old.bin"), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace hexloom
