// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler in its plain form: per channel, one tap at a time, in the
// order the lists give.
//
// Two sets of loops that define what every other form must write: the
// public FillChannelLines / ApplyContributors, which walk a
// TContributorList pixel by pixel and from which the tests build their
// reference resampling, and the plain pixel loops of the two passes
// (resample_passes.h), which run where no SIMD form applies. Both share
// FinishChannel, the one definition of how a sum becomes a byte.
#include "imaging/resample_passes.h"

#include <algorithm>
#include <vector>

namespace lumivast {

namespace {

struct ChannelBuffers {
    std::vector<std::int32_t> Red, Green, Blue;
};

ChannelBuffers& Channels()
{
    thread_local ChannelBuffers buffers;
    return buffers;
}

inline std::uint8_t ClampByte(std::int64_t v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One channel from its wrapped 32-bit sum and the list's wrapped total.
inline std::uint8_t FinishChannel(std::uint32_t sum, std::uint32_t total)
{
    if (total == 0)
        return ClampByte(sum >> 8);
    // 64-bit so that INT_MIN / -1 is just a large number to clamp.
    return ClampByte(static_cast<std::int64_t>(static_cast<std::int32_t>(sum)) / static_cast<std::int32_t>(total));
}

}  // namespace

void FillChannelLines(int count, std::ptrdiff_t step, const std::uint8_t* first)
{
    ChannelBuffers& c = Channels();
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    if (c.Red.size() < n) {
        c.Red.resize(n);
        c.Green.resize(n);
        c.Blue.resize(n);
    }
    const std::uint8_t* q = first;
    for (std::size_t m = 0; m < n; ++m, q += step) {
        c.Red[m] = q[2];
        c.Green[m] = q[1];
        c.Blue[m] = q[0];
    }
}

void ApplyContributors(int count, const TContributors& contributors, std::uint8_t* destination)
{
    const ChannelBuffers& c = Channels();
    // Unsigned arithmetic: the sums wrap at 32 bits by definition.
    std::uint32_t total = 0, r = 0, g = 0, b = 0;
    for (int n = 0; n < count; ++n) {
        const auto w = static_cast<std::uint32_t>(contributors[static_cast<std::size_t>(n)].Weight);
        const auto i = static_cast<std::size_t>(contributors[static_cast<std::size_t>(n)].SourceIndex);
        total += w;
        r += w * static_cast<std::uint32_t>(c.Red[i]);
        g += w * static_cast<std::uint32_t>(c.Green[i]);
        b += w * static_cast<std::uint32_t>(c.Blue[i]);
    }
    destination[2] = FinishChannel(r, total);
    destination[1] = FinishChannel(g, total);
    destination[0] = FinishChannel(b, total);
}

void ReleaseChannelBuffers()
{
    ChannelBuffers& c = Channels();
    c.Red = {};
    c.Green = {};
    c.Blue = {};
}

void InterleaveRowsPlain(const std::uint8_t* const rows[kBlockRows], int width, std::uint8_t* block, int first)
{
    for (int r = 0; r < kBlockRows; ++r) {
        const std::uint8_t* src = rows[r] + 3 * first;
        std::uint8_t* dst = block + kBlockPixelBytes * first + 4 * r;
        for (int x = first; x < width; ++x, src += 3, dst += kBlockPixelBytes) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
        }
    }
}

void HorizontalPixelPlain(const TAxisTaps& taps, int x, const std::uint8_t* block, int r, std::uint8_t* out)
{
    std::uint32_t red = 0, green = 0, blue = 0;
    for (int t = taps.Start[x]; t < taps.Start[x + 1]; ++t) {
        const auto w = static_cast<std::uint32_t>(taps.Weight[t]);
        const std::uint8_t* p = block + kBlockPixelBytes * static_cast<std::ptrdiff_t>(taps.Index[t]) + 4 * r;
        blue += w * p[0];
        green += w * p[1];
        red += w * p[2];
    }
    out[0] = FinishChannel(blue, taps.Total[x]);
    out[1] = FinishChannel(green, taps.Total[x]);
    out[2] = FinishChannel(red, taps.Total[x]);
}

void HorizontalBlockPlain(const TAxisTaps& taps, const std::uint8_t* block, std::uint8_t* const out[kBlockRows],
                          int rowCount, int targetWidth)
{
    for (int r = 0; r < rowCount; ++r)
        for (int x = 0; x < targetWidth; ++x)
            HorizontalPixelPlain(taps, x, block, r, out[r] + 3 * x);
}

void VerticalRowPlain(const TAxisTaps& taps, int y, const std::uint8_t* work, std::ptrdiff_t workStride,
                      std::uint8_t* out, int bytes)
{
    for (int o = 0; o < bytes; ++o) {
        std::uint32_t sum = 0;
        for (int t = taps.Start[y]; t < taps.Start[y + 1]; ++t)
            sum += static_cast<std::uint32_t>(taps.Weight[t]) * work[taps.Index[t] * workStride + o];
        out[o] = FinishChannel(sum, taps.Total[y]);
    }
}

}  // namespace lumivast
