// SPDX-License-Identifier: MIT
// Sizes past 32 bits for real: sparse sources (no disk to read) whose text
// crosses 2^31 and 2^32 bytes and whose length passes 4 GiB, converted whole
// and their text checked at the seams. Needs up to 14 GB of disk, and skips
// without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion/conv_bin_to_text.h"
#include "core/dump_encoder.h"
#include "files/io_sizes.h"
#include "tests/support/test_files.h"
#include "tools/headless_window.h"

namespace hexloom {
namespace {

using testing::TempDir;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// Known bytes at each seam, zero elsewhere.
constexpr std::int64_t kSeamBytes = 40;

std::uint8_t SeamByte(std::int64_t offset) { return static_cast<std::uint8_t>(offset * 37 + 11); }

std::string ReadAt(int file, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const ssize_t got = ::pread(file, bytes.data(), count, offset);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

// The text of source bytes [from, to) of a source of `len` bytes whose
// bytes are `byte_at`, written out pair by pair.
template <typename ByteAt>
std::string TextOf(std::int64_t from, std::int64_t to, std::int64_t len, std::int64_t width,
                   ByteAt byte_at) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::int64_t i = from; i < to; ++i) {
    const std::uint8_t b = byte_at(i);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
    text += (width != 0 && (i + 1) % width == 0) || i + 1 == len ? "\r\n" : " ";
  }
  return text;
}

std::int64_t TextOffset(std::int64_t i, std::int64_t width) {
  return 3 * i + (width == 0 ? 0 : i / width);
}

struct Case {
  const char* what;
  std::int64_t length;
  int option;
};

class LargeConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(LargeConversionTest, ConvertsWholeWithItsTextRightAtTheSeams) {
  const Case c = GetParam();
  const BreakMode mode = kLineLayouts[static_cast<std::size_t>(c.option)].mode;
  const std::int64_t width = LineWidth(mode);
  const std::int64_t text_size = DumpSize(c.length, mode);
  TempDir dir;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
  const auto room = static_cast<std::int64_t>(disk.f_bavail * disk.f_frsize);
  if (room < text_size + 2 * kGiB) {
    GTEST_SKIP() << "the text of " << c.length << " bytes needs " << text_size
                 << " bytes of disk and 2 GiB to spare; " << room << " are free";
  }

  // The seams: both ends, 2^31 and 2^32 of source and of text, and the
  // parts the conversion works in.
  const std::int64_t part = static_cast<std::int64_t>(kPartSteps) * kProgressStep;
  std::vector<std::int64_t> seams = {0, c.length - kSeamBytes, part - kSeamBytes / 2,
                                     3 * part - kSeamBytes / 2};
  for (const std::int64_t edge : {std::int64_t{1} << 31, std::int64_t{1} << 32}) {
    seams.push_back(edge - kSeamBytes / 2);
    seams.push_back(edge / 3 - kSeamBytes / 2);  // about where the text crosses it
  }
  std::erase_if(seams, [&](std::int64_t at) { return at < 0 || at + kSeamBytes > c.length; });
  const auto byte_at = [&](std::int64_t i) -> std::uint8_t {
    for (const std::int64_t at : seams) {
      if (i >= at && i < at + kSeamBytes) return SeamByte(i);
    }
    return 0;
  };
  const std::string source = dir / "big.img";
  {
    const int file = ::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, c.length), 0);
    for (const std::int64_t at : seams) {
      std::string bytes;
      for (std::int64_t i = at; i < at + kSeamBytes; ++i) bytes += static_cast<char>(byte_at(i));
      ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), at), kSeamBytes);
    }
    ::close(file);
  }
  HeadlessWindow window({.directory = dir.path(), .selected = {"big.img"}, .option = c.option});
  ConvBinToText(window);
  ::unlink(source.c_str());

  ASSERT_TRUE(window.messages.empty()) << window.messages[0].prompt;
  EXPECT_EQ(window.status(), "終了");
  ASSERT_GE(window.statuses.size(), 2u);
  EXPECT_EQ(window.statuses[window.statuses.size() - 2],
            std::to_string(c.length) + " / " + std::to_string(c.length));
  const std::string dump = dir / "big.bin";
  struct stat info {};
  ASSERT_EQ(::stat(dump.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, text_size);
  const int text = ::open(dump.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(text, 0);
  for (const std::int64_t at : seams) {
    // A few zero bytes either side of the seam's bytes too.
    const std::int64_t from = std::max<std::int64_t>(at - 3, 0);
    const std::int64_t to = std::min(at + kSeamBytes + 3, c.length);
    const std::int64_t offset = TextOffset(from, width);
    const std::string expected = TextOf(from, to, c.length, width, byte_at);
    EXPECT_EQ(ReadAt(text, offset, expected.size()), expected) << "at source byte " << at;
  }
  ::close(text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeConversionTest,
    ::testing::Values(Case{"TextOfInt32Max", 715827882, 0},          // the old limit, exactly
                      Case{"TextPast2To31", 715827883, 0},           // one byte past it
                      Case{"SourcePast4GiB", (kGiB << 2) + 17, 1}),  // text past 12 GiB
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace hexloom
