// SPDX-License-Identifier: MIT
// The size limit for real: the largest source whose dump still fits a signed
// 32-bit size. Needs about 1 GiB of memory and 3 GiB of disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "conversion/conv_bin_to_text.h"
#include "tests/support/test_files.h"
#include "tools/headless_window.h"

namespace hexloom {
namespace {

using testing::TempDir;

std::string ReadAt(const std::string& path, std::int64_t offset, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

TEST(LargeConversionTest, TheLargestSourceThatFitsConvertsCompletely) {
  constexpr std::int64_t kLargest = 715827882;  // 3 * n + 1 == INT32_MAX in mode 0
  TempDir dir;
  const std::string source = dir / "edge.img";
  {
    // Sparse, with known bytes at both ends.
    std::ofstream out(source, std::ios::binary);
    for (int v = 0; v < 16; ++v) out.put(static_cast<char>(v));
    out.seekp(kLargest - 16);
    for (int v = 0xF0; v <= 0xFF; ++v) out.put(static_cast<char>(v));
  }
  HeadlessWindow window({.directory = dir.path(), .selected = {"edge.img"}, .option = 0});
  ConvBinToText(window);

  ASSERT_TRUE(window.messages.empty()) << window.messages[0].prompt;
  EXPECT_EQ(window.status(), "終了");
  const std::string dump = dir / "edge.bin";
  struct stat info {};
  ASSERT_EQ(::stat(dump.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, INT32_MAX);
  EXPECT_EQ(ReadAt(dump, 0, 51), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 ");
  EXPECT_EQ(ReadAt(dump, INT32_MAX - 50, 50),
            " F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\r\n");
  EXPECT_EQ(ReadAt(dump, 1500000000, 6), "00 00 ");
}

}  // namespace
}  // namespace hexloom
