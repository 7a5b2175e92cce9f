// SPDX-License-Identifier: MIT
#include "files/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "files/error_report.h"
#include "files/io_sizes.h"

namespace hexloom {
namespace {

// Maps a buffer's memory straight from the kernel, can hand whole pages of it back early, and
// unmaps the block at destruction. The constructor settles the start, mapped length and page unit
// that GiveBack and the destructor then rely on.
std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  // Small buffers get plain pages; large ones are placed on a huge-page
  // boundary, trimming the slack mapped for alignment.
  const bool huge = size >= kHugePage;
  const std::size_t length = huge ? RoundUp(size, kHugePage) : size;
  // Near the top of size_t, rounding up wraps to a smaller length, and adding the alignment slack
  // could wrap too.
  if (length < size || length + kHugePage < length) ThrowErrno(ENOMEM);
  const std::size_t request = huge ? length + kHugePage : length;
  void* block =
      ::mmap(nullptr, request, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) ThrowErrno(ENOMEM);
  auto* start = static_cast<std::uint8_t*>(block);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // If the mapping starts a quarter huge page past a boundary, head is three quarters and tail
    // the remaining quarter.
    const std::size_t head = RoundUp(address, kHugePage) - address;
    std::uint8_t* const aligned = start + head;
    if (head > 0) ::munmap(start, head);
    const std::size_t tail = request - head - length;
    if (tail > 0) ::munmap(aligned + length, tail);
    start = aligned;
    ::madvise(start, length, MADV_HUGEPAGE);  // a hint; fine to be refused
  }
  data_ = start;
  mapped_ = length;
  page_ = huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void ByteBuffer::GiveBack(std::size_t from, std::size_t to) {
  if (data_ == nullptr) return;
  // Rounds inward, so bytes outside the range survive: with 4096-byte pages, [100, 9000) shrinks
  // to [4096, 8192).
  from = RoundUp(from, page_);
  to = to / page_ * page_;
  if (to <= from || to > mapped_) return;
  ::madvise(data_ + from, to - from, MADV_DONTNEED);
}

ByteBuffer::~ByteBuffer() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

}  // namespace hexloom
