#include "imaging/resample.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumivast {

namespace {

// Every intermediate value is computed in x87 extended precision and only
// rounded to single where the result is stored; that is what makes the
// weights (and so every output byte) reproducible. Never let the compiler
// use fast-math here.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "the resampler needs x87 extended precision");

inline float S(Extended v)
{
    return static_cast<float>(v);
}

// The nearest extended values to the kernels' non-binary constants.
constexpr Extended kPi = 3.14159265358979323846264338327950288L;
constexpr Extended kTwoThirds = 2.0L / 3.0L;
constexpr Extended kSixteenThirds = 16.0L / 3.0L;
constexpr Extended kMinusSevenThirds = -7.0L / 3.0L;
constexpr Extended kThirtyTwoThirds = 32.0L / 3.0L;

}  // namespace

// ---- kernels -------------------------------------------------------------

float NormalizedSinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    const float y = S(kPi * x);
    return S(sinl(static_cast<Extended>(y)) / y);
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

// ---- contributor lists ---------------------------------------------------

float AxisScale(int sourceLength, int targetLength)
{
    if (sourceLength == 1)
        return S(static_cast<Extended>(targetLength) / sourceLength);
    return S(static_cast<Extended>(targetLength - 1) / (sourceLength - 1));
}

namespace {

// Mirror a position outside the line back onto it. The two ends differ: the
// near mirror is pixel 0 itself (-1 -> 1), the far one lies past the last
// pixel (S -> S - 1). Lines shorter than the kernel's reach can still land
// outside; those are clamped so no read ever leaves the line.
inline std::int32_t Reflect(std::int64_t j, std::int32_t length)
{
    if (j < 0)
        j = -j;
    else if (j >= length)
        j = 2 * static_cast<std::int64_t>(length) - 1 - j;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, 0, length - 1));
}

// Walks the candidates of every target index in order and hands each
// non-zero (weight, source index) to `add(target, weight, index)`.
//
// Weights are in units of 1/256 and not normalised: a list's total may be
// 254 or 257, and the pixel loops divide by the actual total. Rounding is
// half to even on the extended product v * k * 256, which is exact (two
// 24-bit significands fit in 64 bits), so no double rounding creeps in.
template <typename Emit>
void ForEachContributor(int sourceLength, int targetLength, float scale, TKernelFunction kernel, float radius,
                        Emit&& add)
{
    const Extended k = scale;
    const bool shrinking = scale < 1.0f;
    const Extended width = shrinking ? static_cast<Extended>(S(static_cast<Extended>(radius) / k)) : radius;
    for (int i = 0; i < targetLength; ++i) {
        const Extended centre = S(static_cast<Extended>(i) / k);
        const auto first = static_cast<std::int64_t>(floorl(centre - width));
        const auto last = static_cast<std::int64_t>(ceill(centre + width));
        for (std::int64_t j = first; j <= last; ++j) {
            const Extended offset = centre - static_cast<Extended>(j);
            Extended weight;
            if (shrinking) {
                const Extended v = kernel(S(offset * k));
                weight = rintl(v * k * 256.0L);
            } else {
                const Extended v = kernel(S(offset));
                weight = rintl(v * 256.0L);
            }
            if (weight != 0.0L)
                add(i, static_cast<std::int32_t>(weight), Reflect(j, sourceLength));
        }
    }
}

}  // namespace

TContributorList BuildContributorList(int sourceLength, int targetLength, float scale, TKernelFunction kernel,
                                      float radius)
{
    TContributorList list(static_cast<std::size_t>(std::max(targetLength, 0)));
    ForEachContributor(sourceLength, targetLength, scale, kernel, radius,
                       [&](int target, std::int32_t weight, std::int32_t index) {
                           TContributorEntry& entry = list[static_cast<std::size_t>(target)];
                           entry.Contributors.push_back(TContributor{weight, index});
                           ++entry.Count;
                       });
    return list;
}

// ---- the plain pixel routines --------------------------------------------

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
    return ClampByte(static_cast<std::int64_t>(static_cast<std::int32_t>(sum)) /
                     static_cast<std::int32_t>(total));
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

// ---- entry points --------------------------------------------------------

namespace {

// False when a size of 0 means there is nothing to write; throws for the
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

struct ChannelRelease {
    ~ChannelRelease() { ReleaseChannelBuffers(); }
};

}  // namespace

void ResampleTwoPass(TKernelFunction kernel, const TBitmap& source, TBitmap& target, float radius)
{
    if (source.PixelFormat() != TPixelFormat::pf24bit || target.PixelFormat() != TPixelFormat::pf24bit)
        throw Exception(QStringLiteral("The resampler needs 24-bit bitmaps"));
    const int sw = source.Width(), sh = source.Height(), dw = target.Width(), dh = target.Height();
    if (!CheckSizes(sw, sh, dw, dh))
        return;
    ChannelRelease release;
    TBitmap work(dw, sh, TPixelFormat::pf24bit);

    const TContributorList columns = BuildContributorList(sw, dw, AxisScale(sw, dw), kernel, radius);
    for (int y = 0; y < sh; ++y) {
        FillChannelLines(sw, 3, source.ScanLine(y));
        std::uint8_t* out = work.ScanLine(y);
        for (int x = 0; x < dw; ++x)
            ApplyContributors(columns[x].Count, columns[x].Contributors, out + 3 * x);
    }

    const TContributorList rows = BuildContributorList(sh, dh, AxisScale(sh, dh), kernel, radius);
    const std::ptrdiff_t step = work.BytesPerLine();
    for (int x = 0; x < dw; ++x) {
        FillChannelLines(sh, step, work.ScanLine(0) + 3 * x);
        for (int y = 0; y < dh; ++y)
            ApplyContributors(rows[y].Count, rows[y].Contributors, target.ScanLine(y) + 3 * x);
    }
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
