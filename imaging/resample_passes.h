// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel loops of the two passes, in their plain form
// (resample_reference.cpp) and, on x86, their SIMD forms (resample_x86.cpp).
//
// Each loop has one job and one signature, whatever the instruction set:
// interleave eight source rows into a block, make a block's target pixels
// along the rows, make one target row down the columns. The dispatchers in
// resample.cpp pick a form per call; every form writes the same bytes,
// which test_resample checks for every level against the plain loops.
#pragma once

#include "imaging/resample_taps.h"

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LUMIVAST_X86_SIMD 1
#endif

namespace lumivast {

// The horizontal pass works on eight source rows at once. They are first
// interleaved pixel by pixel, 4 bytes a row (B, G, R and a spare byte whose
// results are thrown away), so one 32-byte load fetches a source pixel of
// all eight rows and one multiply-add applies a pair of taps to whole pixels.
constexpr int kBlockRows = 8;
constexpr int kBlockPixelBytes = 4 * kBlockRows;

// rows[r] is the r-th source row of the block (the caller repeats the last
// one when the block is short); `block` gets width * 32 bytes. Pixels
// before `first` are left alone.
void InterleaveRowsPlain(const std::uint8_t* const rows[kBlockRows], int width, std::uint8_t* block, int first = 0);

// Target pixels 0..targetWidth - 1 of the first rowCount rows of a block,
// each written as 3 bytes B, G, R at out[r] + 3 x.
void HorizontalBlockPlain(const TAxisTaps& taps, const std::uint8_t* block, std::uint8_t* const out[kBlockRows],
                          int rowCount, int targetWidth);
// One of those pixels: target pixel x of row r of the block.
void HorizontalPixelPlain(const TAxisTaps& taps, int x, const std::uint8_t* block, int r, std::uint8_t* out);

// Target row y: `bytes` bytes from the work rows (`workStride` bytes apart),
// every byte one channel value weighted by the row's list.
void VerticalRowPlain(const TAxisTaps& taps, int y, const std::uint8_t* work, std::ptrdiff_t workStride,
                      std::uint8_t* out, int bytes);

#if defined(LUMIVAST_X86_SIMD)
// The same loops with x86 vector instructions (resample_x86.cpp), each a
// drop-in for its plain form. The caller checks that the processor has the
// instruction set (ResampleSimd). The passes store 4 bytes a pixel: the
// fourth lands where the next pixel goes, or in the spare byte that every
// work row has past its pixels.
__attribute__((target("ssse3"))) void InterleaveRowsSsse3(const std::uint8_t* const rows[kBlockRows], int width,
                                                          std::uint8_t* block);
void HorizontalBlockSse2(const TAxisTaps& taps, const std::uint8_t* block, std::uint8_t* const out[kBlockRows],
                         int rowCount, int targetWidth);
__attribute__((target("avx2"))) void HorizontalBlockAvx2(const TAxisTaps& taps, const std::uint8_t* block,
                                                         std::uint8_t* const out[kBlockRows], int rowCount,
                                                         int targetWidth);
void VerticalRowSse2(const TAxisTaps& taps, int y, const std::uint8_t* work, std::ptrdiff_t workStride,
                     std::uint8_t* out, int bytes);
__attribute__((target("avx2"))) void VerticalRowAvx2(const TAxisTaps& taps, int y, const std::uint8_t* work,
                                                     std::ptrdiff_t workStride, std::uint8_t* out, int bytes);
#endif

}  // namespace lumivast
