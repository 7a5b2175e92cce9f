// SPDX-License-Identifier: MIT
// Dump encoder: turns bytes into the dump text. Every byte becomes two
// capital hex digits and a separator: a space, or CR LF after a byte that
// ends a line (every 10th or 16th byte, and always the last one).
#ifndef HEXLOOM_CORE_DUMP_ENCODER_H_
#define HEXLOOM_CORE_DUMP_ENCODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/digit_tables.h"

namespace hexloom {

// The line layout; its value is the index of the window's option button.
enum class BreakMode : int {
  kNone = 0,     // all pairs on one line
  kEvery10 = 1,  // a line break after every 10th byte
  kEvery16 = 2,  // a line break after every 16th byte
};

// Source bytes between two progress reports (and abort checks).
inline constexpr std::int32_t kProgressStep = 100000;

// A line layout: its mode, whose value is its option's index, and its bytes
// per line, 0 for none (all pairs on one line).
struct LineLayout {
  BreakMode mode;
  std::int32_t width;
};

// Every layout, in option order; the one place a layout is defined.
inline constexpr std::array<LineLayout, 3> kLineLayouts = {{
    {BreakMode::kNone, 0},
    {BreakMode::kEvery10, 10},
    {BreakMode::kEvery16, 16},
}};

namespace internal {
constexpr bool LayoutsAreWellFormed() {
  for (std::size_t k = 0; k < kLineLayouts.size(); ++k) {
    const LineLayout& layout = kLineLayouts[k];
    if (static_cast<std::size_t>(layout.mode) != k || layout.width < 0) return false;
  }
  return true;
}
constexpr bool EveryWidthDividesTheProgressStep() {
  for (const LineLayout& layout : kLineLayouts) {
    if (layout.width != 0 && kProgressStep % layout.width != 0) return false;
  }
  return true;
}
}  // namespace internal

static_assert(internal::LayoutsAreWellFormed(),
              "each layout sits at its mode's index and has a width of 0 or more");
// The encoder works in spans that end at progress points, and a span must end
// on a whole line: otherwise the text goes wrong from the first report on.
static_assert(internal::EveryWidthDividesTheProgressStep(),
              "every line width must divide kProgressStep");

// Bytes per line of `mode`, or 0 for kNone.
std::int32_t LineWidth(BreakMode mode);

// The exact size of the dump of `len` bytes: 3 * len + the number of lines.
// The dump of no bytes is the empty text: no pair, no line. Throws
// std::system_error (EOVERFLOW) when the size exceeds INT64_MAX, and
// std::invalid_argument for a negative length.
std::int64_t DumpSize(std::int64_t len, BreakMode mode);

enum class EncodeOutcome { kCompleted, kStopped };

// Called with (bytes done, total) after every kProgressStep bytes; returns
// false to stop the encoding. While it runs, the first
// FinishedTextSize(done, mode) bytes of the dump are final, unless done is
// the total: the encoder neither reads nor writes them again, so the hook may
// store them and even give their memory back.
using ProgressHook = std::function<bool(std::int64_t done, std::int64_t len)>;

// The length of the text of the first `done` bytes as it stands at a
// progress report before the end: three bytes a pair, one more a line. It
// is also the size of the text of a head (EncodeDumpHead) of `done` bytes.
// Raises the overflow error as DumpSize does.
std::int64_t FinishedTextSize(std::int64_t done, BreakMode mode);

// The machine code that does the work; every kernel writes the same text.
enum class DumpKernel { kScalar, kSsse3, kAvx2 };

// The kernel's name for test and benchmark output: "scalar", "ssse3", "avx2".
std::string_view DumpKernelName(DumpKernel kernel);

// The kernels this CPU can run, fastest last.
std::vector<DumpKernel> AvailableDumpKernels();

// Fills `dump`, whose size must be DumpSize(source.size(), mode), with the
// dump of `source` using the given digit tables; an empty source gives the
// empty text. On kStopped the buffer holds no usable text. The sizes are
// checked in every build: a dump of any other size raises
// std::invalid_argument.
//
// `source` may be the tail of `dump` (encoding in place: the text never
// overtakes the bytes still to be read); any other overlap is not allowed.
EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress);

// The same with a chosen kernel (which must be available); for tests and
// benchmarks.
EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress,
                         DumpKernel kernel);

// The same for the head of a longer source, whose text goes on after it:
// `text` holds FinishedTextSize(source.size(), mode) bytes, and the last pair
// ends its line only when the line is full. A source too long for memory is
// encoded as heads of whole lines (a length that is not raises
// std::invalid_argument) and then its tail by EncodeDump; their texts one
// after another are its dump. Every progress report is final text.
EncodeOutcome EncodeDumpHead(std::span<const std::uint8_t> source, BreakMode mode,
                             const DigitTable& high_digit, const DigitTable& low_digit,
                             std::span<std::uint8_t> text, const ProgressHook& progress);
EncodeOutcome EncodeDumpHead(std::span<const std::uint8_t> source, BreakMode mode,
                             const DigitTable& high_digit, const DigitTable& low_digit,
                             std::span<std::uint8_t> text, const ProgressHook& progress,
                             DumpKernel kernel);

}  // namespace hexloom

#endif  // HEXLOOM_CORE_DUMP_ENCODER_H_
