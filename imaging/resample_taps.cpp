// SPDX-License-Identifier: GPL-3.0-or-later
// The taps of an axis: contributor lists, their flat form with dividers,
// and the cache of recent axes behind TapsFor (resample_taps.h).
//
// Here the kernel's values become integer weights, in extended precision
// like the kernels themselves (resample_extended.h); everything after this
// file is integer arithmetic and the exact division of TDivider.
#include "imaging/resample_taps.h"

#include "imaging/resample_extended.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace lumivast {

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

TDivider::TDivider(std::uint32_t total)
{
    const auto d = static_cast<std::int32_t>(total);
    if ((d >= 2 && d < 8192) || (d <= -2 && d > -8192)) {
        Fast = true;
        Bias = d > 0 ? 0.5f : -0.5f;
        Inverse = 1.0f / static_cast<float>(d);
    }
}

namespace {

TAxisTaps BuildAxisTaps(int sourceLength, int targetLength, float scale, TKernelFunction kernel, float radius)
{
    TAxisTaps a;
    a.Start.reserve(static_cast<std::size_t>(targetLength) + 1);
    int open = -1;  // the target whose list is being filled
    const auto closeUpTo = [&](int target) {
        while (open < target) {
            if (open >= 0 && (a.Index.size() - static_cast<std::size_t>(a.Start.back())) % 2 != 0) {
                a.Index.push_back(a.Index.back());
                a.Weight.push_back(0);
            }
            ++open;
            a.Start.push_back(static_cast<std::int32_t>(a.Index.size()));
        }
    };
    ForEachContributor(sourceLength, targetLength, scale, kernel, radius,
                       [&](int target, std::int32_t weight, std::int32_t index) {
                           closeUpTo(target);
                           a.Index.push_back(index);
                           a.Weight.push_back(weight);
                       });
    closeUpTo(targetLength);

    a.Identity = sourceLength == targetLength;
    a.Total.resize(static_cast<std::size_t>(targetLength));
    for (int i = 0; i < targetLength; ++i) {
        std::uint32_t total = 0;
        int live = 0;
        for (int t = a.Start[i]; t < a.Start[i + 1]; ++t) {
            total += static_cast<std::uint32_t>(a.Weight[t]);
            if (a.Weight[t] != 0)
                ++live;
            if (a.Weight[t] < -32768 || a.Weight[t] > 32767)
                a.Narrow = false;
        }
        a.Total[i] = total;
        if (live != 1 || a.Weight[a.Start[i]] != 256 || a.Index[a.Start[i]] != i)
            a.Identity = false;
    }
    a.Pair.resize(a.Index.size() / 2);
    for (std::size_t n = 0; n < a.Pair.size(); ++n)
        a.Pair[n] = (static_cast<std::uint32_t>(a.Weight[2 * n]) & 0xFFFFu) |
                    (static_cast<std::uint32_t>(a.Weight[2 * n + 1]) << 16);
    a.Dividers.reserve(a.Total.size());
    for (const std::uint32_t total : a.Total)
        a.Dividers.emplace_back(total);
    return a;
}

// The taps of the last few axes resampled. A batch meets the same sizes
// photo after photo (one camera, one target size, one border), and building
// the lists is about a fifth of a resampling: the kernel is evaluated in
// extended precision for every candidate. Taps depend only on the two
// lengths, the kernel and the radius, so kept ones are the taps.
struct TAxisKey {
    int sourceLength, targetLength;
    TKernelFunction kernel;
    float radius;
    bool operator==(const TAxisKey& o) const
    {
        return sourceLength == o.sourceLength && targetLength == o.targetLength && kernel == o.kernel &&
               std::memcmp(&radius, &o.radius, sizeof radius) == 0;
    }
};

constexpr std::size_t kKeptAxes = 16;
std::mutex keptAxesLock;
// Most recently used first.
std::vector<std::pair<TAxisKey, std::shared_ptr<const TAxisTaps>>> keptAxes;

std::shared_ptr<const TAxisTaps> CachedAxisTaps(int sourceLength, int targetLength, TKernelFunction kernel,
                                                float radius)
{
    const TAxisKey key{sourceLength, targetLength, kernel, radius};
    const std::lock_guard<std::mutex> lock(keptAxesLock);
    for (auto it = keptAxes.begin(); it != keptAxes.end(); ++it)
        if (it->first == key) {
            std::rotate(keptAxes.begin(), it, it + 1);
            return keptAxes.front().second;
        }
    return nullptr;
}

void KeepAxisTaps(int sourceLength, int targetLength, TKernelFunction kernel, float radius,
                  std::shared_ptr<const TAxisTaps> taps)
{
    const TAxisKey key{sourceLength, targetLength, kernel, radius};
    const std::lock_guard<std::mutex> lock(keptAxesLock);
    const auto found =
        std::find_if(keptAxes.begin(), keptAxes.end(), [&](const auto& entry) { return entry.first == key; });
    if (found != keptAxes.end())
        keptAxes.erase(found);
    keptAxes.insert(keptAxes.begin(), {key, std::move(taps)});
    if (keptAxes.size() > kKeptAxes)
        keptAxes.pop_back();
}

}  // namespace

std::shared_ptr<const TAxisTaps> TapsFor(int sourceLength, int targetLength, TKernelFunction kernel, float radius)
{
    if (std::shared_ptr<const TAxisTaps> kept = CachedAxisTaps(sourceLength, targetLength, kernel, radius))
        return kept;
    // Built outside the lock: another thread may build the same axis
    // meanwhile, and keeping either gives the same taps.
    auto built = std::make_shared<const TAxisTaps>(
        BuildAxisTaps(sourceLength, targetLength, AxisScale(sourceLength, targetLength), kernel, radius));
    KeepAxisTaps(sourceLength, targetLength, kernel, radius, built);
    return built;
}

bool TapsKept(int sourceLength, int targetLength, TKernelFunction kernel, float radius)
{
    const TAxisKey key{sourceLength, targetLength, kernel, radius};
    const std::lock_guard<std::mutex> lock(keptAxesLock);
    return std::any_of(keptAxes.begin(), keptAxes.end(), [&](const auto& entry) { return entry.first == key; });
}

}  // namespace lumivast
