// Differential fuzzer for the dump encoder: every machine-code path this
// CPU can run must write exactly the reference text, for any bytes, mode and
// length, from a separate source and in place (the source at the dump's
// tail). Input: one byte for the mode, the rest is the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/digit_tables.h"
#include "core/dump_encoder.h"
#include "tests/core/dump_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const auto tables = [] {
    std::pair<hexloom::DigitTable, hexloom::DigitTable> t;
    hexloom::BuildDigitTables(t.first, t.second);
    return t;
  }();
  const int mode = data[0] % 3;
  const std::vector<std::uint8_t> source(data + 1, data + size);
  const std::string expected = hexloom::testing::ReferenceDump(source, mode);
  const auto break_mode = static_cast<hexloom::BreakMode>(mode);
  const auto dump_size = static_cast<std::size_t>(
      hexloom::DumpSize(static_cast<std::int32_t>(source.size()), break_mode));
  if (dump_size != expected.size()) std::abort();
  for (hexloom::EncodePath path : hexloom::AvailableEncodePaths()) {
    // Exactly sized, so that the sanitizer sees any write past the end.
    std::vector<std::uint8_t> dump(dump_size);
    hexloom::EncodeDump(source, break_mode, tables.first, tables.second, dump, nullptr, path);
    if (std::memcmp(dump.data(), expected.data(), dump_size) != 0) std::abort();

    std::vector<std::uint8_t> in_place(dump_size);
    const std::span<std::uint8_t> tail = std::span(in_place).last(source.size());
    std::memcpy(tail.data(), source.data(), source.size());
    hexloom::EncodeDump(tail, break_mode, tables.first, tables.second, in_place, nullptr, path);
    if (std::memcmp(in_place.data(), expected.data(), dump_size) != 0) std::abort();
  }
  return 0;
}
