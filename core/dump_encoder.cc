#include "core/dump_encoder.h"

#include <cassert>
#include <cstddef>
#include <stdexcept>

#include "core/checked_math.h"
#include "core/dump_kernels.h"

namespace hexloom {
namespace {

using internal::Bounds;
using internal::Kernels;
using internal::KernelTables;

bool PathAvailable(EncodePath path) {
  switch (path) {
    case EncodePath::kScalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case EncodePath::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case EncodePath::kAvx2:
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

Kernels KernelsFor(EncodePath path, const KernelTables& tables) {
#if defined(__x86_64__) || defined(__i386__)
  if (tables.by_nibble) {
    if (path == EncodePath::kAvx2) return {internal::EncodePairsAvx2, internal::EncodeLinesAvx2};
    if (path == EncodePath::kSsse3) {
      return {internal::EncodePairsSsse3, internal::EncodeLinesSsse3};
    }
  }
#else
  (void)path;
  (void)tables;
#endif
  return {internal::EncodePairsScalar, internal::EncodeLinesScalar};
}

EncodePath FastestPath() {
  static const EncodePath fastest = AvailableEncodePaths().back();
  return fastest;
}

}  // namespace

std::int32_t LineWidth(BreakMode mode) {
  switch (mode) {
    case BreakMode::kEvery10:
      return 10;
    case BreakMode::kEvery16:
      return 16;
    case BreakMode::kNone:
      break;
  }
  return 0;
}

std::int32_t DumpSize(std::int32_t len, BreakMode mode) {
  if (len < 0) throw std::invalid_argument("negative length");
  const std::int32_t width = LineWidth(mode);
  const std::int32_t lines = width == 0 ? 1 : CheckedAdd(len, width - 1) / width;
  return CheckedAdd(CheckedMul(3, len), lines);
}

std::int32_t FinishedTextSize(std::int32_t done, BreakMode mode) {
  if (done < 0) throw std::invalid_argument("negative length");
  const std::int32_t width = LineWidth(mode);
  // Progress comes at whole lines, so every line so far has its break.
  return CheckedAdd(CheckedMul(3, done), width == 0 ? 0 : done / width);
}

std::vector<EncodePath> AvailableEncodePaths() {
  std::vector<EncodePath> paths;
  for (EncodePath path : {EncodePath::kScalar, EncodePath::kSsse3, EncodePath::kAvx2}) {
    if (PathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress) {
  return EncodeDump(source, mode, high_digit, low_digit, dump, progress, FastestPath());
}

EncodeOutcome EncodeDump(std::span<const std::uint8_t> source, BreakMode mode,
                         const DigitTable& high_digit, const DigitTable& low_digit,
                         std::span<std::uint8_t> dump, const ProgressHook& progress,
                         EncodePath path) {
  if (!PathAvailable(path)) throw std::invalid_argument("encode path not available");
  const auto len = static_cast<std::int32_t>(source.size());
  assert(len >= 1 && static_cast<std::size_t>(DumpSize(len, mode)) == dump.size());

  const KernelTables tables = internal::MakeKernelTables(high_digit, low_digit);
  const Kernels kernels = KernelsFor(path, tables);
  const Bounds bounds{source.data() + source.size(), dump.data() + dump.size()};
  const auto width = static_cast<std::size_t>(LineWidth(mode));

  const std::uint8_t* src = source.data();
  std::uint8_t* out = dump.data();
  std::int32_t done = 0;
  // Work in spans that end at progress points. Every span but the last is a
  // whole number of lines, since the step is a multiple of 10 and of 16.
  while (done < len) {
    const std::int32_t span = len - done < kProgressStep ? len - done : kProgressStep;
    const auto count = static_cast<std::size_t>(span);
    if (width == 0) {
      out = kernels.pairs(src, count, out, tables, bounds);
    } else {
      const std::size_t lines = count / width;
      out = kernels.lines(src, lines, width, out, tables, bounds);
      out = kernels.pairs(src + lines * width, count - lines * width, out, tables, bounds);
    }
    src += count;
    done += span;
    if (span == kProgressStep && progress && !progress(done, len)) {
      return EncodeOutcome::kStopped;
    }
  }
  // The last byte ends the last line, unless a full line already did.
  if (width == 0 || static_cast<std::size_t>(len) % width != 0) {
    out[-1] = '\r';
    *out++ = '\n';
  }
  assert(out == dump.data() + dump.size());
  return EncodeOutcome::kCompleted;
}

}  // namespace hexloom
