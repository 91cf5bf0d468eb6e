// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels: seven weight functions, the table that pairs each with its
// radius, and the scale of an axis.
//
// Kept apart from the lists and the pixel loops because this is where the
// output's exactness starts: every weight the lists hold is one of these
// values, computed in extended precision (resample_extended.h) and rounded
// to single at fixed points. A change here changes bytes; the tests hold
// the kernels to a sinl-based evaluation and to tables of exact weights.
#include "imaging/resample.h"
#include "imaging/resample_extended.h"

#include <cmath>

namespace lumivast {

namespace {

// The nearest extended values to the kernels' non-binary constants.
constexpr Extended kPi = 3.14159265358979323846264338327950288L;
constexpr Extended kTwoThirds = 2.0L / 3.0L;
constexpr Extended kSixteenThirds = 16.0L / 3.0L;
constexpr Extended kMinusSevenThirds = -7.0L / 3.0L;
constexpr Extended kThirtyTwoThirds = 32.0L / 3.0L;

// sin(y) in extended precision. On x86 that is the FPU's own FSIN, which is
// several times faster than the library's sinl (it dominated the building of
// the lists) and, for the sinc's arguments (|y| <= 3 pi), agrees with sinl
// to far below what the rounding to single can see; the tests compare the
// kernels with a sinl-based evaluation.
inline Extended Sine(Extended y)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    if (std::fabs(y) < 0x1p62L) {  // FSIN's own range
        asm("fsin" : "+t"(y));
        return y;
    }
#endif
    return sinl(y);
}

}  // namespace

float NormalizedSinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    const float y = S(kPi * x);
    return S(Sine(y) / y);
}

float BoxWeight(float x)
{
    // Half-open on purpose: -0.5 is out and +0.5 is in, so a centre that falls
    // exactly between two pixels takes the one after it.
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float TriangleWeight(float x)
{
    const float a = std::fabs(x);
    if (a < 1.0f)
        return S(1.0L - a);
    return 0.0f;
}

float HermiteWeight(float x)
{
    const Extended a = std::fabs(x);
    if (a < 1.0L)
        return S((a * a) * (2.0L * a - 3.0L) + 1.0L);
    return 0.0f;
}

float BellWeight(float x)
{
    const Extended a = std::fabs(x);
    if (a < 0.5L)
        return S(0.75L - a * a);
    if (a < 1.5L) {
        const Extended t = S(a - 1.5L);
        return S(t * t * 0.5L);
    }
    return 0.0f;
}

float SplineWeight(float x)
{
    const Extended a = std::fabs(x);
    if (a < 1.0L) {
        const Extended t = S(a * a);
        return S(0.5L * t * a - t + kTwoThirds);
    }
    if (a < 2.0L) {
        const Extended t = S(2.0L - a);
        return S(t * t * t / 6.0L);
    }
    return 0.0f;
}

float Lanczos3Weight(float x)
{
    const float a = std::fabs(x);
    if (a < 3.0f) {
        const Extended p = NormalizedSinc(a);
        return S(NormalizedSinc(S(static_cast<Extended>(a) / 3.0L)) * p);
    }
    return 0.0f;
}

float MitchellWeight(float x)
{
    const Extended a = std::fabs(x);
    const Extended t = S(a * a);
    if (a < 1.0L) {
        const Extended u = S(a * t * 7.0L - 12.0L * t + kSixteenThirds);
        return S(u / 6.0L);
    }
    if (a < 2.0L) {
        const Extended u = S(a * t * kMinusSevenThirds + 12.0L * t - 20.0L * a + kThirtyTwoThirds);
        return S(u / 6.0L);
    }
    return 0.0f;
}

const std::array<TKernelFunction, 7> KernelTable = {BoxWeight,    TriangleWeight, HermiteWeight, BellWeight,
                                                    SplineWeight, Lanczos3Weight, MitchellWeight};
const std::array<float, 7> KernelRadius = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};

float AxisScale(int sourceLength, int targetLength)
{
    if (sourceLength == 1)
        return S(static_cast<Extended>(targetLength) / sourceLength);
    return S(static_cast<Extended>(targetLength - 1) / (sourceLength - 1));
}

}  // namespace lumivast
