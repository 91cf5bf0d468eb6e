#include "imaging/resample.h"

#include "imaging/resample_passes.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#if defined(LUMIVAST_X86_SIMD)
#include <immintrin.h>
#endif

namespace lumivast {

// ---- the fast passes -----------------------------------------------------
//
// Integer sums are exact modulo 2^32 whatever their order, so the passes may
// regroup them freely: they process two taps at a time with 16-bit
// multiply-adds (a weight is at most 256 in magnitude and a channel at most
// 255, so a pair of products fits in 32 bits), many pixels per instruction,
// and several threads. What must match the plain routines bit for bit is the
// final division, see TDivider.

namespace {
// ---- pixel loops ----------------------------------------------------------
//
// Each loop comes in a plain form and, on x86, SSE2 and AVX2 forms; the
// level in force picks one per call. A list whose total the TDivider cannot
// take, or whose weights are too wide for 16 bits, always goes the plain way.

std::atomic<int> simdCap{static_cast<int>(TResampleSimd::Avx2)};

TResampleSimd SupportedSimd()
{
#if defined(LUMIVAST_X86_SIMD)
    static const TResampleSimd supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? TResampleSimd::Avx2 : TResampleSimd::Sse2;
    }();
    return supported;
#else
    return TResampleSimd::Scalar;
#endif
}

bool HasSsse3()
{
#if defined(LUMIVAST_X86_SIMD)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
    return has;
#else
    return false;
#endif
}

#if defined(LUMIVAST_X86_SIMD)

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
                p[r] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[4 * half + r] + 3 * x)), spread);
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
void HorizontalHalfSse2(const TAxisTaps& taps, const std::uint8_t* block,
                        int half, std::uint8_t* const out[kBlockRows], int rowCount, int targetWidth)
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
        const __m128 bias = _mm_set1_ps(taps.Dividers[x].Bias), inverse = _mm_set1_ps(taps.Dividers[x].Inverse);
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
        const __m256 bias = _mm256_set1_ps(taps.Dividers[x].Bias), inverse = _mm256_set1_ps(taps.Dividers[x].Inverse);
        // The in-lane packs put the rows back in order: 0 to 3, then 4 to 7.
        const __m256i q = _mm256_packus_epi16(
            _mm256_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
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
void VerticalRowSse2(const TAxisTaps& taps, int y, const std::uint8_t* work,
                     std::ptrdiff_t workStride, std::uint8_t* out, int bytes)
{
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

__attribute__((target("avx2"))) void VerticalRowAvx2(const TAxisTaps& taps, int y,
                                                     const std::uint8_t* work, std::ptrdiff_t workStride,
                                                     std::uint8_t* out, int bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256 bias = _mm256_set1_ps(taps.Dividers[y].Bias),
                 inverse = _mm256_set1_ps(taps.Dividers[y].Inverse);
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
        const __m256i q = _mm256_packus_epi16(
            _mm256_packs_epi32(DivideLanes(acc0, bias, inverse), DivideLanes(acc1, bias, inverse)),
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

#endif  // LUMIVAST_X86_SIMD

void InterleaveRows(const std::uint8_t* const rows[kBlockRows], int width, std::uint8_t* block, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (simd != TResampleSimd::Scalar && HasSsse3()) {
        InterleaveRowsSsse3(rows, width, block);
        return;
    }
#endif
    (void)simd;
    InterleaveRowsPlain(rows, width, block);
}

void HorizontalBlock(const TAxisTaps& taps, const std::uint8_t* block,
                     std::uint8_t* const out[kBlockRows], int rowCount, int targetWidth, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (simd == TResampleSimd::Avx2) {
        HorizontalBlockAvx2(taps, block, out, rowCount, targetWidth);
        return;
    }
    if (simd == TResampleSimd::Sse2) {
        HorizontalHalfSse2(taps, block, 0, out, rowCount, targetWidth);
        HorizontalHalfSse2(taps, block, 1, out, rowCount, targetWidth);
        return;
    }
#endif
    (void)simd;
    HorizontalBlockPlain(taps, block, out, rowCount, targetWidth);
}

void VerticalRow(const TAxisTaps& taps, int y, const std::uint8_t* work,
                 std::ptrdiff_t workStride, std::uint8_t* out, int bytes, TResampleSimd simd)
{
#if defined(LUMIVAST_X86_SIMD)
    if (taps.Narrow && taps.Dividers[y].Fast) {
        if (simd == TResampleSimd::Avx2) {
            VerticalRowAvx2(taps, y, work, workStride, out, bytes);
            return;
        }
        if (simd == TResampleSimd::Sse2) {
            VerticalRowSse2(taps, y, work, workStride, out, bytes);
            return;
        }
    }
#endif
    (void)simd;
    VerticalRowPlain(taps, y, work, workStride, out, bytes);
}

// Runs body(begin, end, slot) over [0, count) split into contiguous parts,
// one per thread, the calling thread taking the first. Joins before
// returning, also when something throws.
template <typename Body>
void SplitOverThreads(int count, int threads, Body&& body)
{
    threads = std::max(1, std::min(threads, count));
    if (threads == 1) {
        body(0, count, 0);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    const auto part = [&](int slot) {
        try {
            body(static_cast<int>(static_cast<std::int64_t>(count) * slot / threads),
                 static_cast<int>(static_cast<std::int64_t>(count) * (slot + 1) / threads), slot);
        } catch (...) {
            errors[static_cast<std::size_t>(slot)] = std::current_exception();
        }
    };
    try {
        for (int slot = 1; slot < threads; ++slot)
            pool.emplace_back(part, slot);
    } catch (...) {
        // No thread to be had: whatever did not start runs here.
        for (int slot = static_cast<int>(pool.size()) + 1; slot < threads; ++slot)
            part(slot);
    }
    part(0);
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Threads worth starting for about `taps` multiply-adds: one per core, but
// not for work that a thread's start-up would outweigh.
int ThreadsFor(std::int64_t taps)
{
    constexpr std::int64_t kTapsPerThread = 400000;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return static_cast<int>(std::clamp<std::int64_t>(taps / kTapsPerThread, 1, std::min(cores, 16)));
}

}  // namespace

// ---- entry points --------------------------------------------------------

TResampleSimd ResampleSimd()
{
    return static_cast<TResampleSimd>(std::min(simdCap.load(), static_cast<int>(SupportedSimd())));
}

void SetResampleSimd(TResampleSimd cap)
{
    simdCap.store(static_cast<int>(cap));
}

namespace {

// sizes the scales cannot handle (a horizontal scale of 0, a vertical scale
// dividing by zero), before anything is touched.
bool CheckSizes(int sw, int sh, int dw, int dh)
{
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return false;
    if (dw == 1 && sw > 1)
        throw Exception(QStringLiteral("Cannot resize %1 x %2 to %3 x %4: a width of 1 pixel from a wider picture")
                            .arg(sw)
                            .arg(sh)
                            .arg(dw)
                            .arg(dh));
    if (sh == 1 || dh == 1)
        throw Exception(
            QStringLiteral("Cannot resize %1 x %2 to %3 x %4: a height of 1 pixel").arg(sw).arg(sh).arg(dw).arg(dh));
    return true;
}

}  // namespace

void ResampleTwoPass(TKernelFunction kernel, const TBitmap& source, TBitmap& target, float radius)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw Exception(QStringLiteral("The resampler needs 24-bit bitmaps"));
    const int sw = source.Width(), sh = source.Height(), dw = target.Width(), dh = target.Height();
    if (!CheckSizes(sw, sh, dw, dh))
        return;

    // The taps come from the cache when the same sizes were resampled
    // lately; when both axes must be built, the rows' are built on a second
    // thread while this one builds the columns'.
    std::shared_ptr<const TAxisTaps> columnTaps, rowTaps;
    if (!TapsKept(sw, dw, kernel, radius) && !TapsKept(sh, dh, kernel, radius) &&
        std::thread::hardware_concurrency() > 1 && static_cast<std::int64_t>(dw) + dh > 256) {
        std::exception_ptr rowsError;
        std::thread rowBuilder;
        const auto buildRows = [&] {
            try {
                rowTaps = TapsFor(sh, dh, kernel, radius);
            } catch (...) {
                rowsError = std::current_exception();
            }
        };
        try {
            rowBuilder = std::thread(buildRows);
        } catch (...) {
            buildRows();
        }
        try {
            columnTaps = TapsFor(sw, dw, kernel, radius);
        } catch (...) {
            if (rowBuilder.joinable())
                rowBuilder.join();
            throw;
        }
        if (rowBuilder.joinable())
            rowBuilder.join();
        if (rowsError)
            std::rethrow_exception(rowsError);
    } else {
        columnTaps = TapsFor(sw, dw, kernel, radius);
        rowTaps = TapsFor(sh, dh, kernel, radius);
    }
    const TAxisTaps& columns = *columnTaps;
    const TAxisTaps& rows = *rowTaps;

    const TResampleSimd simd = ResampleSimd();

    // Work rows: 8-bit B, G, R like a bitmap, with a spare byte for the
    // horizontal pass's 4-byte stores and room for the vertical pass's
    // 32-byte loads.
    const int rowBytes = 3 * dw;
    const std::ptrdiff_t workStride = (rowBytes + 1 + 31) / 32 * 32;
    // Left uninitialised but for the bytes past each row, which the wide
    // loads read and whose results are dropped.
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[static_cast<std::size_t>(workStride) * sh]);
    for (int y = 0; y < sh; ++y)
        std::memset(work.get() + y * workStride + rowBytes, 0, static_cast<std::size_t>(workStride - rowBytes));

    // Work rows no target row reads need not be made (a shrink by 512 or
    // more can leave rows out).
    std::vector<std::uint8_t> needed(static_cast<std::size_t>(sh), 0);
    for (const std::int32_t i : rows.Index)
        needed[static_cast<std::size_t>(i)] = 1;

    // Horizontal pass: blocks of source rows split over threads, each
    // thread with its own interleaving buffer.
    const int blocks = (sh + kBlockRows - 1) / kBlockRows;
    const int horizontalThreads = ThreadsFor(static_cast<std::int64_t>(columns.Index.size()) * sh);
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(horizontalThreads));
    for (std::vector<std::uint8_t>& s : scratch)
        s.resize(static_cast<std::size_t>(kBlockPixelBytes) * static_cast<std::size_t>(sw));
    SplitOverThreads(blocks, horizontalThreads, [&](int begin, int end, int slot) {
        std::uint8_t* block = scratch[static_cast<std::size_t>(slot)].data();
        for (int n = begin; n < end; ++n) {
            const int y0 = n * kBlockRows, count = std::min(kBlockRows, sh - y0);
            const std::uint8_t* in[kBlockRows];
            std::uint8_t* out[kBlockRows];
            bool wanted = false;
            for (int r = 0; r < kBlockRows; ++r) {
                const int y = y0 + std::min(r, count - 1);
                in[r] = source.ScanLine(y);
                out[r] = work.get() + y * workStride;
                wanted = wanted || needed[static_cast<std::size_t>(y)];
            }
            if (!wanted)
                continue;
            if (columns.Identity) {
                for (int r = 0; r < count; ++r)
                    std::memcpy(out[r], in[r], static_cast<std::size_t>(rowBytes));
                continue;
            }
            InterleaveRows(in, sw, block, simd);
            HorizontalBlock(columns, block, out, count, dw, simd);
        }
    });

    // Vertical pass: target rows split over threads.
    const int verticalThreads = ThreadsFor(static_cast<std::int64_t>(rows.Index.size()) * dw);
    SplitOverThreads(dh, verticalThreads, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = target.ScanLine(y);
            if (rows.Identity)
                std::memcpy(out, work.get() + y * workStride, static_cast<std::size_t>(rowBytes));
            else
                VerticalRow(rows, y, work.get(), workStride, out,
                            rowBytes, simd);
        }
    });
}

void StretchBitmap(int newWidth, int newHeight, ResampleFilter filter, float radius, TBitmap& source,
                   TBitmap& target)
{
    const auto index = static_cast<std::size_t>(filter);
    if (index >= KernelTable.size())
        throw Exception(QStringLiteral("Unknown resampling filter %1").arg(index));
    if (newWidth < 0 || newHeight < 0)
        throw Exception(QStringLiteral("Cannot resize to %1 x %2").arg(newWidth).arg(newHeight));
    CheckSizes(source.Width(), source.Height(), newWidth, newHeight);
    if (radius == 0.0f)
        radius = KernelRadius[index];
    TBitmap fresh(newWidth, newHeight, TPixelFormat::pf24bit);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    ResampleTwoPass(KernelTable[index], source, fresh, radius);
    target = std::move(fresh);
}

}  // namespace lumivast
