// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/alphaplane.h"

#include "platform/exceptions.h"

#include <algorithm>

namespace lumivast {

// A negative side counts as 0 for the buffer, so values is then empty and Empty() holds; the
// vector value-initialises its bytes, so every pixel starts at 0, transparent.
TAlphaPlane::TAlphaPlane(int w, int h)
    : width(w), height(h), values(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)))
{
}

bool IsOpaque(const TAlphaPlane& alpha)
{
    return std::all_of(alpha.values.begin(), alpha.values.end(), [](std::uint8_t a) { return a == 255; });
}

TAlphaPlane ReducedPlane(const TAlphaPlane& alpha, int d)
{
    // A divisor of 1 or less, or an empty plane, gives back a plain copy of the plane.
    if (d <= 1 || alpha.Empty())
        return alpha;
    // The sizes round up, so a partial block still yields a value: width 10 with d 4 gives 3
    // columns, the last covering source columns 8 and 9.
    TAlphaPlane out((alpha.width + d - 1) / d, (alpha.height + d - 1) / d);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.width));
    for (int y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        // The last block row may be short: height 10, d 4, y 2 gives 10 - 8 = 2 rows.
        const int rows = std::min(d, alpha.height - y * d);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* in = alpha.Row(y * d + r);
            for (int x = 0; x < alpha.width; ++x)
                sums[static_cast<std::size_t>(x / d)] += in[x];
        }
        std::uint8_t* o = out.Row(y);
        for (int x = 0; x < out.width; ++x) {
            // n counts only the source pixels the block really has (2 x 2 = 4 in the corner
            // above), and adding n / 2 rounds the average to nearest.
            const auto n = static_cast<std::uint32_t>(rows * std::min(d, alpha.width - x * d));
            o[x] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + n / 2) / n);
        }
    }
    return out;
}

void LayOver(TBitmap& bitmap, const TAlphaPlane& alpha, TColor colour)
{
    if (bitmap.Width() != alpha.width || bitmap.Height() != alpha.height)
        throw Exception(QStringLiteral("The transparency does not fit the picture"));
    const TColor rgb = ColorToRGB(colour);
    // What each channel loses where the pixel is wholly transparent, in B, G, R order.
    const int gap[3] = {255 - GetBValue(rgb), 255 - GetGValue(rgb), 255 - GetRValue(rgb)};
    // Over white every gap is 0, so each pixel would stay as it is.
    if (gap[0] == 0 && gap[1] == 0 && gap[2] == 0)
        return;
    const int px = bitmap.BytesPerPixel();
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        const std::uint8_t* a = alpha.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += px) {
            // Fully transparent, white-backed channel 255 over a channel of 0: gap 255, clear 255,
            // 255 - (255 x 255 + 127) / 255 = 0, which is the colour exactly.
            const int clear = 255 - a[x];
            if (clear == 0)
                continue;
            // Only bytes B, G and R change, so a 32-bit pixel keeps its fourth byte; max(0, ...)
            // keeps the result a valid byte.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::max(0, p[c] - (gap[c] * clear + 127) / 255));
        }
    }
}

}  // namespace lumivast
