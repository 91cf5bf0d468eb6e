// SPDX-License-Identifier: GPL-3.0-or-later
// The timing loop of the routine benchmarks (bench_resample, bench_sharpen,
// bench_srgb): a call repeated until the time given is used and at least a
// few calls are made, its wall-clock median, best and processor time per
// call (summed over all threads, so a split shows as cpu above wall), and
// the photo-like test picture they all time on.
#pragma once

#include "platform/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumivast::bench {

struct TCallTimes {
    double MedianMs = 0;
    double BestMs = 0;
    double CpuMs = 0;  // per call, all threads
    std::size_t Calls = 0;
};

// Times call until seconds have passed and at least minCalls were made.
// prepare, when given, runs before every call outside the wall-clock
// figures (its processor time is counted). One untimed warm-up call first
// when warmUp.
TCallTimes TimeCalls(double seconds, std::size_t minCalls, const std::function<void()>& call,
                     const std::function<void()>& prepare = {}, bool warmUp = true);

// Megapixels a second for a call of medianMs over width x height pixels.
double MegapixelsPerSecond(int width, int height, double medianMs);

// Smooth gradients with noise (0 .. noise-1 from a fixed seed): photo-like
// enough that nothing is trivially flat, the same every run.
TBitmap NoisyGradient(int width, int height, std::uint32_t seed, int noise);

}  // namespace lumivast::bench
