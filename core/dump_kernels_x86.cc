// SPDX-License-Identifier: MIT
// Vector loops: 16 (SSSE3) or 32 (AVX2) source bytes at a time. The digits
// come from two 16-entry nibble tables with a byte shuffle, the pairs are
// interleaved, and a second shuffle spreads them out to leave room for the
// separators, which are filled in from a constant.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "core/dump_kernels.h"

namespace hexloom::internal {
namespace {

// Encodes source bytes in fixed blocks and hands what is left to the next smaller loop: AVX2 to
// SSSE3, SSSE3 to scalar. MakeChunkMasks works out the output patterns at compile time, and each
// call loads the one it needs into registers before its loop. Encode16 and EncodeLanes then turn a
// block into three chunks, and the calling loop decides which chunks to store and how far to
// advance. Digits are looked up by nibble, so the result is right only for tables with by_nibble
// set.
constexpr std::uint8_t kZero = 0x80;  // a shuffle index that yields 0

// Shuffle indices and separator fill for the three 16-byte chunks of the
// 48 output bytes of 16 source bytes. Chunk 0 reads pairs 0-5 from the low
// interleave, chunk 1 pairs 5-10 from the middle (pairs 4-11), chunk 2 pairs
// 10-15 from the high interleave (pairs 8-15).
struct ChunkMasks {
  // The alignment is needed by the aligned loads in Load128 and Load256; each row is 16 bytes, so
  // every row is aligned.
  alignas(16) std::uint8_t index[3][16];
  alignas(16) std::uint8_t fill[3][16];
};

// `width` 16 puts CR at the last separator; `width` 10 ends the line after
// 10 pairs with CR LF in chunk 1 (chunk 2 then unused).
constexpr ChunkMasks MakeChunkMasks(int width) {
  ChunkMasks masks{};
  // The first pair held by the register that each chunk is shuffled from.
  constexpr int kBasePair[3] = {0, 4, 8};
  for (int chunk = 0; chunk < 3; ++chunk) {
    for (int t = 0; t < 16; ++t) {
      const int o = chunk * 16 + t;
      const int pair = o / 3;
      const int r = o % 3;
      // Output byte 16 is in chunk 1 and is the second digit of pair 5, so its index is 2 * (5 -
      // 4) + 1 = 3.
      std::uint8_t index =
          r == 2 ? kZero : static_cast<std::uint8_t>(2 * (pair - kBasePair[chunk]) + r);
      // A separator position has the index kZero, so the shuffle leaves 0 there and the OR with
      // the fill puts the separator in.
      std::uint8_t fill = r == 2 ? ' ' : 0;
      // Byte 47 is the separator of pair 15. The LF would be byte 48, outside the chunks, so the
      // line loops store it themselves.
      if (width == 16 && o == 47) fill = '\r';
      // Ten pairs take bytes 0 to 29, so CR falls on the tenth separator and LF on byte 30. Byte
      // 31 is a zero that the next line overwrites.
      if (width == 10 && o >= 29) {
        index = kZero;
        fill = o == 29 ? '\r' : (o == 30 ? '\n' : 0);
      }
      masks.index[chunk][t] = index;
      masks.fill[chunk][t] = fill;
    }
  }
  return masks;
}

constexpr ChunkMasks kSpaced = MakeChunkMasks(0);
constexpr ChunkMasks kLine16 = MakeChunkMasks(16);
constexpr ChunkMasks kLine10 = MakeChunkMasks(10);

// ---- SSSE3 ----

struct Masks128 {
  __m128i index[3];
  __m128i fill[3];
};

__attribute__((target("ssse3"))) Masks128 Load128(const ChunkMasks& masks) {
  Masks128 result;
  for (int c = 0; c < 3; ++c) {
    result.index[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.index[c]));
    result.fill[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.fill[c]));
  }
  return result;
}

// The two nibble tables and a mask of 0x0F in every byte, kept in registers for the whole loop.
struct Encoder128 {
  __m128i high_lut;
  __m128i low_lut;
  __m128i nibble;
};

__attribute__((target("ssse3"))) Encoder128 MakeEncoder128(const KernelTables& tables) {
  // These aligned loads rely on the alignas(16) of the nibble tables in KernelTables.
  return {_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high_nibble.data())),
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low_nibble.data())),
          _mm_set1_epi8(0x0F)};
}

// The 48 output bytes of 16 source bytes, as three chunks.
__attribute__((target("ssse3"))) inline void Encode16(const std::uint8_t* src,
                                                      const Encoder128& enc, const Masks128& masks,
                                                      __m128i* chunks) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  // The shift works on 16-bit units, so bits of the neighbouring byte slide in: bytes 0x3A 0x7F
  // first give 0xF3 in the low place. The mask cuts that to 3, the high nibble of 0x3A.
  const __m128i high =
      _mm_shuffle_epi8(enc.high_lut, _mm_and_si128(_mm_srli_epi16(s, 4), enc.nibble));
  const __m128i low = _mm_shuffle_epi8(enc.low_lut, _mm_and_si128(s, enc.nibble));
  const __m128i pairs_lo = _mm_unpacklo_epi8(high, low);
  const __m128i pairs_hi = _mm_unpackhi_epi8(high, low);
  // Chunk 1 needs pairs 5 to 10, which straddle both interleaves. Joining them and dropping the
  // first 8 bytes leaves pairs 4 to 11 in one register.
  const __m128i pairs_mid = _mm_alignr_epi8(pairs_hi, pairs_lo, 8);
  chunks[0] = _mm_or_si128(_mm_shuffle_epi8(pairs_lo, masks.index[0]), masks.fill[0]);
  chunks[1] = _mm_or_si128(_mm_shuffle_epi8(pairs_mid, masks.index[1]), masks.fill[1]);
  chunks[2] = _mm_or_si128(_mm_shuffle_epi8(pairs_hi, masks.index[2]), masks.fill[2]);
}

// Writes exactly 48 bytes, the text of 16 pairs, and nothing beyond it.
__attribute__((target("ssse3"))) inline void Store3(std::uint8_t* out, const __m128i* chunks) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunks[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), chunks[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), chunks[2]);
}

// ---- AVX2 ----

struct Masks256 {
  __m256i index[3];
  __m256i fill[3];
};

__attribute__((target("avx2"))) Masks256 Load256(const ChunkMasks& masks) {
  Masks256 result;
  for (int c = 0; c < 3; ++c) {
    // The same mask goes into both lanes, because the AVX2 byte shuffle picks only from its own
    // 128-bit lane.
    result.index[c] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(masks.index[c])));
    result.fill[c] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(masks.fill[c])));
  }
  return result;
}

struct Encoder256 {
  __m256i high_lut;
  __m256i low_lut;
  __m256i nibble;
};

__attribute__((target("avx2"))) Encoder256 MakeEncoder256(const KernelTables& tables) {
  // Each lane needs its own full copy of the nibble tables for the same reason.
  return {_mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(tables.high_nibble.data()))),
          _mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low_nibble.data()))),
          _mm256_set1_epi8(0x0F)};
}

// Each 128-bit lane of `s` is encoded on its own, as Encode16 does.
__attribute__((target("avx2"))) inline void EncodeLanes(__m256i s, const Encoder256& enc,
                                                        const Masks256& masks, __m256i* chunks) {
  const __m256i high =
      _mm256_shuffle_epi8(enc.high_lut, _mm256_and_si256(_mm256_srli_epi16(s, 4), enc.nibble));
  const __m256i low = _mm256_shuffle_epi8(enc.low_lut, _mm256_and_si256(s, enc.nibble));
  const __m256i pairs_lo = _mm256_unpacklo_epi8(high, low);
  const __m256i pairs_hi = _mm256_unpackhi_epi8(high, low);
  const __m256i pairs_mid = _mm256_alignr_epi8(pairs_hi, pairs_lo, 8);
  // Lane 0 of the three chunks is the text of the first 16 bytes and lane 1 that of the second, so
  // a chunk as a whole is not one run of output.
  chunks[0] = _mm256_or_si256(_mm256_shuffle_epi8(pairs_lo, masks.index[0]), masks.fill[0]);
  chunks[1] = _mm256_or_si256(_mm256_shuffle_epi8(pairs_mid, masks.index[1]), masks.fill[1]);
  chunks[2] = _mm256_or_si256(_mm256_shuffle_epi8(pairs_hi, masks.index[2]), masks.fill[2]);
}

// Stores the first `count` chunks of one lane: 3 for 16 pairs, 2 for a line of 10, which leaves
// chunk 2 unused.
__attribute__((target("avx2"))) inline void StoreLane(std::uint8_t* out, const __m256i* chunks,
                                                      int lane, int count) {
  for (int c = 0; c < count; ++c, out += 16) {
    const __m128i part =
        lane == 0 ? _mm256_castsi256_si128(chunks[c]) : _mm256_extracti128_si256(chunks[c], 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), part);
  }
}

}  // namespace

__attribute__((target("ssse3"))) std::uint8_t* EncodePairsSsse3(const std::uint8_t* src,
                                                                std::size_t count,
                                                                std::uint8_t* out,
                                                                const KernelTables& tables,
                                                                const Bounds& bounds) {
  const Encoder128 enc = MakeEncoder128(tables);
  const Masks128 masks = Load128(kSpaced);
  __m128i chunks[3];
  // A step reads and writes only the bytes of its own 16 pairs, so the count is limit enough. 40
  // bytes take two steps and leave 8 to the scalar loop.
  for (; count >= 16; count -= 16, src += 16, out += 48) {
    Encode16(src, enc, masks, chunks);
    Store3(out, chunks);
  }
  return EncodePairsScalar(src, count, out, tables, bounds);
}

__attribute__((target("ssse3"))) std::uint8_t* EncodeLinesSsse3(
    const std::uint8_t* src, std::size_t lines, std::size_t width, std::uint8_t* out,
    const KernelTables& tables, const Bounds& bounds) {
  const Encoder128 enc = MakeEncoder128(tables);
  __m128i chunks[3];
  if (width == 16) {
    const Masks128 masks = Load128(kLine16);
    for (; lines > 0; --lines, src += 16, out += 49) {
      Encode16(src, enc, masks, chunks);
      Store3(out, chunks);
      // The mask has put CR at byte 47; with this LF a line is 3 * 16 + 1 = 49 bytes.
      out[48] = '\n';
    }
  } else if (width == 10) {
    // A line reads 16 source bytes and writes 32, one past its end; both
    // must stay inside the buffers.
    const Masks128 masks = Load128(kLine10);
    // The last line of a dump has only 31 bytes left and fails the test. With three lines in all,
    // the dump has 93, 62 and then 31 bytes left, so two run here and the third goes to the scalar
    // loop.
    for (; lines > 0 && bounds.source_end - src >= 16 && bounds.dump_end - out >= 32;
         --lines, src += 10, out += 31) {
      Encode16(src, enc, masks, chunks);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunks[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), chunks[1]);
    }
  }
  // Also takes all the lines of any other width.
  return EncodeLinesScalar(src, lines, width, out, tables, bounds);
}

__attribute__((target("avx2"))) std::uint8_t* EncodePairsAvx2(const std::uint8_t* src,
                                                              std::size_t count, std::uint8_t* out,
                                                              const KernelTables& tables,
                                                              const Bounds& bounds) {
  const Encoder256 enc = MakeEncoder256(tables);
  const Masks256 masks = Load256(kSpaced);
  __m256i chunks[3];
  for (; count >= 32; count -= 32, src += 32, out += 96) {
    EncodeLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), enc, masks, chunks);
    // Lane 0 holds output bytes 0-47, lane 1 bytes 48-95.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(chunks[0], chunks[1], 0x20));
    // 0x30 joins lane 0 of chunk 2 (bytes 32-47) with lane 1 of chunk 0 (bytes 48-63).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(chunks[2], chunks[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                        _mm256_permute2x128_si256(chunks[1], chunks[2], 0x31));
  }
  // At most 31 bytes are left, so the SSSE3 loop makes one step or none before the scalar loop.
  return EncodePairsSsse3(src, count, out, tables, bounds);
}

__attribute__((target("avx2"))) std::uint8_t* EncodeLinesAvx2(const std::uint8_t* src,
                                                              std::size_t lines, std::size_t width,
                                                              std::uint8_t* out,
                                                              const KernelTables& tables,
                                                              const Bounds& bounds) {
  const Encoder256 enc = MakeEncoder256(tables);
  __m256i chunks[3];
  if (width == 16) {
    const Masks256 masks = Load256(kLine16);
    for (; lines >= 2; lines -= 2, src += 32, out += 98) {
      EncodeLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), enc, masks, chunks);
      StoreLane(out, chunks, 0, 3);
      out[48] = '\n';
      // The LF at byte 48 pushes the second line to byte 49, so the lanes are stored apart instead
      // of being joined as in EncodePairsAvx2.
      StoreLane(out + 49, chunks, 1, 3);
      out[97] = '\n';
    }
  } else if (width == 10) {
    // Two lines a step, one per lane; each lane reads 16 bytes and writes
    // 32, one past its line.
    const Masks256 masks = Load256(kLine10);
    // The second lane sets the limits: it reads 16 bytes from src + 10, which makes 26, and writes
    // 32 from out + 31, which makes 63.
    for (; lines >= 2 && bounds.source_end - src >= 26 && bounds.dump_end - out >= 63;
         lines -= 2, src += 20, out += 62) {
      // Lane 0 gets bytes 0-15 and lane 1 bytes 10-25; the masks use the first ten of each.
      const __m256i s = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 10),
                                            reinterpret_cast<const __m128i*>(src));
      EncodeLanes(s, enc, masks, chunks);
      // Lane 0 must be stored first: its spare zero lands on the first byte of the second line,
      // and the next store covers it with the right digit.
      StoreLane(out, chunks, 0, 2);
      StoreLane(out + 31, chunks, 1, 2);
    }
  }
  // Takes an odd last line and those too near the end of a buffer for a double step.
  return EncodeLinesSsse3(src, lines, width, out, tables, bounds);
}

}  // namespace hexloom::internal

#endif  // x86
