// SPDX-License-Identifier: MIT
#include "core/digit_tables.h"

#include <cstddef>

namespace hexloom {

// Derives both digits of a byte value from one 16-entry capital alphabet, so value 0xAF gets 'A'
// in the high table and 'F' in the low one.
void BuildDigitTables(DigitTable& high_digit, DigitTable& low_digit) {
  std::array<std::uint8_t, 16> alphabet{};
  for (int k = 0; k < 16; ++k) {
    alphabet[static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(k < 10 ? '0' + k : 'A' + (k - 10));
  }
  for (std::size_t v = 0; v < 256; ++v) {
    high_digit[v] = alphabet[v / 16];
    low_digit[v] = alphabet[v % 16];
  }
}

DigitTables MakeDigitTables() {
  DigitTables tables;
  BuildDigitTables(tables.high, tables.low);
  return tables;
}

}  // namespace hexloom
