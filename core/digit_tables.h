// SPDX-License-Identifier: MIT
// Digit tables: the ASCII codes of the high and low hexadecimal digit of
// every byte value, in capitals.
#ifndef HEXLOOM_CORE_DIGIT_TABLES_H_
#define HEXLOOM_CORE_DIGIT_TABLES_H_

#include <array>
#include <cstdint>

namespace hexloom {

using DigitTable = std::array<std::uint8_t, 256>;

// Fills `high_digit[v]` with the digit of v / 16 and `low_digit[v]` with the
// digit of v % 16, from the alphabet "0123456789ABCDEF".
void BuildDigitTables(DigitTable& high_digit, DigitTable& low_digit);

// Both tables, for whoever holds them together.
struct DigitTables {
  DigitTable high{};
  DigitTable low{};
};

// The tables BuildDigitTables fills, as one value.
DigitTables MakeDigitTables();

}  // namespace hexloom

#endif  // HEXLOOM_CORE_DIGIT_TABLES_H_
