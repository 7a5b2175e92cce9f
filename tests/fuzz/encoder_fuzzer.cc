// SPDX-License-Identifier: MIT
// Differential fuzzer for the dump encoder: every kernel this CPU can run
// must write exactly the reference text, for any bytes, layout and length,
// from a separate source and in place (the source at the dump's tail).
// Input: one byte for the layout, the rest is the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/digit_tables.h"
#include "core/dump_encoder.h"
#include "tests/support/dump_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const hexloom::DigitTables tables = hexloom::MakeDigitTables();
  const hexloom::BreakMode break_mode =
      hexloom::kLineLayouts[data[0] % hexloom::kLineLayouts.size()].mode;
  const std::vector<std::uint8_t> source(data + 1, data + size);
  const std::string expected =
      hexloom::testing::ReferenceDump(source, static_cast<int>(break_mode));
  const auto dump_size = static_cast<std::size_t>(
      hexloom::DumpSize(static_cast<std::int64_t>(source.size()), break_mode));
  if (dump_size != expected.size()) std::abort();
  for (hexloom::DumpKernel kernel : hexloom::AvailableDumpKernels()) {
    // Exactly sized, so that the sanitizer sees any write past the end.
    std::vector<std::uint8_t> dump(dump_size);
    hexloom::EncodeDump(source, break_mode, tables.high, tables.low, dump, nullptr, kernel);
    if (dump_size != 0 && std::memcmp(dump.data(), expected.data(), dump_size) != 0) std::abort();

    std::vector<std::uint8_t> in_place(dump_size);
    const std::span<std::uint8_t> tail = std::span(in_place).last(source.size());
    if (!source.empty()) std::memcpy(tail.data(), source.data(), source.size());
    hexloom::EncodeDump(tail, break_mode, tables.high, tables.low, in_place, nullptr, kernel);
    if (dump_size != 0 && std::memcmp(in_place.data(), expected.data(), dump_size) != 0) {
      std::abort();
    }
  }
  return 0;
}
