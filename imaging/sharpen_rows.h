// SPDX-License-Identifier: GPL-3.0-or-later
// The two pixel loops of the unsharp mask (imaging/sharpen.h), in their
// plain form (sharpen.cpp), which defines the bytes, and on x86 in SSE2 and
// AVX2 (sharpen_x86.cpp), which must give the same bytes; test_sharpen
// checks every level against the plain loops.
//
// Both work on bytes, not pixels: the channels of a row are blurred with
// their neighbours 3 bytes away, so one loop serves B, G and R alike. Each
// takes a range [begin, end) of byte positions, so a vector loop can leave
// a row's last few bytes to the plain one.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LUMIVAST_X86_SIMD 1
#endif

namespace lumivast {

// Blur along the row: out[i] = sum over k of weights[k] x padded[i + 3 k],
// for i in [begin, end). `padded` is a source row with (taps - 1) / 2 copies
// of its first pixel before it and as many of its last after it.
void SharpenRowPlain(const std::uint8_t* padded, int begin, int end, const std::int16_t* weights, int taps,
                     std::int16_t* out);

// Blur down the columns of the row sums and mix with the original:
// blur = sum over k of weights[k] x rows[k][i]; then the rule of sharpen.h
// with amount64 and threshold64 (the threshold in 1/64 of a level).
void SharpenMixPlain(const std::int16_t* const* rows, const std::int16_t* weights, int taps,
                     const std::uint8_t* original, int begin, int end, int amount64, int threshold64,
                     std::uint8_t* out);

#if defined(LUMIVAST_X86_SIMD)
// The same loops with vector instructions; they return the byte position
// they stopped at, from which the plain loop finishes the row.
int SharpenRowSse2(const std::uint8_t* padded, int end, const std::int16_t* weights, int taps, std::int16_t* out);
__attribute__((target("avx2"))) int SharpenRowAvx2(const std::uint8_t* padded, int end, const std::int16_t* weights,
                                                   int taps, std::int16_t* out);
int SharpenMixSse2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, const std::uint8_t* original,
                   int end, int amount64, int threshold64, std::uint8_t* out);
__attribute__((target("avx2"))) int SharpenMixAvx2(const std::int16_t* const* rows, const std::int16_t* weights,
                                                   int taps, const std::uint8_t* original, int end, int amount64,
                                                   int threshold64, std::uint8_t* out);
#endif

}  // namespace lumivast
