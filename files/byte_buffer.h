// SPDX-License-Identifier: MIT
// ByteBuffer: a block of memory for one conversion, allocated at its final
// size, never zero-filled by us, and backed by huge pages where the system
// allows, since first touches of fresh memory dominate large conversions.
#ifndef HEXLOOM_FILES_BYTE_BUFFER_H_
#define HEXLOOM_FILES_BYTE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace hexloom {

class ByteBuffer {
 public:
  // Throws std::system_error (ENOMEM) when the memory cannot be had.
  explicit ByteBuffer(std::size_t size);
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  // Hands back to the system the memory of the whole pages (huge pages in a
  // large buffer, so that none is split) within bytes [from, to). They read
  // as zero afterwards. A hint: it never fails.
  void GiveBack(std::size_t from, std::size_t to);
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::size_t page_ = 0;  // the unit GiveBack works in
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_BYTE_BUFFER_H_
