// SPDX-License-Identifier: GPL-3.0-or-later
// The taps of one axis: every target pixel's contributors in flat arrays,
// with what the pixel loops need beside them, from one function, TapsFor.
//
// The kernel is never called inside a pixel loop: the contributor lists of
// an axis are computed once, in extended precision, into one flat table of
// weights and source indices that the horizontal and the vertical pass read
// alike. Building them is about a fifth of a resampling, and a batch meets
// the same sizes photo after photo, so TapsFor keeps the last few axes.
//
// Ownership: TapsFor hands out shared, immutable taps; a caller holds them
// as long as it needs, whatever the cache drops meanwhile. Thread-safe.
// Errors: only std::bad_alloc.
#pragma once

#include "imaging/resample.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumivast {

// Divides channel sums by a list's total exactly as the plain loops do, but
// four lanes at a time in single precision: q = trunc((s + 0.5 sgn d) / d),
// then saturate to 0..255.
//
// Why that is exact for 2 <= |d| < 8192: only quotients in 0..255 need to be
// right (others saturate either way), so |s| < 256 |d| < 2^21 and s + 0.5 is
// exact in a float. The true (s + 0.5)/d lies at least 0.5/|d| > 6.1e-5 from
// any integer, while two float roundings (the reciprocal and the product) move
// a value below 256 by at most 256 * 2^-23 = 3.1e-5. Larger sums only ever
// land further out of range, keeping their sign; |d| >= 2 keeps every product
// below 2^31 so the float-to-int conversion cannot overflow. Other totals (0,
// +-1, huge) take the plain per-channel route.
struct TDivider {
    bool Fast = false;
    float Bias = 0, Inverse = 0;

    explicit TDivider(std::uint32_t total);
};

// One axis's contributor lists in flat arrays: the taps of target i are
// [Start[i], Start[i + 1]), padded to an even count with a zero weight so
// the loops can always take two at a time. Weights are in 1/256 units and
// not normalised (see ForEachContributor in resample_taps.cpp).
struct TAxisTaps {
    std::vector<std::int32_t> Start;
    std::vector<std::int32_t> Index;
    std::vector<std::int32_t> Weight;
    // Weight[2n] in the low and Weight[2n + 1] in the high 16 bits, as the
    // multiply-add wants them.
    std::vector<std::uint32_t> Pair;
    std::vector<std::uint32_t> Total;  // sum of the weights, wrapped
    std::vector<TDivider> Dividers;    // one per target, for its Total
    bool Narrow = true;                // every weight fits in 16 bits
    bool Identity = false;             // every list is exactly (256, i)
};

// The taps of one axis for the scale AxisScale(sourceLength, targetLength):
// those kept when the same axis (lengths, kernel, radius) was resampled
// lately, else built and kept.
std::shared_ptr<const TAxisTaps> TapsFor(int sourceLength, int targetLength, TKernelFunction kernel, float radius);

// Whether TapsFor would find the axis kept right now; a hint for deciding
// whether building is worth a second thread, since another thread may change
// the cache before TapsFor is called.
bool TapsKept(int sourceLength, int targetLength, TKernelFunction kernel, float radius);

}  // namespace lumivast
