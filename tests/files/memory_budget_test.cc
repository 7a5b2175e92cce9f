// SPDX-License-Identifier: MIT
#include "files/memory_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::TempDir;

// Makes the missing parent folders first, because an ofstream creates the file but not the
// directories above it.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

constexpr std::uint64_t kMiB = 1 << 20;

// The least room of all that limit the process: the machine's, and each
// memory cgroup's up its hierarchy, whichever version, counting file cache
// it could drop as free. Made-up figures below a fake root.
TEST(MemoryBudgetTest, TakesTheTightestLimitOfTheMachineAndEveryCgroup) {
  struct Case {
    std::string what;
    std::string cgroup;     // /proc/self/cgroup
    std::string mountinfo;  // /proc/self/mountinfo
    std::string files;      // "path=value;..." below the root
    std::uint64_t expected;
  };
  // The two figures differ, so taking MemTotal by mistake would fail the first case, which expects
  // 4194304 kB, or 4096 MiB.
  const std::string meminfo = "MemTotal: 8000000 kB\nMemAvailable: 4194304 kB\n";  // 4 GiB
  // The group's path is appended to the mount point given here: "/job/step" is looked for in
  // sys/fs/cgroup/memory/job/step below the fake root.
  const std::string v1_mount =
      "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string v2_mount = "41 31 0:38 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
  // Room is the limit minus usage, with inactive file cache added back. The first v1 case gives
  // 300 - 100 + 50 = 250 MiB, its parent's huge limit not binding; the second 200 - 195 = 5 MiB
  // from the parent; v2 gives 1024 - 512 + 100 = 612 MiB, "max" setting no limit. Usage above the
  // limit must give 0, not wrap around as unsigned arithmetic would.
  const std::vector<Case> cases = {
      {"no cgroup", "", "", "", 4096 * kMiB},
      {"v1, the group's own limit", "4:memory:/job/step\n", v1_mount,
       "sys/fs/cgroup/memory/job/step/memory.limit_in_bytes=314572800;"
       "sys/fs/cgroup/memory/job/step/memory.usage_in_bytes=104857600;"
       "sys/fs/cgroup/memory/job/step/memory.stat=cache 1\ntotal_inactive_file 52428800\n;"
       "sys/fs/cgroup/memory/job/memory.limit_in_bytes=9223372036854771712",
       250 * kMiB},
      {"v1, a parent's tighter limit", "4:memory:/job/step\n", v1_mount,
       "sys/fs/cgroup/memory/job/step/memory.limit_in_bytes=9223372036854771712;"
       "sys/fs/cgroup/memory/job/memory.limit_in_bytes=209715200;"
       "sys/fs/cgroup/memory/job/memory.usage_in_bytes=204472320",
       5 * kMiB},
      {"v2", "0::/user.slice/app\n", v2_mount,
       "sys/fs/cgroup/user.slice/app/memory.max=max;"
       "sys/fs/cgroup/user.slice/memory.max=1073741824;"
       "sys/fs/cgroup/user.slice/memory.current=536870912;"
       "sys/fs/cgroup/user.slice/memory.stat=anon 1\ninactive_file 104857600\n",
       612 * kMiB},
      {"over its limit", "0::/full\n", v2_mount,
       "sys/fs/cgroup/full/memory.max=1000;sys/fs/cgroup/full/memory.current=2000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case keeps one case's cgroup files from limiting the next.
    TempDir root;
    Write(root / "proc/meminfo", meminfo);
    Write(root / "proc/self/cgroup", c.cgroup);
    Write(root / "proc/self/mountinfo", c.mountinfo);
    std::string files = c.files;
    // Entries are split at ';' because the values themselves hold spaces and newlines; the last
    // entry needs no separator and runs to the end.
    while (!files.empty()) {
      const std::size_t end = files.find(';') == std::string::npos ? files.size() : files.find(';');
      const std::string entry = files.substr(0, end);
      const std::size_t equals = entry.find('=');
      Write(root / entry.substr(0, equals), entry.substr(equals + 1));
      files.erase(0, end == files.size() ? end : end + 1);
    }
    // An empty optional never equals a number, so a figure that could not be found fails the case
    // too, even where 0 is expected.
    EXPECT_EQ(AvailableMemory(root.path()), c.expected);
  }
}

// Without a fake root the figures are the running machine's own, so no exact value can be
// expected.
TEST(MemoryBudgetTest, ThisMachineHasSomeRoomAndNotAll) {
  const std::optional<std::uint64_t> available = AvailableMemory();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0u);
  EXPECT_THROW(ExpectMemory(*available + 1), std::system_error);
  EXPECT_NO_THROW(ExpectMemory(1));
}

}  // namespace
}  // namespace hexloom
