// SPDX-License-Identifier: MIT
// Inner loops of the dump encoder, one set per instruction set. Internal to
// core: callers use EncodeDump.
#ifndef HEXLOOM_CORE_DUMP_KERNELS_H_
#define HEXLOOM_CORE_DUMP_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/digit_tables.h"

namespace hexloom::internal {

// The caller's digit tables in the forms the loops want.
struct KernelTables {
  // The high digit, the low digit, a space and one byte to spare, for every
  // byte value: stored four at a time, whatever the machine's byte order.
  std::array<std::array<std::uint8_t, 4>, 256> triple;
  // Set when each digit depends on one nibble only, as with the standard
  // tables; the vector loops need that and are skipped otherwise.
  bool by_nibble;
  alignas(16) std::array<std::uint8_t, 16> high_nibble;
  alignas(16) std::array<std::uint8_t, 16> low_nibble;
};

KernelTables MakeKernelTables(const DigitTable& high_digit, const DigitTable& low_digit);

// Where a loop may read ahead and write ahead: the source and dump ends.
struct Bounds {
  const std::uint8_t* source_end;
  std::uint8_t* dump_end;
};

// Writes "HL " for each of `count` bytes; returns the end of what it wrote.
using PairsFn = std::uint8_t* (*)(const std::uint8_t* src, std::size_t count, std::uint8_t* out,
                                  const KernelTables& tables, const Bounds& bounds);
// Writes `lines` lines of `width` pairs, each ended by CR LF.
using LinesFn = std::uint8_t* (*)(const std::uint8_t* src, std::size_t lines, std::size_t width,
                                  std::uint8_t* out, const KernelTables& tables,
                                  const Bounds& bounds);

// The two loops of one instruction set.
struct KernelLoops {
  PairsFn pairs;
  LinesFn lines;
};

std::uint8_t* EncodePairsScalar(const std::uint8_t* src, std::size_t count, std::uint8_t* out,
                                const KernelTables& tables, const Bounds& bounds);
std::uint8_t* EncodeLinesScalar(const std::uint8_t* src, std::size_t lines, std::size_t width,
                                std::uint8_t* out, const KernelTables& tables,
                                const Bounds& bounds);

#if defined(__x86_64__) || defined(__i386__)
std::uint8_t* EncodePairsSsse3(const std::uint8_t* src, std::size_t count, std::uint8_t* out,
                               const KernelTables& tables, const Bounds& bounds);
std::uint8_t* EncodeLinesSsse3(const std::uint8_t* src, std::size_t lines, std::size_t width,
                               std::uint8_t* out, const KernelTables& tables, const Bounds& bounds);
std::uint8_t* EncodePairsAvx2(const std::uint8_t* src, std::size_t count, std::uint8_t* out,
                              const KernelTables& tables, const Bounds& bounds);
std::uint8_t* EncodeLinesAvx2(const std::uint8_t* src, std::size_t lines, std::size_t width,
                              std::uint8_t* out, const KernelTables& tables, const Bounds& bounds);
#endif

}  // namespace hexloom::internal

#endif  // HEXLOOM_CORE_DUMP_KERNELS_H_
