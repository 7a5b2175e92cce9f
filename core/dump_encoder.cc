// SPDX-License-Identifier: MIT
#include "core/dump_encoder.h"

#include <cassert>
#include <climits>
#include <cstddef>
#include <stdexcept>

#include "core/checked_math.h"
#include "core/dump_kernels.h"

namespace hexloom {
namespace {

using internal::Bounds;
using internal::KernelLoops;
using internal::KernelTables;

// Checks an encoding request, then runs the inner loops over the source in steps of kProgressStep
// bytes, calling the progress hook after each full step. The public encode functions all go
// through Encode and differ only in who picks the kernel and in whether the text ends with the
// source. The size of the buffer must match the computed text size exactly, because the loops take
// the buffer's end as their limit for writing ahead.
bool KernelAvailable(DumpKernel kernel) {
  switch (kernel) {
    case DumpKernel::kScalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case DumpKernel::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case DumpKernel::kAvx2:
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

// Tables that are not by_nibble get the scalar loops even when a vector kernel was asked for: the
// vector loops look digits up by nibble and would write wrong ones. Encode has already checked
// that the CPU can run `kernel`.
KernelLoops LoopsFor(DumpKernel kernel, const KernelTables& tables) {
#if defined(__x86_64__) || defined(__i386__)
  if (tables.by_nibble) {
    if (kernel == DumpKernel::kAvx2) return {internal::EncodePairsAvx2, internal::EncodeLinesAvx2};
    if (kernel == DumpKernel::kSsse3) {
      return {internal::EncodePairsSsse3, internal::EncodeLinesSsse3};
    }
  }
#else
  (void)kernel;
  (void)tables;
#endif
  return {internal::EncodePairsScalar, internal::EncodeLinesScalar};
}

DumpKernel FastestKernel() {
  // The CPU is asked on the first call only and the static keeps the answer. The list is never
  // empty, since kScalar is always available, so back() is valid.
  static const DumpKernel fastest = AvailableDumpKernels().back();
  return fastest;
}

}  // namespace

std::int32_t LineWidth(BreakMode mode) {
  for (const LineLayout& layout : kLineLayouts) {
    if (layout.mode == mode) return layout.width;
  }
  // A mode that is not in the table is laid out like kNone.
  return 0;
}

std::int64_t DumpSize(std::int64_t len, BreakMode mode) {
  if (len < 0) throw std::invalid_argument("negative length");
  if (len == 0) return 0;
  const std::int64_t width = LineWidth(mode);
  // Rounds up, so a partly filled line counts: at width 16, 16 bytes give 15 / 16 + 1 = 1 line and
  // 17 bytes give 2.
  const std::int64_t lines = width == 0 ? 1 : (len - 1) / width + 1;
  // CR takes the place of the separator already counted in the 3, so a break adds one byte only:
  // 17 bytes at width 16 need 51 + 2 = 53.
  return CheckedAdd(CheckedMul(3, len), lines);
}

std::int64_t FinishedTextSize(std::int64_t done, BreakMode mode) {
  if (done < 0) throw std::invalid_argument("negative length");
  // Rounds down, unlike DumpSize: 100000 bytes at width 16 give 300000 + 6250 bytes. With no width
  // nothing is added, as the closing CR LF comes only at the end of the dump.
  const std::int64_t width = LineWidth(mode);
  // Progress comes at whole lines, so every line so far has its break.
  return CheckedAdd(CheckedMul(3, done), width == 0 ? 0 : done / width);
}

std::string_view DumpKernelName(DumpKernel kernel) {
  switch (kernel) {
    case DumpKernel::kScalar:
      return "scalar";
    case DumpKernel::kSsse3:
      return "ssse3";
    case DumpKernel::kAvx2:
      return "avx2";
  }
  return "?";
}

std::vector<DumpKernel> AvailableDumpKernels() {
  std::vector<DumpKernel> kernels;
  // The order matters: FastestKernel takes the last entry.
  for (DumpKernel kernel : {DumpKernel::kScalar, DumpKernel::kSsse3, DumpKernel::kAvx2}) {
    if (KernelAvailable(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

namespace {

// The text of `source`, all of it (`ends`) or as a head whose text goes on.
EncodeOutcome Encode(std::span<const std::uint8_t> source, BreakMode mode,
                     const DigitTable& high_digit, const DigitTable& low_digit,
                     std::span<std::uint8_t> dump, const ProgressHook& progress, DumpKernel kernel,
                     bool ends) {
  if (!KernelAvailable(kernel)) throw std::invalid_argument("dump kernel not available");
  // Without this check a larger size would turn negative in the cast below.
  if (source.size() > static_cast<std::size_t>(INT64_MAX)) ThrowOverflow();
  const auto len = static_cast<std::int64_t>(source.size());
  const auto width = static_cast<std::size_t>(LineWidth(mode));
  // The next call starts counting at the beginning of a line, so a partial line here would shift
  // every later break.
  if (!ends && width != 0 && source.size() % width != 0) {
    throw std::invalid_argument("a head must be whole lines");
  }
  const std::int64_t size = ends ? DumpSize(len, mode) : FinishedTextSize(len, mode);
  if (static_cast<std::size_t>(size) != dump.size()) {
    throw std::invalid_argument("dump buffer of the wrong size");
  }
  // There is no last pair to end: at width 0 the closing step below would write in front of the
  // buffer.
  if (len == 0) return EncodeOutcome::kCompleted;

  const KernelTables tables = internal::MakeKernelTables(high_digit, low_digit);
  const KernelLoops loops = LoopsFor(kernel, tables);
  // The bounds cover the whole buffers, not the current span, so a loop may read and write ahead
  // into the next span.
  const Bounds bounds{source.data() + source.size(), dump.data() + dump.size()};

  const std::uint8_t* src = source.data();
  std::uint8_t* out = dump.data();
  std::int64_t done = 0;
  // Work in spans that end at progress points. Every span but the last is a
  // whole number of lines, since every width divides the step.
  while (done < len) {
    // 250000 bytes run as spans of 100000, 100000 and 50000.
    const std::int64_t span = len - done < kProgressStep ? len - done : kProgressStep;
    const auto count = static_cast<std::size_t>(span);
    if (width == 0) {
      out = loops.pairs(src, count, out, tables, bounds);
    } else {
      // Only the last span can leave pairs over: 50 bytes at width 16 are 3 lines and 2 pairs.
      const std::size_t lines = count / width;
      out = loops.lines(src, lines, width, out, tables, bounds);
      out = loops.pairs(src + lines * width, count - lines * width, out, tables, bounds);
    }
    src += count;
    done += span;
    // A shorter last span is not reported. When the length is a multiple of kProgressStep, the
    // last report has done equal to len, and a false there still gives kStopped.
    if (span == kProgressStep && progress && !progress(done, len)) {
      return EncodeOutcome::kStopped;
    }
  }
  // The last byte ends the last line, unless a full line already did.
  if (ends && (width == 0 || source.size() % width != 0)) {
    // The pair loops leave a space after the last byte. It becomes CR, and LF takes the one byte
    // still free: a single 0x41 goes from "41 " to "41" CR LF, 4 bytes in all.
    out[-1] = '\r';
    *out++ = '\n';
  }
  assert(out == dump.data() + dump.size());
  return EncodeOutcome::kCompleted;
}

}  // namespace

EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress) {
  return Encode(source, mode, high_digit, low_digit, dump, progress, FastestKernel(), true);
}

EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress,
                         DumpKernel kernel) {
  return Encode(source, mode, high_digit, low_digit, dump, progress, kernel, true);
}

EncodeOutcome EncodeDumpHead(std::span<const std::uint8_t> source, BreakMode mode,
                             const DigitTable& high_digit, const DigitTable& low_digit,
                             std::span<std::uint8_t> text, const ProgressHook& progress) {
  return Encode(source, mode, high_digit, low_digit, text, progress, FastestKernel(), false);
}

EncodeOutcome EncodeDumpHead(std::span<const std::uint8_t> source, BreakMode mode,
                             const DigitTable& high_digit, const DigitTable& low_digit,
                             std::span<std::uint8_t> text, const ProgressHook& progress,
                             DumpKernel kernel) {
  return Encode(source, mode, high_digit, low_digit, text, progress, kernel, false);
}

}  // namespace hexloom
