// The sizes by which a conversion reads, writes and holds memory, and how
// they depend on one another.
#ifndef HEXLOOM_CONVERSION_IO_SIZES_H_
#define HEXLOOM_CONVERSION_IO_SIZES_H_

#include <cstddef>

namespace hexloom {

// Large buffers start on a huge-page boundary and are backed by huge pages
// where the system allows, since first touches of fresh memory dominate.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Finished text goes to disk in blocks this size while the rest is encoded;
// each written block's memory is given back at once.
inline constexpr std::size_t kWriteBlock = std::size_t{8} << 20;

// A single write call, each sent on its way to disk as soon as it is written.
inline constexpr std::size_t kWriteStep = std::size_t{8} << 20;

// The source is read in pieces this size, the window's events pumped between
// them.
inline constexpr std::size_t kReadPiece = std::size_t{8} << 20;

// Giving a written block back must never split a huge page of the buffer.
static_assert(kWriteBlock % kHugePage == 0);
// Each block is written in whole steps.
static_assert(kWriteBlock % kWriteStep == 0);
// A piece must fit one read call (Linux reads at most about 2 GiB).
static_assert(kReadPiece <= (std::size_t{1} << 30));

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_IO_SIZES_H_
