// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler: resizes a 24-bit bitmap with one of seven separable kernels.
//
// Two passes: source -> work bitmap (target width x source height) along the
// rows, then work bitmap -> target down the columns. For each axis every
// target pixel gets a list of contributing source pixels with integer weights
// in 1/256 units; the pixel loops only add integer products.
//
// Determinism: every output byte is fixed. Scales, centres and kernel values
// are single-precision numbers computed with x87 extended (long double)
// arithmetic and rounded to single where a value is stored; weights are the
// extended product rounded half to even; sums wrap at 32 bits; a channel is
// its sum divided by the list's actual weight total, truncated, then clamped
// to 0..255. The work bitmap holds 8-bit values. The fast passes (several
// threads, SIMD) produce exactly the bytes of the plain FillChannelLines /
// ApplyContributors loops.
//
// Errors: a target 1 pixel wide from a wider source, or a height of 1 on
// either side, throws Exception before anything is written. A size of 0
// anywhere writes nothing. Exhausted memory throws std::bad_alloc. Threads
// are joined before any call returns.
#pragma once

#include "platform/bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivast {

// The resize methods of ResizeBitmap; the numbers are stored and compared.
enum class ResampleFilter : std::uint8_t {
    Box = 0,       // nearest neighbour, radius 0.5
    Triangle = 1,  // linear interpolation, radius 1
    Hermite = 2,   // cubic 2a^3 - 3a^2 + 1, radius 1
    Bell = 3,      // quadratic B-spline, radius 1.5 (smooths at equal size)
    Spline = 4,    // cubic B-spline, radius 2 (smooths at equal size)
    Lanczos3 = 5,  // sinc windowed by sinc(x/3), radius 3: what every resize uses
    Mitchell = 6,  // Mitchell-Netravali B = C = 1/3, radius 2
    Halftone = 7,  // not a kernel: the toolkit's area-averaging stretch
};

using TKernelFunction = float (*)(float);

float BoxWeight(float x);
float TriangleWeight(float x);
float HermiteWeight(float x);
float BellWeight(float x);
float SplineWeight(float x);
float Lanczos3Weight(float x);
float MitchellWeight(float x);
// sin(pi x) / (pi x), 1 at 0.
float NormalizedSinc(float x);

// Indexed by ResampleFilter Box..Mitchell.
extern const std::array<TKernelFunction, 7> KernelTable;
extern const std::array<float, 7> KernelRadius;

struct TContributor {
    std::int32_t Weight;       // kernel value x 256, rounded
    std::int32_t SourceIndex;  // pixel within the source line or column
    friend bool operator==(const TContributor&, const TContributor&) = default;
};
using TContributors = std::vector<TContributor>;

struct TContributorEntry {
    std::int32_t Count = 0;  // contributors in use
    TContributors Contributors;
};
// One entry per target column (horizontal pass) or target row (vertical).
using TContributorList = std::vector<TContributorEntry>;

// The scale of one axis: s((target - 1) / (source - 1)), so that the first
// and last target pixels fall on the first and last source pixels;
// s(target / source) when the source is 1 pixel long. A target of 1 from a
// longer source gives 0, which no list can be built with: ResampleTwoPass
// refuses those sizes first.
float AxisScale(int sourceLength, int targetLength);

// Contributor lists of every target index for one axis. Indices that the
// mirror rule would put outside the line (sources or targets shorter than the
// kernel's reach) are clamped into 0..sourceLength - 1.
TContributorList BuildContributorList(int sourceLength, int targetLength, float scale, TKernelFunction kernel,
                                      float radius);

// The three channel buffers of the calling thread. FillChannelLines loads
// `count` pixels starting at `first`, `step` bytes apart; ApplyContributors
// writes one B, G, R pixel at `destination` from the buffers.
void FillChannelLines(int count, std::ptrdiff_t step, const std::uint8_t* first);
void ApplyContributors(int count, const TContributors& contributors, std::uint8_t* destination);
// Frees the calling thread's channel buffers.
void ReleaseChannelBuffers();

// The instruction set of the pixel loops. Every level gives the same bytes;
// choosing one is for tests and benchmarks. By default the best the
// processor has is used.
enum class TResampleSimd { Scalar, Sse2, Avx2 };
// The level in use: the best available, capped by SetResampleSimd.
TResampleSimd ResampleSimd();
void SetResampleSimd(TResampleSimd cap);

// Resamples source (24-bit, any size) into target, which must already be a
// 24-bit bitmap of the wanted size. Throws Exception for the sizes the
// header names, and for a bitmap that is not 24-bit.
void ResampleTwoPass(TKernelFunction kernel, const TBitmap& source, TBitmap& target, float radius);

// Resizes source into target: a radius of 0 takes the filter's own. The
// target becomes a 24-bit newWidth x newHeight bitmap, the source is switched
// to 24 bits. A refused size (see above), a negative size or a filter that is
// not a kernel throws Exception and changes neither bitmap.
void StretchBitmap(int newWidth, int newHeight, ResampleFilter filter, float radius, TBitmap& source, TBitmap& target);

}  // namespace lumivast
