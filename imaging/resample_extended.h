// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler's arithmetic: x87 extended precision, rounded to single
// where a value is stored.
//
// Shared by the kernels (resample_kernels.cpp) and the contributor lists
// (resample_taps.cpp): both must compute every intermediate value the same
// way, for the weights, and so every output byte, to be reproducible. Never
// let the compiler use fast-math on the files that include this.
#pragma once

#include <limits>

namespace lumivast {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "the resampler needs x87 extended precision");

// Rounds to single: the one place where a stored value loses precision.
inline float S(Extended v)
{
    return static_cast<float>(v);
}

}  // namespace lumivast
