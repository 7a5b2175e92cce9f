// SPDX-License-Identifier: MIT
// The dump written the slow, obvious way, straight from its definition; the
// yardstick the encoder's tests and fuzzers compare against.
#ifndef HEXLOOM_TESTS_SUPPORT_DUMP_REFERENCE_H_
#define HEXLOOM_TESTS_SUPPORT_DUMP_REFERENCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace hexloom::testing {

inline constexpr char kReferenceDigits[] = "0123456789ABCDEF";

inline std::string ReferenceDump(const std::vector<std::uint8_t>& bytes, int mode) {
  const std::size_t width = mode == 1 ? 10 : mode == 2 ? 16 : 0;
  std::string text;
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    text += kReferenceDigits[bytes[j] / 16];
    text += kReferenceDigits[bytes[j] % 16];
    const bool ends_line = j + 1 == bytes.size() || (width != 0 && (j + 1) % width == 0);
    text += ends_line ? "\r\n" : " ";
  }
  return text;
}

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_DUMP_REFERENCE_H_
