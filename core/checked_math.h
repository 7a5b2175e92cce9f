// SPDX-License-Identifier: MIT
// Signed 64-bit arithmetic that raises the overflow error instead of
// wrapping: every size and count of a conversion goes through it.
#ifndef HEXLOOM_CORE_CHECKED_MATH_H_
#define HEXLOOM_CORE_CHECKED_MATH_H_

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace hexloom {

// The error every overflow raises: EOVERFLOW with the platform's own text.
[[noreturn]] inline void ThrowOverflow() {
  throw std::system_error(std::make_error_code(std::errc::value_too_large));
}

inline std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) ThrowOverflow();
  return result;
}

inline std::int64_t CheckedMul(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) ThrowOverflow();
  return result;
}

}  // namespace hexloom

#endif  // HEXLOOM_CORE_CHECKED_MATH_H_
