// SPDX-License-Identifier: MIT
#include "core/dump_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/digit_tables.h"
#include "core/path_names.h"
#include "tests/support/dump_reference.h"
#include "tests/support/test_files.h"

namespace hexloom {
namespace {

using testing::RandomBytes;
using testing::ReferenceDump;

// Checks the encoder that turns bytes into lines of hexadecimal pairs, using written-out examples,
// sizes worked out by hand and a separate reference encoder. Many tests go through Encode, which
// makes a buffer of the size DumpSize gives, places the source and runs EncodeDump with the chosen
// kernel. Repeating this for the available kernels and line layouts holds them all to the same
// bytes. The standard tables are built on first use and then shared, read-only.
const DigitTables& StandardTables() {
  static const DigitTables tables = MakeDigitTables();
  return tables;
}

// The mode of `layout` as the reference takes it.
int ModeIndex(const LineLayout& layout) { return static_cast<int>(layout.mode); }

// Where the source lies when it is encoded: in a buffer of its own, or in
// the tail of the dump, as the conversion encodes in place.
enum class Placing { kSeparate, kInPlace };

// The buffer has exactly the size DumpSize gives, because EncodeDump refuses any other. It comes
// back whole even when the hook stops the run, so a test that stops early reads the outcome and
// not the text.
std::string Encode(const std::vector<std::uint8_t>& bytes, int mode, DumpKernel kernel,
                   const DigitTable& high, const DigitTable& low,
                   const ProgressHook& hook = nullptr, EncodeOutcome* outcome = nullptr,
                   Placing placing = Placing::kSeparate) {
  const auto break_mode = static_cast<BreakMode>(mode);
  std::string text(
      static_cast<std::size_t>(DumpSize(static_cast<std::int64_t>(bytes.size()), break_mode)),
      '\0');
  const std::span<std::uint8_t> dump{reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
  std::span<const std::uint8_t> source = bytes;
  if (placing == Placing::kInPlace) {
    // Three bytes without line breaks make a dump of 10, so in place they lie at 7 to 9. The last
    // one, at 9, has its text at 6 to 9, so a byte has to be read before its own text covers it.
    const std::span<std::uint8_t> tail = dump.last(bytes.size());
    std::copy(bytes.begin(), bytes.end(), tail.begin());
    source = tail;
  }
  const EncodeOutcome result = EncodeDump(source, break_mode, high, low, dump, hook, kernel);
  if (outcome != nullptr) *outcome = result;
  return text;
}

// The short form for tests that need only the text: standard tables, no hook, and the scalar
// kernel unless another is given.
std::string Encode(const std::vector<std::uint8_t>& bytes, int mode,
                   DumpKernel kernel = DumpKernel::kScalar, Placing placing = Placing::kSeparate) {
  return Encode(bytes, mode, kernel, StandardTables().high, StandardTables().low, nullptr, nullptr,
                placing);
}

// Counts up from 0, so a wrong or misplaced pair shows in the text; past 256 bytes the values
// start again.
std::vector<std::uint8_t> Iota(int count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
  return bytes;
}

TEST(DigitTablesTest, HoldTheCapitalDigitsOfEachNibble) {
  const DigitTables& t = StandardTables();
  EXPECT_EQ(t.high[0x00], '0');
  EXPECT_EQ(t.low[0x00], '0');
  EXPECT_EQ(t.high[0xAB], 'A');
  EXPECT_EQ(t.low[0xAB], 'B');
  EXPECT_EQ(t.high[0x9F], '9');
  EXPECT_EQ(t.low[0x9F], 'F');
  // Every digit, in capitals: the high ones down a column, the low ones
  // along a row. The encoder's tests check every entry through the text.
  std::string column;
  std::string row;
  for (std::size_t k = 0; k < 16; ++k) {
    // With k at 10 the index is 0xA5, whose high digit is A; the row below reads 0x7A for its low
    // digit A.
    column += static_cast<char>(t.high[k * 16 + 5]);
    row += static_cast<char>(t.low[0x70 + k]);
  }
  EXPECT_EQ(column, "0123456789ABCDEF");
  EXPECT_EQ(row, "0123456789ABCDEF");
}

struct Example {
  std::vector<std::uint8_t> bytes;
  // The number of a BreakMode: 0 keeps everything on one line, 1 breaks after 10 bytes and 2 after
  // 16.
  int mode;
  std::string text;
};

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += piece;
  return text;
}

TEST(EncodeDumpTest, WritesTheDefinedText) {
  const std::string line10 = "00 01 02 03 04 05 06 07 08 09\r\n";
  const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n";
  // The last pair of a line is followed by CRLF in place of a space, and so is the last pair of
  // the text. A source that ends exactly with a line gets no second break: 10 bytes in mode 1 give
  // one line, and the 11th starts another.
  const std::vector<Example> examples = {
      {{0, 171, 255}, 0, "00 AB FF\r\n"},
      {{0, 171, 255}, 1, "00 AB FF\r\n"},
      {{0, 171, 255}, 2, "00 AB FF\r\n"},
      {{0}, 0, "00\r\n"},
      {{0}, 1, "00\r\n"},
      {{0}, 2, "00\r\n"},
      {{15, 160}, 2, "0F A0\r\n"},
      {Iota(12), 1, line10 + "0A 0B\r\n"},
      {Iota(10), 1, line10},
      {Iota(11), 1, line10 + "0A\r\n"},
      {Iota(16), 1, line10 + "0A 0B 0C 0D 0E 0F\r\n"},
      {Iota(16), 2, line16},
      {Iota(32), 2, line16 + "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\r\n"},
      {std::vector<std::uint8_t>(100, 0x5A), 0, Repeat("5A ", 99) + "5A\r\n"},
  };
  for (DumpKernel kernel : AvailableDumpKernels()) {
    for (const Example& e : examples) {
      EXPECT_EQ(Encode(e.bytes, e.mode, kernel), e.text)
          << DumpKernelName(kernel) << " mode " << e.mode << " length " << e.bytes.size();
    }
  }
}

// Every kernel against the reference, at every length where a line, a vector
// block, or a progress span starts or ends; from a separate source and in
// place.
TEST(EncodeDumpTest, MatchesTheReferenceAroundEveryBoundary) {
  std::vector<std::size_t> lengths;
  // The short lengths cover all the ways a text can end inside a line of 10 or 16, several lines
  // deep.
  for (std::size_t n = 1; n <= 100; ++n) lengths.push_back(n);
  // These lie on both sides of one and two progress steps of 100000. The lengths 100010 and 100016
  // go one full line past the first step, in lines of 10 and of 16.
  for (std::size_t n :
       {99999u, 100000u, 100001u, 100010u, 100016u, 199999u, 200000u, 250000u, 250003u}) {
    lengths.push_back(n);
  }
  std::uint32_t seed = 1;
  for (std::size_t n : lengths) {
    // Each length gets bytes of its own, and the same ones on every run, so a failure can be
    // repeated.
    const auto bytes = RandomBytes(n, seed++);
    for (const LineLayout& layout : kLineLayouts) {
      const int mode = ModeIndex(layout);
      const std::string expected = ReferenceDump(bytes, mode);
      for (DumpKernel kernel : AvailableDumpKernels()) {
        // An ASSERT ends the test at the first difference, since the same fault would otherwise be
        // reported again for many lengths.
        ASSERT_EQ(Encode(bytes, mode, kernel), expected)
            << DumpKernelName(kernel) << " mode " << mode << " length " << n;
        ASSERT_EQ(Encode(bytes, mode, kernel, Placing::kInPlace), expected)
            << "in place, " << DumpKernelName(kernel) << " mode " << mode << " length " << n;
      }
    }
  }
}

TEST(EncodeDumpTest, UsesTheTablesItIsGiven) {
  // Lower-case tables still split by nibble, so the vector kernels use them.
  DigitTable high{};
  DigitTable low{};
  for (int v = 0; v < 256; ++v) {
    // For 0xAB, which is 171, the division gives 10 and the remainder 11, so the two tables hold
    // 'a' and 'b'.
    high[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>("0123456789abcdef"[v / 16]);
    low[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>("0123456789abcdef"[v % 16]);
  }
  // Tables that do not split by nibble: every byte gets its own pair.
  DigitTable odd_high{};
  DigitTable odd_low{};
  for (int v = 0; v < 256; ++v) {
    // The values 16 and 17 share a high nibble but get 'q' and 'r' here, so a kernel that looked
    // up nibbles alone would write the wrong letter.
    odd_high[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>('a' + v % 26);
    odd_low[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>('A' + (v * 7) % 26);
  }
  const auto bytes = RandomBytes(1000, 99);
  for (DumpKernel kernel : AvailableDumpKernels()) {
    for (const LineLayout& layout : kLineLayouts) {
      const int mode = ModeIndex(layout);
      // Lowering the case of the whole reference changes only the digits A to F, since the rest is
      // decimal digits, spaces and line breaks.
      EXPECT_EQ(Encode(bytes, mode, kernel, high, low), ToLowerAscii(ReferenceDump(bytes, mode)))
          << DumpKernelName(kernel);

      const std::string odd = Encode(bytes, mode, kernel, odd_high, odd_low);
      const auto width = static_cast<std::size_t>(layout.width);
      // Twenty bytes reach past the first line break in both broken layouts.
      for (std::size_t j = 0; j < 20; ++j) {
        // A pair takes three characters, and each full line before it adds one more, because CRLF
        // is one longer than the space it replaces. Byte 12 in lines of 10 starts at 36 + 1 = 37.
        const std::size_t at = 3 * j + (width == 0 ? 0 : j / width);
        EXPECT_EQ(static_cast<std::uint8_t>(odd[at]), odd_high[bytes[j]]) << DumpKernelName(kernel);
        EXPECT_EQ(static_cast<std::uint8_t>(odd[at + 1]), odd_low[bytes[j]])
            << DumpKernelName(kernel);
      }
    }
  }
}

TEST(EncodeDumpTest, ReportsProgressAfterEveryStep) {
  struct Case {
    int length;
    // The bytes done and the full length, as the hook should receive them, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  };
  // A report comes only when a full step is done. The last 50000 of 250000 bytes therefore end
  // without one, while 300000 ends on a step and its last report has both numbers equal.
  const std::vector<Case> cases = {
      {99999, {}},
      {100000, {{100000, 100000}}},
      {250000, {{100000, 250000}, {200000, 250000}}},
      {300000, {{100000, 300000}, {200000, 300000}, {300000, 300000}}},
  };
  for (const Case& c : cases) {
    const auto bytes = RandomBytes(static_cast<std::size_t>(c.length), 7);
    for (const LineLayout& layout : kLineLayouts) {
      const int mode = ModeIndex(layout);
      std::vector<std::pair<std::int64_t, std::int64_t>> calls;
      EncodeOutcome outcome{};
      const std::string text = Encode(
          bytes, mode, AvailableDumpKernels().back(), StandardTables().high, StandardTables().low,
          [&](std::int64_t done, std::int64_t len) {
            calls.emplace_back(done, len);
            return true;
          },
          &outcome);
      EXPECT_EQ(calls, c.calls) << "length " << c.length << " mode " << mode;
      EXPECT_EQ(outcome, EncodeOutcome::kCompleted);
      // The hook must not change the text, even though the encoder stops at each step to call it.
      EXPECT_EQ(text, ReferenceDump(bytes, mode));
    }
  }
}

// At each report before the end, the finished text is final: the hook finds
// it complete, and the encoder never reads or writes it again (the hook
// overwrites it here, as a caller that gives its memory back would).
TEST(EncodeDumpTest, TheFinishedTextIsFinalAtEveryReport) {
  // The first two lengths end on a step, the third leaves a rest after its last report.
  for (const std::size_t n : {std::size_t{200000}, std::size_t{300000}, std::size_t{350003}}) {
    const auto bytes = RandomBytes(n, static_cast<std::uint32_t>(n));
    for (const LineLayout& layout : kLineLayouts) {
      const BreakMode break_mode = layout.mode;
      const int mode = ModeIndex(layout);
      const std::string expected = ReferenceDump(bytes, mode);
      for (DumpKernel kernel : AvailableDumpKernels()) {
        for (const bool in_place : {false, true}) {
          SCOPED_TRACE(std::string(DumpKernelName(kernel)) + (in_place ? " in place" : "") +
                       " mode " + std::to_string(mode) + " length " + std::to_string(n));
          std::vector<std::uint8_t> dump(expected.size());
          std::vector<std::uint8_t> separate = bytes;
          const std::span<std::uint8_t> source =
              in_place ? std::span<std::uint8_t>(dump).last(n) : std::span<std::uint8_t>(separate);
          std::copy(bytes.begin(), bytes.end(), source.begin());
          // The end of the text that earlier reports have already checked and overwritten.
          std::size_t taken = 0;
          EncodeDump(
              source, break_mode, StandardTables().high, StandardTables().low, dump,
              [&](std::int64_t done, std::int64_t len) {
                // The report at the very end is left alone, so the text since the previous one is
                // still there for the comparison after the run.
                if (done == len) return true;
                const auto finished = static_cast<std::size_t>(FinishedTextSize(done, break_mode));
                // New since the last report, and complete.
                EXPECT_TRUE(std::equal(dump.begin() + static_cast<long>(taken),
                                       dump.begin() + static_cast<long>(finished),
                                       expected.begin() + static_cast<long>(taken)))
                    << "at " << done;
                // No character of a dump has this value, so a later write by the encoder into this
                // part would show.
                std::fill(dump.begin() + static_cast<long>(taken),
                          dump.begin() + static_cast<long>(finished), std::uint8_t{0xEE});
                taken = finished;
                return true;
              },
              kernel);
          // Without this the checks below would also pass if the hook had never taken anything.
          ASSERT_GT(taken, 0u);
          EXPECT_TRUE(std::all_of(dump.begin(), dump.begin() + static_cast<long>(taken),
                                  [](std::uint8_t b) { return b == 0xEE; }));
          // What came after the last overwritten part must still be right, which shows that the
          // encoder did not need the text it had given up.
          EXPECT_TRUE(std::equal(dump.begin() + static_cast<long>(taken), dump.end(),
                                 expected.begin() + static_cast<long>(taken)));
        }
      }
    }
  }
}

TEST(EncodeDumpTest, StopsWhenTheHookSaysSo) {
  const auto bytes = RandomBytes(350000, 3);
  for (DumpKernel kernel : AvailableDumpKernels()) {
    int calls = 0;
    EncodeOutcome outcome{};
    Encode(
        bytes, 2, kernel, StandardTables().high, StandardTables().low,
        [&](std::int64_t done, std::int64_t) {
          ++calls;
          // True at 100000 and false at 200000, so the run ends after two calls and the report at
          // 300000 never comes.
          return done < 200000;
        },
        &outcome);
    EXPECT_EQ(outcome, EncodeOutcome::kStopped) << DumpKernelName(kernel);
    EXPECT_EQ(calls, 2) << DumpKernelName(kernel);
  }
  // A stop at the very last byte still counts as stopped.
  EncodeOutcome outcome{};
  Encode(
      RandomBytes(100000, 4), 0, DumpKernel::kScalar, StandardTables().high, StandardTables().low,
      [](std::int64_t, std::int64_t) { return false; }, &outcome);
  EXPECT_EQ(outcome, EncodeOutcome::kStopped);
}

TEST(DumpSizeTest, CountsThreeBytesPerPairAndTwoMorePerLine) {
  struct Case {
    std::int32_t len;
    BreakMode mode;
    // Three for each byte and one more for each line begun, as a line's last space becomes CRLF:
    // 17 bytes in lines of 16 take 51 + 2 = 53.
    std::int32_t size;
  };
  for (const Case c : {
           Case{0, BreakMode::kNone, 0},  // the empty text, in every layout
           Case{0, BreakMode::kEvery10, 0},
           Case{0, BreakMode::kEvery16, 0},
           Case{1, BreakMode::kNone, 4},
           Case{10, BreakMode::kEvery10, 31},
           Case{11, BreakMode::kEvery10, 35},
           Case{16, BreakMode::kEvery16, 49},
           Case{17, BreakMode::kEvery16, 53},
           Case{32, BreakMode::kEvery16, 98},
           Case{100, BreakMode::kNone, 301},
       }) {
    EXPECT_EQ(DumpSize(c.len, c.mode), c.size) << c.len << " mode " << static_cast<int>(c.mode);
  }
}

// Sizes either side of 2^31 and 2^32 bytes, of text and of source, and the
// largest sources whose dumps fit 64 bits, all worked out by hand: one more
// byte raises the overflow error.
TEST(DumpSizeTest, Counts64BitSizesAndRaisesOverflowPastThem) {
  struct Case {
    std::int64_t len;
    BreakMode mode;
    std::int64_t size;
  };
  // Going one byte further adds 3 inside a line and 4 where it begins a new one. From 692736660 to
  // 692736661 bytes in lines of 10, the size goes from 2147483646 to 2147483650 and so passes over
  // the limit itself.
  for (const Case c : {
           // The text crosses 2^31 (the old limit, INT32_MAX)...
           Case{715827882, BreakMode::kNone, 2147483647},
           Case{715827883, BreakMode::kNone, 2147483650},
           Case{692736660, BreakMode::kEvery10, 2147483646},
           Case{692736661, BreakMode::kEvery10, 2147483650},
           Case{701219150, BreakMode::kEvery16, 2147483647},
           Case{701219151, BreakMode::kEvery16, 2147483650},
           // ...and 2^32.
           Case{1431655764, BreakMode::kNone, 4294967293},
           Case{1431655765, BreakMode::kNone, 4294967296},
           Case{1385473320, BreakMode::kEvery10, 4294967292},
           Case{1385473321, BreakMode::kEvery10, 4294967296},
           Case{1402438300, BreakMode::kEvery16, 4294967294},
           Case{1402438301, BreakMode::kEvery16, 4294967297},
           // The source crosses 2^31 and 2^32.
           Case{2147483647, BreakMode::kNone, 6442450942},
           Case{2147483648, BreakMode::kEvery10, 6657199309},
           Case{2147483649, BreakMode::kEvery16, 6576668676},
           Case{4294967295, BreakMode::kNone, 12884901886},
           Case{4294967296, BreakMode::kEvery10, 13314398618},
           Case{4294967297, BreakMode::kEvery16, 13153337348},
       }) {
    EXPECT_EQ(DumpSize(c.len, c.mode), c.size) << c.len << " mode " << static_cast<int>(c.mode);
  }
  struct Largest {
    BreakMode mode;
    std::int64_t len;
  };
  // On one line the size is three times the length plus one, and 3 * 3074457345618258602 + 1 is
  // exactly INT64_MAX. The other two reach the same size with shorter sources, because their line
  // breaks take room as well.
  for (const Largest c : {Largest{BreakMode::kNone, 3074457345618258602},
                          Largest{BreakMode::kEvery10, 2975281302211218002},
                          Largest{BreakMode::kEvery16, 3011713318156661488}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(DumpSize(c.len, c.mode), INT64_MAX);
    try {
      DumpSize(c.len + 1, c.mode);
      // Records a failure and carries on, so the remaining layouts are still checked.
      ADD_FAILURE() << "no overflow";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::value_too_large);
    }
    EXPECT_THROW(DumpSize(INT64_MAX, c.mode), std::system_error);
    // Half of INT64_MAX fits, but three times that does not, so the count of finished text has to
    // notice the overflow too.
    EXPECT_THROW(FinishedTextSize(INT64_MAX / 2, c.mode), std::system_error);
  }
  // A negative length is a wrong argument and not an overflow, hence the different exception.
  EXPECT_THROW(DumpSize(-1, BreakMode::kNone), std::invalid_argument);
}

// A source encoded as heads of whole lines and then its tail, by every
// kernel and in place, gives its dump byte for byte; each head's text is
// final at every report.
TEST(EncodeDumpHeadTest, HeadsAndATailMakeTheWholeDump) {
  const DigitTables& tables = StandardTables();
  // With heads of 160, a source of 480 splits into three equal parts and 479 leaves a tail one
  // byte short. Length 0 has no head at all.
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{479}, std::size_t{480}, std::size_t{250017}}) {
    const auto bytes = RandomBytes(n, static_cast<std::uint32_t>(n) + 11);
    for (const LineLayout& layout : kLineLayouts) {
      const std::string expected = ReferenceDump(bytes, ModeIndex(layout));
      // Heads of 160 bytes (whole lines in every layout) and of one step.
      for (const std::size_t head : {std::size_t{160}, static_cast<std::size_t>(kProgressStep)}) {
        for (DumpKernel kernel : AvailableDumpKernels()) {
          SCOPED_TRACE(std::string(DumpKernelName(kernel)) + " mode " +
                       std::to_string(ModeIndex(layout)) + " length " + std::to_string(n) +
                       " heads of " + std::to_string(head));
          std::string text;
          std::size_t start = 0;
          // The body runs before the test, so an empty source still makes one pass, as an empty
          // tail.
          do {
            const std::size_t count = std::min(head, n - start);
            // The part that reaches the end is always encoded as the tail, even when it is as long
            // as a head, because only the tail closes the dump with its final line break.
            const bool last = start + count == n;
            // The two sizes differ where no line ends with the part: 160 bytes without line breaks
            // take 480 as a head, whose last pair keeps its space, and 481 as a tail with CRLF.
            const auto size = static_cast<std::size_t>(
                last ? DumpSize(static_cast<std::int64_t>(count), layout.mode)
                     : FinishedTextSize(static_cast<std::int64_t>(count), layout.mode));
            std::vector<std::uint8_t> part(size, 0xEE);
            // The source sits at the end of the part it is encoded into, so heads are tested in
            // place as well.
            const std::span<std::uint8_t> source = std::span<std::uint8_t>(part).last(count);
            std::copy(bytes.begin() + static_cast<long>(start),
                      bytes.begin() + static_cast<long>(start + count), source.begin());
            // The text gathered so far holds the earlier heads only, as this one is appended after
            // its run. Its size is therefore where this head begins in the whole dump.
            const auto reported = [&](std::int64_t done, std::int64_t) {
              const auto finished = static_cast<std::size_t>(FinishedTextSize(done, layout.mode));
              EXPECT_EQ(std::string(part.begin(), part.begin() + static_cast<long>(finished)),
                        expected.substr(text.size(), finished));
              return true;
            };
            if (last) {
              EncodeDump(source, layout.mode, tables.high, tables.low, part, nullptr, kernel);
            } else {
              EncodeDumpHead(source, layout.mode, tables.high, tables.low, part, reported, kernel);
            }
            text.append(part.begin(), part.end());
            start += count;
          } while (start < n);
          // Compared once all parts are joined, so a lost or doubled separator at a seam would
          // show here.
          EXPECT_EQ(text, expected);
        }
      }
    }
  }
  // A head that ends inside a line is refused.
  std::vector<std::uint8_t> source(15);
  std::vector<std::uint8_t> text(static_cast<std::size_t>(FinishedTextSize(15, BreakMode::kNone)));
  // Fifteen bytes would stop halfway through the second line of ten. On a single unbroken line
  // there is nothing to cut, so the call below accepts the same length.
  EXPECT_THROW(EncodeDumpHead(source, BreakMode::kEvery10, tables.high, tables.low, text, nullptr),
               std::invalid_argument);
  EXPECT_EQ(EncodeDumpHead(source, BreakMode::kNone, tables.high, tables.low, text, nullptr),
            EncodeOutcome::kCompleted);
}

// The sizes are checked in every build: an empty source gives the empty
// text, a buffer of any other size than the dump's is refused untouched.
TEST(EncodeDumpTest, ChecksItsSizesInEveryBuild) {
  const DigitTables& tables = StandardTables();
  std::vector<std::uint8_t> none;
  EXPECT_EQ(EncodeDump({}, BreakMode::kEvery16, tables.high, tables.low, none, nullptr),
            EncodeOutcome::kCompleted);
  const std::vector<std::uint8_t> source = {1, 2, 3};
  // The right size for three bytes on one line is 3 * 3 + 1 = 10, so these are an empty buffer,
  // one too small by a byte and one too large by a byte.
  for (const std::size_t size : {std::size_t{0}, std::size_t{9}, std::size_t{11}}) {
    std::vector<std::uint8_t> dump(size, 'x');
    EXPECT_THROW(EncodeDump(source, BreakMode::kNone, tables.high, tables.low, dump, nullptr),
                 std::invalid_argument)
        << size;
    // The fill of 'x' must survive, so the size has to be checked before the first byte is
    // written.
    EXPECT_EQ(dump, std::vector<std::uint8_t>(size, 'x'));
  }
}

}  // namespace
}  // namespace hexloom
