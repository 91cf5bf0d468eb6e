// SPDX-License-Identifier: GPL-3.0-or-later
// Output sharpening: an unsharp mask for the fitted picture, sized for the
// output as screen-export sharpening is.
//
// SharpenBitmap(bitmap, level) sharpens a 24-bit bitmap in place; None
// leaves every byte alone. It belongs after the resize and before the border
// and the caption, which must stay crisp as drawn. UnsharpMaskFor gives the
// figures a level uses for an output size, UnsharpMask applies any figures.
//
// The figures. A Gaussian blur of sigma (in output pixels) growing gently
// with the output's long side: 0.55 + 0.00015 x long side, held within
// 0.6..1.4 (0.70 at 1000 px, 0.85 at 2000, 1.15 at 4000): a small picture
// has its detail in single pixels, a big one spreads the same detail over
// more; the same kernel serves every level. Amount (in 1/64) and threshold
// per level: Low 29 (0.45), 3 levels; Standard 48 (0.75), 2; High 70
// (1.09), 2.
// A channel whose difference to its blur is below the threshold is left as
// it is, so flat areas (sky, skin) gain no grain and JPEG noise no halo.
//
// The arithmetic, all integer, so every byte is fixed: the blur is
// separable, with weights in 1/128 summing to exactly 128; the row pass
// keeps 16-bit sums (at most 255 x 128), the column pass 32-bit ones in
// 1/16384. d = channel x 16384 - blur, rounded to 1/64 of a level:
// d64 = (d + 128) >> 8 (arithmetic shift). When |d64| >= threshold x 64 the
// channel becomes channel + ((d64 x amount64 + 2048) >> 12), amount64 being
// the amount in 1/64, clamped to 0..255; otherwise it stays.
//
// Edges: pixels beyond the picture repeat the edge pixel (rows and
// columns), so the edge is compared with itself and gets no dark or light
// rim. The SSE2 and AVX2 loops (sharpen_x86.cpp) give exactly the bytes of
// the plain ones; the level in use is the resampler's (ResampleSimd, capped
// by SetResampleSimd). Rows are split over threads with ParallelFor, within
// the process's thread budget; which thread runs which rows never changes a
// byte.
//
// Errors: a bitmap that is not 24-bit throws Exception and is left alone;
// an empty one is left alone. Exhausted memory throws std::bad_alloc.
#pragma once

#include "platform/bitmap.h"

#include <cstdint>
#include <vector>

namespace lumivast {

// The output sharpening levels; the numbers are meant to be stored.
enum class TSharpenLevel : std::uint8_t { None = 0, Low = 1, Standard = 2, High = 3 };

struct TUnsharpMask {
    // Blur weights in 1/128, an odd count centred on the pixel, summing to
    // 128, each 0..128. Empty: nothing to do.
    std::vector<std::int16_t> Weights;
    int Amount64 = 0;   // strength in 1/64 (64 = 1.0), 0..1023
    int Threshold = 0;  // in levels, 0..255
    friend bool operator==(const TUnsharpMask&, const TUnsharpMask&) = default;
};

// The blur sigma for an output whose long side is longSide pixels.
double SharpenSigma(int longSide);
// Weights of a Gaussian of the given sigma (> 0): taps out to 3 sigma, the
// ones that round to 0 dropped, the centre taking what rounding left over.
std::vector<std::int16_t> GaussianWeights(double sigma);
// The figures of a level for a width x height output (None: empty weights).
TUnsharpMask UnsharpMaskFor(TSharpenLevel level, int width, int height);

// Sharpens source into target (24-bit, both the same size; they may not be
// the same bitmap). Throws Exception for other formats or sizes, or for
// figures outside the ranges above.
void UnsharpMask(const TBitmap& source, TBitmap& target, const TUnsharpMask& mask);
// Sharpens bitmap in place with the figures of level for its size.
void SharpenBitmap(TBitmap& bitmap, TSharpenLevel level);

}  // namespace lumivast
