// SPDX-License-Identifier: MIT
#include <cstring>

#include "core/dump_kernels.h"

namespace hexloom::internal {

// Prepares the lookup tables that the loops share and holds the scalar loops, which also finish
// what the vector loops leave over. MakeKernelTables takes one candidate digit per nibble from the
// caller's tables, then compares all 256 values with them; a single mismatch clears by_nibble.
// EncodeLinesScalar builds each line with EncodePairsScalar and then replaces its last space.
KernelTables MakeKernelTables(const DigitTable& high_digit, const DigitTable& low_digit) {
  KernelTables tables{};
  for (std::size_t v = 0; v < 256; ++v) {
    tables.triple[v] = {high_digit[v], low_digit[v], ' ', ' '};
  }
  tables.by_nibble = true;
  for (std::size_t k = 0; k < 16; ++k) {
    tables.high_nibble[k] = high_digit[k * 16];
    tables.low_nibble[k] = low_digit[k];
  }
  for (std::size_t v = 0; v < 256; ++v) {
    if (high_digit[v] != tables.high_nibble[v / 16] || low_digit[v] != tables.low_nibble[v % 16]) {
      tables.by_nibble = false;
    }
  }
  return tables;
}

std::uint8_t* EncodePairsScalar(const std::uint8_t* src, std::size_t count, std::uint8_t* out,
                                const KernelTables& tables, const Bounds& bounds) {
  // One 4-byte store per byte; its fourth byte is overwritten by the next
  // pair, so it may only be used where the dump has a byte to spare.
  const std::size_t room = static_cast<std::size_t>(bounds.dump_end - out);
  // With room for exactly 3 * count bytes the last pair must use the 3-byte store: 2 pairs in 6
  // bytes take one store of each kind. The test for 0 keeps count - 1 from wrapping.
  const std::size_t wide = room > 3 * count ? count : (count == 0 ? 0 : count - 1);
  for (std::size_t k = 0; k < wide; ++k) {
    std::memcpy(out, tables.triple[src[k]].data(), 4);
    out += 3;
  }
  for (std::size_t k = wide; k < count; ++k) {
    std::memcpy(out, tables.triple[src[k]].data(), 3);
    out += 3;
  }
  return out;
}

std::uint8_t* EncodeLinesScalar(const std::uint8_t* src, std::size_t lines, std::size_t width,
                                std::uint8_t* out, const KernelTables& tables,
                                const Bounds& bounds) {
  for (std::size_t line = 0; line < lines; ++line) {
    out = EncodePairsScalar(src, width, out, tables, bounds);
    // Needs a width of at least 1, as CR replaces the space of the line's last pair.
    out[-1] = '\r';
    *out++ = '\n';
    src += width;
  }
  return out;
}

}  // namespace hexloom::internal
