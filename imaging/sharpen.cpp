// SPDX-License-Identifier: GPL-3.0-or-later
// The unsharp mask: its figures, its plain loops (which define the bytes)
// and the driver that runs the rows over threads. The vector loops live in
// sharpen_x86.cpp.
#include "imaging/sharpen.h"

#include "imaging/resample.h"
#include "imaging/sharpen_rows.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumivast {

// ---- the figures ------------------------------------------------------------

double SharpenSigma(int longSide)
{
    // Grows with the long side and is held to 0.6..1.4: a 4000-pixel side gives 0.55 + 0.6 = 1.15,
    // anything under about 334 gives 0.6, and anything over about 5667 gives 1.4.
    return std::clamp(0.55 + 0.00015 * longSide, 0.6, 1.4);
}

// Builds a symmetric, odd-length 1-D Gaussian in 1/128 units whose entries add up to exactly 128.
// CheckMask demands that sum, and the mix step relies on it.
std::vector<std::int16_t> GaussianWeights(double sigma)
{
    // Reaches three sigma and at least one pixel: sigma 1.15 gives ceil(3.45) = 4.
    const int reach = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> g(static_cast<std::size_t>(reach) + 1);
    double total = 0;
    for (int k = 0; k <= reach; ++k) {
        g[static_cast<std::size_t>(k)] = std::exp(-k * k / (2.0 * sigma * sigma));
        // Side entries count twice, so each weight is normalised over the whole symmetric kernel,
        // not just one half.
        total += k == 0 ? g[0] : 2 * g[static_cast<std::size_t>(k)];
    }
    std::vector<long> half(g.size());
    int radius = 0;
    long outer = 0;
    for (int k = 1; k <= reach; ++k) {
        // Each side weight is rounded to 1/128. The radius stops at the last one that is not zero,
        // so trailing zero taps are dropped.
        half[static_cast<std::size_t>(k)] = std::lround(128.0 * g[static_cast<std::size_t>(k)] / total);
        if (half[static_cast<std::size_t>(k)] > 0)
            radius = k;
        outer += 2 * half[static_cast<std::size_t>(k)];
    }
    std::vector<std::int16_t> weights(2 * static_cast<std::size_t>(radius) + 1);
    for (int k = -radius; k <= radius; ++k)
        weights[static_cast<std::size_t>(k + radius)] =
            static_cast<std::int16_t>(k == 0 ? 128 - outer : half[static_cast<std::size_t>(std::abs(k))]);
    return weights;
}

// Picks the level's strength and threshold by enum value. None or an out-of-range level gives an
// empty mask, and callers treat that as no sharpening.
TUnsharpMask UnsharpMaskFor(TSharpenLevel level, int width, int height)
{
    struct TLevel {
        int Amount64, Threshold;
    };
    // Low 0.45, Standard 0.75, High 1.10 (in 1/64).
    static constexpr TLevel levels[] = {{0, 0}, {29, 3}, {48, 2}, {70, 2}};
    const auto index = static_cast<std::size_t>(level);
    if (level == TSharpenLevel::None || index >= std::size(levels))
        return {};
    return {GaussianWeights(SharpenSigma(std::max(width, height))), levels[index].Amount64, levels[index].Threshold};
}

// ---- the plain loops --------------------------------------------------------

void SharpenRowPlain(const std::uint8_t* padded, int begin, int end, const std::int16_t* weights, int taps,
                     std::int16_t* out)
{
    // Blurs one row horizontally over bytes [begin, end). The taps step 3 bytes, so each tap reads
    // the same channel of the next pixel. The sum is at most 255 * 128 = 32640, which fits in an
    // int16.
    for (int i = begin; i < end; ++i) {
        int sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * padded[i + 3 * k];
        out[i] = static_cast<std::int16_t>(sum);
    }
}

// Applies the vertical blur over the per-row sums and then the mask itself.
void SharpenMixPlain(const std::int16_t* const* rows, const std::int16_t* weights, int taps,
                     const std::uint8_t* original, int begin, int end, int amount64, int threshold64, std::uint8_t* out)
{
    for (int i = begin; i < end; ++i) {
        std::int32_t blur = 0;
        for (int k = 0; k < taps; ++k)
            blur += weights[k] * rows[k][i];
        const int channel = original[i];
        // This is the rounded original-minus-blur difference in 1/64 units. For example, channel
        // 100 with blur 96 * 16384 gives 65536 >> 8 = 256, that is 4 levels.
        const std::int32_t d64 = (channel * 16384 - blur + 128) >> 8;
        // Continuing that example with Amount64 48: (256 * 48 + 2048) >> 12 = 3, so the output is
        // 103. Differences below the threshold leave the channel unchanged.
        const int delta = std::abs(d64) >= threshold64 ? (d64 * amount64 + 2048) >> 12 : 0;
        out[i] = static_cast<std::uint8_t>(std::clamp(channel + delta, 0, 255));
    }
}

// ---- the driver ---------------------------------------------------------------

namespace {

// The vector form returns how many bytes it has done. The plain loop finishes from there, and does
// the whole row when no vector form runs.
void SharpenRow(const std::uint8_t* padded, int end, const std::int16_t* weights, int taps, std::int16_t* out,
                TResampleSimd simd)
{
    int done = 0;
#if defined(LUMIVAST_X86_SIMD)
    if (simd == TResampleSimd::Avx2)
        done = SharpenRowAvx2(padded, end, weights, taps, out);
    else if (simd == TResampleSimd::Sse2)
        done = SharpenRowSse2(padded, end, weights, taps, out);
#endif
    (void)simd;
    SharpenRowPlain(padded, done, end, weights, taps, out);
}

void SharpenMix(const std::int16_t* const* rows, const std::int16_t* weights, int taps, const std::uint8_t* original,
                int end, int amount64, int threshold64, std::uint8_t* out, TResampleSimd simd)
{
    int done = 0;
#if defined(LUMIVAST_X86_SIMD)
    if (simd == TResampleSimd::Avx2)
        done = SharpenMixAvx2(rows, weights, taps, original, end, amount64, threshold64, out);
    else if (simd == TResampleSimd::Sse2)
        done = SharpenMixSse2(rows, weights, taps, original, end, amount64, threshold64, out);
#endif
    (void)simd;
    SharpenMixPlain(rows, weights, taps, original, done, end, amount64, threshold64, out);
}

// Weights must be empty, or odd in count, each within 0..128 and summing to 128. Amount64 must be
// 0..1023 and Threshold 0..255; anything else throws.
void CheckMask(const TUnsharpMask& mask)
{
    const auto& w = mask.Weights;
    int total = 0;
    for (const std::int16_t v : w)
        total += v;
    const bool weightsOk = w.empty() || (w.size() % 2 == 1 && total == 128 &&
                                         std::all_of(w.begin(), w.end(), [](int v) { return v >= 0 && v <= 128; }));
    if (!weightsOk || mask.Amount64 < 0 || mask.Amount64 > 1023 || mask.Threshold < 0 || mask.Threshold > 255)
        throw Exception(QStringLiteral("Unusable sharpening figures"));
}

}  // namespace

// Source and target must be different bitmaps, because every target row reads neighbouring source
// rows that a shared bitmap would already have overwritten.
void UnsharpMask(const TBitmap& source, TBitmap& target, const TUnsharpMask& mask)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw Exception(QStringLiteral("Sharpening needs 24-bit bitmaps"));
    if (source.Width() != target.Width() || source.Height() != target.Height() || &source == &target)
        throw Exception(QStringLiteral("Sharpening needs a target of the source's size"));
    CheckMask(mask);
    const int width = source.Width(), height = source.Height(), bytes = 3 * width;
    // The figures are checked first, so bad ones throw even for an empty picture.
    if (source.Empty())
        return;
    if (mask.Weights.empty() || mask.Amount64 == 0) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target.ScanLine(y), source.ScanLine(y), static_cast<std::size_t>(bytes));
        return;
    }
    const int taps = static_cast<int>(mask.Weights.size()), reach = taps / 2;
    const std::int16_t* weights = mask.Weights.data();
    const int threshold64 = 64 * mask.Threshold;
    const TResampleSimd simd = ResampleSimd();
    // About as much work per part as the resampler gives one (see ThreadsFor
    // in resample.cpp): two passes of `taps` multiply-adds a channel.
    constexpr std::int64_t kTapsPerThread = 400000;
    // For example, 9 taps on 4000 x 3000 gives 2 * 9 * 12000 * 3000 / 400000 = 1620 parts' worth.
    // That is then clamped to the core count, and to at most 16.
    const std::int64_t work = 2LL * taps * bytes * height;
    const int threads = static_cast<int>(std::clamp<std::int64_t>(work / kTapsPerThread, 1, std::min(CoreCount(), 16)));
    // Each part keeps its own ring and padded row, so the parts share only read-only source rows
    // and disjoint target rows.
    ParallelFor(height, threads, [&](int begin, int end, int) {
        // Row sums of the last `taps` rows, kept in a ring: source row r sits
        // in slot r % taps, and the rows one target row needs (clamped to the
        // picture) are never more than taps apart.
        std::vector<std::int16_t> ring(static_cast<std::size_t>(taps) * static_cast<std::size_t>(bytes));
        // The row plus reach pixels on each side, which are filled with copies of the edge pixels.
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(3 * (width + 2 * reach)));
        std::vector<const std::int16_t*> rows(static_cast<std::size_t>(taps));
        const auto slot = [&](int r) { return ring.data() + static_cast<std::ptrdiff_t>(r % taps) * bytes; };
        // A part starts reach rows above its first row, so its first target row has its
        // neighbours' sums. Those rows are summed again by the part above.
        int next = std::max(0, begin - reach);
        for (int y = begin; y < end; ++y) {
            // Sums source rows only up to y + reach. The slot that holds row y - reach is
            // therefore not yet reused when row y is mixed.
            for (; next <= std::min(height - 1, y + reach); ++next) {
                const std::uint8_t* in = source.ScanLine(next);
                for (int k = 0; k < reach; ++k) {
                    std::memcpy(padded.data() + 3 * k, in, 3);
                    std::memcpy(padded.data() + 3 * (reach + width + k), in + bytes - 3, 3);
                }
                std::memcpy(padded.data() + 3 * reach, in, static_cast<std::size_t>(bytes));
                SharpenRow(padded.data(), bytes, weights, taps, slot(next), simd);
            }
            // Clamping repeats the top and bottom rows, as the padding does for the columns.
            for (int k = 0; k < taps; ++k)
                rows[static_cast<std::size_t>(k)] = slot(std::clamp(y + k - reach, 0, height - 1));
            SharpenMix(rows.data(), weights, taps, source.ScanLine(y), bytes, mask.Amount64, threshold64,
                       target.ScanLine(y), simd);
        }
    });
}

// Sharpens in place by copying the bitmap first, so UnsharpMask gets a separate source.
void SharpenBitmap(TBitmap& bitmap, TSharpenLevel level)
{
    const TUnsharpMask mask = UnsharpMaskFor(level, bitmap.Width(), bitmap.Height());
    if (mask.Weights.empty() || bitmap.Empty())
        return;
    const TBitmap source(bitmap);
    UnsharpMask(source, bitmap, mask);
}

}  // namespace lumivast
