// SPDX-License-Identifier: GPL-3.0-or-later
// The unsharp mask's loops in SSE2 and AVX2: drop-in forms of the plain
// loops of sharpen.cpp (signatures in sharpen_rows.h).
//
// Nothing here rounds differently from the plain loops: the row sums fit
// 16 bits (255 x 128), so 16-bit multiplies and adds are exact; the column
// sums are 16-bit pairs multiplied and added into 32 bits; the shifts are
// arithmetic, as >> on a negative int is. The packs never saturate: the
// difference is within +-16320 and the change within +-4076.
#include "imaging/sharpen_rows.h"

#if defined(LUMIVAST_X86_SIMD)

#include <immintrin.h>

namespace lumivast {

namespace {

// A 32-bit lane holding weight a in its low half and b in its high one, for
// a multiply-add of two interleaved rows.
inline __m128i WeightPair(std::int16_t a, std::int16_t b)
{
    return _mm_unpacklo_epi16(_mm_set1_epi16(a), _mm_set1_epi16(b));
}

// The change to eight channels (16-bit) from their column sums (two lanes
// of four, 32-bit): the rule of sharpen.h on eight lanes at once.
inline __m128i ChangeSse2(__m128i channels, __m128i sumLo, __m128i sumHi, int amount64, int threshold64)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(128);
    const __m128i lo = _mm_srai_epi32(
        _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(channels, zero), 14), sumLo), round), 8);
    const __m128i hi = _mm_srai_epi32(
        _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(channels, zero), 14), sumHi), round), 8);
    const __m128i d = _mm_packs_epi32(lo, hi);
    // (d x amount + 1 x 2048) >> 12 as one multiply-add per pair.
    const __m128i scale = WeightPair(static_cast<std::int16_t>(amount64), 2048);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i change = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, ones), scale), 12),
                                           _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, ones), scale), 12));
    const __m128i magnitude = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
    const __m128i keep = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(static_cast<std::int16_t>(threshold64 - 1)));
    return _mm_and_si128(change, keep);
}

__attribute__((target("avx2"))) inline __m256i WeightPair256(std::int16_t a, std::int16_t b)
{
    return _mm256_unpacklo_epi16(_mm256_set1_epi16(a), _mm256_set1_epi16(b));
}

// ChangeSse2 on sixteen channels; unpacks and packs both work within each
// 128-bit half, so the lanes come back in the channels' order.
__attribute__((target("avx2"))) inline __m256i ChangeAvx2(__m256i channels, __m256i sumLo, __m256i sumHi, int amount64,
                                                          int threshold64)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i lo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(_mm256_unpacklo_epi16(channels, zero), 14), sumLo), round),
        8);
    const __m256i hi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(_mm256_unpackhi_epi16(channels, zero), 14), sumHi), round),
        8);
    const __m256i d = _mm256_packs_epi32(lo, hi);
    const __m256i scale = WeightPair256(static_cast<std::int16_t>(amount64), 2048);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i change =
        _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, ones), scale), 12),
                           _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, ones), scale), 12));
    const __m256i magnitude = _mm256_abs_epi16(d);
    const __m256i keep = _mm256_cmpgt_epi16(magnitude, _mm256_set1_epi16(static_cast<std::int16_t>(threshold64 - 1)));
    return _mm256_and_si256(change, keep);
}

}  // namespace

int SharpenRowSse2(const std::uint8_t* padded, int end, const std::int16_t* weights, int taps, std::int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= end; i += 16) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < taps; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + i + 3 * k));
            const __m128i w = _mm_set1_epi16(weights[k]);
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), hi);
    }
    return i;
}

__attribute__((target("avx2"))) int SharpenRowAvx2(const std::uint8_t* padded, int end, const std::int16_t* weights,
                                                   int taps, std::int16_t* out)
{
    int i = 0;
    for (; i + 16 <= end; i += 16) {
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < taps; ++k) {
            const __m256i v =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + i + 3 * k)));
            sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(v, _mm256_set1_epi16(weights[k])));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sum);
    }
    return i;
}

int SharpenMixSse2(const std::int16_t* const* rows, const std::int16_t* weights, int taps, const std::uint8_t* original,
                   int end, int amount64, int threshold64, std::uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= end; i += 8) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : zero;
            const __m128i w = WeightPair(weights[k], pair ? weights[k + 1] : std::int16_t{0});
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        const __m128i channels =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(original + i)), zero);
        const __m128i result = _mm_add_epi16(channels, ChangeSse2(channels, lo, hi, amount64, threshold64));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(result, zero));
    }
    return i;
}

__attribute__((target("avx2"))) int SharpenMixAvx2(const std::int16_t* const* rows, const std::int16_t* weights,
                                                   int taps, const std::uint8_t* original, int end, int amount64,
                                                   int threshold64, std::uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= end; i += 16) {
        __m256i lo = zero, hi = zero;
        for (int k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i b = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : zero;
            const __m256i w = WeightPair256(weights[k], pair ? weights[k + 1] : std::int16_t{0});
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        const __m256i channels = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(original + i)));
        const __m256i result = _mm256_add_epi16(channels, ChangeAvx2(channels, lo, hi, amount64, threshold64));
        // packus works per half: bytes 0..7 | 0..7 | 8..15 | 8..15; gather
        // the first and third quarters.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}

}  // namespace lumivast

#endif
