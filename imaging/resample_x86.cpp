// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel loops in SSSE3, SSE2 and AVX2: drop-in forms of the plain loops
// of resample_reference.cpp, with their signatures (resample_passes.h).
//
// Integer sums are exact modulo 2^32 whatever their order, so these loops
// may regroup them freely: they process two taps at a time with 16-bit
// multiply-adds (a weight is at most 256 in magnitude and a channel at most
// 255, so a pair of products fits in 32 bits) and many pixels per
// instruction. What must match the plain loops bit for bit is the final
// division, see TDivider. A list whose total TDivider cannot take, or whose
// weights are too wide for 16 bits, goes the plain way, pixel by pixel or
// row by row. Kept in a file of their own so that the arithmetic that
// defines the bytes (kernels, taps, plain loops) reads without them.
#include "imaging/resample_passes.h"

#if defined(LUMIVAST_X86_SIMD)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace lumivast {

namespace {

// Four bytes B, G, R and a spare that the next pixel overwrites (the work
// rows have a spare byte at the end for the last one).
inline void Store4(std::uint8_t* p, std::int32_t v)
{
    std::memcpy(p, &v, 4);
}

inline __m128i DivideLanes(__m128i sums, __m128 bias, __m128 inverse)
{
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sums), bias), inverse));
}

__attribute__((target("avx2"))) inline __m256i DivideLanes(__m256i sums, __m256 bias, __m256 inverse)
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sums), bias), inverse));
}

// Rows `half * 4` to `half * 4 + 3` of a block, 16 bytes of each block pixel.
void HorizontalHalfSse2(const TAxisTaps& taps, const std::uint8_t* block, int half, std::uint8_t* const out[kBlockRows],
                        int rowCount, int targetWidth)
{
    const int rows = std::min(4, rowCount - 4 * half);
    if (rows <= 0)
        return;
    const std::uint8_t* base = block + 16 * half;
    std::uint8_t* const* dst = out + 4 * half;
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < targetWidth; ++x) {
        if (!taps.Narrow || !taps.Dividers[x].Fast) {
            for (int r = 0; r < rows; ++r)
                HorizontalPixelPlain(taps, x, block, 4 * half + r, dst[r] + 3 * x);
            continue;
        }
        __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int t = taps.Start[x]; t < taps.Start[x + 1]; t += 2) {
            const __m128i a = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(base + kBlockPixelBytes * static_cast<std::ptrdiff_t>(taps.Index[t])));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                base + kBlockPixelBytes * static_cast<std::ptrdiff_t>(taps.Index[t + 1])));
            const __m128i w = _mm_set1_epi32(static_cast<int>(taps.Pair[t / 2]));
            // Rows 0 and 1, then 2 and 3: B, G, R, spare of taps a and b
            // side by side, as 16-bit values for the multiply-add.
            const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        const __m128 bias = _mm_set1_ps(taps.Dividers[x].Bias);
        const __m128 inverse = _mm_set1_ps(taps.Dividers[x].Inverse);
        const __m128i q =
            _mm_packus_epi16(_mm_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
                             _mm_packs_epi32(DivideLanes(acc2, bias, inverse), DivideLanes(acc3, bias, inverse)));
        alignas(16) std::uint8_t pixels[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels), q);
        // Four bytes a row: the fourth lands where the next pixel (or the
        // row's spare byte) goes and is overwritten.
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst[r] + 3 * x, pixels + 4 * r, 4);
    }
}

}  // namespace

__attribute__((target("ssse3"))) void InterleaveRowsSsse3(const std::uint8_t* const rows[kBlockRows], int width,
                                                          std::uint8_t* block)
{
    // Four packed pixels to four 4-byte ones, spare byte 0.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // 16-byte loads: stop while they still end inside the row's pixels.
    for (; 3 * x + 16 <= 3 * width; x += 4) {
        for (int half = 0; half < 2; ++half) {
            __m128i p[4];
            for (int r = 0; r < 4; ++r)
                p[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[4 * half + r] + 3 * x)),
                                        spread);
            // A 4 x 4 transpose of 4-byte pixels: rows become pixels.
            const __m128i t0 = _mm_unpacklo_epi32(p[0], p[1]), t1 = _mm_unpacklo_epi32(p[2], p[3]);
            const __m128i t2 = _mm_unpackhi_epi32(p[0], p[1]), t3 = _mm_unpackhi_epi32(p[2], p[3]);
            std::uint8_t* dst = block + kBlockPixelBytes * static_cast<std::ptrdiff_t>(x) + 16 * half;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kBlockPixelBytes), _mm_unpackhi_epi64(t0, t1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * kBlockPixelBytes), _mm_unpacklo_epi64(t2, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * kBlockPixelBytes), _mm_unpackhi_epi64(t2, t3));
        }
    }
    InterleaveRowsPlain(rows, width, block, x);
}

void HorizontalBlockSse2(const TAxisTaps& taps, const std::uint8_t* block, std::uint8_t* const out[kBlockRows],
                         int rowCount, int targetWidth)
{
    HorizontalHalfSse2(taps, block, 0, out, rowCount, targetWidth);
    HorizontalHalfSse2(taps, block, 1, out, rowCount, targetWidth);
}

__attribute__((target("avx2"))) void HorizontalBlockAvx2(const TAxisTaps& taps, const std::uint8_t* block,
                                                         std::uint8_t* const out[kBlockRows], int rowCount,
                                                         int targetWidth)
{
    const __m256i zero = _mm256_setzero_si256();
    for (int x = 0; x < targetWidth; ++x) {
        if (!taps.Narrow || !taps.Dividers[x].Fast) {
            for (int r = 0; r < rowCount; ++r)
                HorizontalPixelPlain(taps, x, block, r, out[r] + 3 * x);
            continue;
        }
        __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int t = taps.Start[x]; t < taps.Start[x + 1]; t += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                block + kBlockPixelBytes * static_cast<std::ptrdiff_t>(taps.Index[t])));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                block + kBlockPixelBytes * static_cast<std::ptrdiff_t>(taps.Index[t + 1])));
            const __m256i w = _mm256_set1_epi32(static_cast<int>(taps.Pair[t / 2]));
            // Within each 128-bit lane as in the SSE2 form: acc0 holds rows 0
            // and 4, acc1 rows 1 and 5, acc2 rows 2 and 6, acc3 rows 3 and 7.
            const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        const __m256 bias = _mm256_set1_ps(taps.Dividers[x].Bias);
        const __m256 inverse = _mm256_set1_ps(taps.Dividers[x].Inverse);
        // The in-lane packs put the rows back in order: 0 to 3, then 4 to 7.
        const __m256i q =
            _mm256_packus_epi16(_mm256_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
                                _mm256_packs_epi32(DivideLanes(acc2, bias, inverse), DivideLanes(acc3, bias, inverse)));
        if (rowCount == kBlockRows) {
            // Straight from the register: a round trip through memory would
            // stall on store forwarding.
            const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
            Store4(out[0] + 3 * x, _mm_cvtsi128_si32(lo));
            Store4(out[1] + 3 * x, _mm_extract_epi32(lo, 1));
            Store4(out[2] + 3 * x, _mm_extract_epi32(lo, 2));
            Store4(out[3] + 3 * x, _mm_extract_epi32(lo, 3));
            Store4(out[4] + 3 * x, _mm_cvtsi128_si32(hi));
            Store4(out[5] + 3 * x, _mm_extract_epi32(hi, 1));
            Store4(out[6] + 3 * x, _mm_extract_epi32(hi, 2));
            Store4(out[7] + 3 * x, _mm_extract_epi32(hi, 3));
            continue;
        }
        alignas(32) std::uint8_t pixels[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), q);
        for (int r = 0; r < rowCount; ++r)
            std::memcpy(out[r] + 3 * x, pixels + 4 * r, 4);
    }
}

// One target row from the work rows: every byte of a row is one channel
// value and all of them share the row's list, so the row goes 16 bytes at a
// time.
void VerticalRowSse2(const TAxisTaps& taps, int y, const std::uint8_t* work, std::ptrdiff_t workStride,
                     std::uint8_t* out, int bytes)
{
    if (!taps.Narrow || !taps.Dividers[y].Fast) {
        VerticalRowPlain(taps, y, work, workStride, out, bytes);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128 bias = _mm_set1_ps(taps.Dividers[y].Bias), inverse = _mm_set1_ps(taps.Dividers[y].Inverse);
    for (int o = 0; o < bytes; o += 16) {
        __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int t = taps.Start[y]; t < taps.Start[y + 1]; t += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work + taps.Index[t] * workStride + o));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(work + taps.Index[t + 1] * workStride + o));
            const __m128i w = _mm_set1_epi32(static_cast<int>(taps.Pair[t / 2]));
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w));
        }
        const __m128i q =
            _mm_packus_epi16(_mm_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
                             _mm_packs_epi32(DivideLanes(acc2, bias, inverse), DivideLanes(acc3, bias, inverse)));
        if (o + 16 <= bytes) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), q);
        } else {
            alignas(16) std::uint8_t tail[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(tail), q);
            std::memcpy(out + o, tail, static_cast<std::size_t>(bytes - o));
        }
    }
}

__attribute__((target("avx2"))) void VerticalRowAvx2(const TAxisTaps& taps, int y, const std::uint8_t* work,
                                                     std::ptrdiff_t workStride, std::uint8_t* out, int bytes)
{
    if (!taps.Narrow || !taps.Dividers[y].Fast) {
        VerticalRowPlain(taps, y, work, workStride, out, bytes);
        return;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256 bias = _mm256_set1_ps(taps.Dividers[y].Bias), inverse = _mm256_set1_ps(taps.Dividers[y].Inverse);
    for (int o = 0; o < bytes; o += 32) {
        __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        for (int t = taps.Start[y]; t < taps.Start[y + 1]; t += 2) {
            const __m256i a =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work + taps.Index[t] * workStride + o));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work + taps.Index[t + 1] * workStride + o));
            const __m256i w = _mm256_set1_epi32(static_cast<int>(taps.Pair[t / 2]));
            const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
            const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), w));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), w));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), w));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), w));
        }
        // Lane by lane the packs restore byte order: 0..15, then 16..31.
        const __m256i q =
            _mm256_packus_epi16(_mm256_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
                                _mm256_packs_epi32(DivideLanes(acc2, bias, inverse), DivideLanes(acc3, bias, inverse)));
        if (o + 32 <= bytes) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), q);
        } else {
            alignas(32) std::uint8_t tail[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), q);
            std::memcpy(out + o, tail, static_cast<std::size_t>(bytes - o));
        }
    }
}

}  // namespace lumivast

#endif  // LUMIVAST_X86_SIMD
