// SPDX-License-Identifier: MIT
// The sizes by which a conversion reads, writes and holds memory, and how
// they depend on one another.
#ifndef HEXLOOM_FILES_IO_SIZES_H_
#define HEXLOOM_FILES_IO_SIZES_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace hexloom {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// The most one read call asks for: Linux reads at most about 2 GiB per call,
// so stay well inside that.
inline constexpr std::size_t kMaxReadCall = std::size_t{1} << 30;

// Large buffers start on a huge-page boundary and are backed by huge pages
// where the system allows, since first touches of fresh memory dominate.
inline constexpr std::size_t kHugePage = 2 * kMiB;

// Finished text goes to disk in blocks this size while the rest is encoded;
// each written block's memory is given back at once.
inline constexpr std::size_t kWriteBlock = 2 * kMiB;

// A single write call, each sent on its way to disk as soon as it is written.
inline constexpr std::size_t kWriteStep = 2 * kMiB;

// The source is read ahead of the encoding a piece at a time. A piece grows
// while reading one takes less than kQuickRead, so that a fast disk is read
// in few large calls, and shrinks while it takes more than kSlowRead, so
// that on a slow one progress shows and the read stays in step.
inline constexpr std::size_t kMinReadPiece = std::size_t{128} << 10;
inline constexpr std::size_t kFirstReadPiece = 1 * kMiB;
inline constexpr std::size_t kMaxReadPiece = 8 * kMiB;
inline constexpr std::chrono::milliseconds kQuickRead{100};
inline constexpr std::chrono::milliseconds kSlowRead{400};

// Written text not yet confirmed on disk: about this much of the disk's
// time, within these bounds. Small on a slow disk, so that progress follows
// the disk and the final flush is short; large on a fast one, so that the
// disk never waits for us.
inline constexpr std::chrono::milliseconds kWriteBackHorizon{500};
inline constexpr std::size_t kMinWriteBackLag = 2 * kMiB;
inline constexpr std::size_t kMaxWriteBackLag = 64 * kMiB;

// A source is converted a part of this many progress steps at a time, each
// part's text in a buffer of its own: the address space a conversion takes
// stays the same at any source size (about 75 MiB, mostly never touched),
// and so does what it holds.
inline constexpr std::size_t kPartSteps = 256;

// A batch commits the texts of small files in groups: written one after
// another, flushed together (one flush of the file system where they share
// one), then renamed. A group closes at this many files, or before its texts
// would pass this size: it holds only texts written in a moment, so that a
// file that takes long starts only after those before it have their names,
// and 中止 drops little.
inline constexpr std::size_t kGroupFiles = 64;
inline constexpr std::int64_t kGroupText = std::int64_t{1} << 20;

// The most memory a conversion of a large source holds at once, besides the
// file cache: the text not yet written, the source read ahead, and the huge
// pages either side that cannot be given back yet.
inline constexpr std::size_t kLargeConversionMemory = kWriteBlock + kMaxReadPiece + 4 * kHugePage;

// Giving a written block back must never split a huge page of the buffer.
static_assert(kWriteBlock % kHugePage == 0);
// Each block is written in whole steps.
static_assert(kWriteBlock % kWriteStep == 0);
// A piece must fit one read call.
static_assert(kMinReadPiece <= kFirstReadPiece && kFirstReadPiece <= kMaxReadPiece &&
              kMaxReadPiece <= kMaxReadCall);
static_assert(kMinWriteBackLag <= kMaxWriteBackLag);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_IO_SIZES_H_
