// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/timing.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <vector>

namespace lumivast::bench {

TCallTimes TimeCalls(double seconds, std::size_t minCalls, const std::function<void()>& call,
                     const std::function<void()>& prepare, bool warmUp)
{
    using Clock = std::chrono::steady_clock;
    // The warm-up call runs with its own prepare but is never recorded, so first-call costs stay
    // out of every figure.
    if (warmUp) {
        if (prepare)
            prepare();
        call();
    }
    std::vector<double> times;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    // The loop always makes at least one call, and it stops only when both minCalls and seconds
    // are reached. The elapsed check counts prepare's time too.
    do {
        if (prepare)
            prepare();
        const auto t0 = Clock::now();
        call();
        const auto t1 = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    } while (times.size() < minCalls || std::chrono::duration<double>(Clock::now() - start).count() < seconds);
    TCallTimes result;
    result.Calls = times.size();
    // std::clock sums processor time over all threads and includes prepare. For example, 200 ms
    // over 10 calls gives 20 ms per call.
    result.CpuMs =
        1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / static_cast<double>(result.Calls);
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper middle: sorted times 1, 2, 3 and 4 give 3.
    result.MedianMs = times[times.size() / 2];
    result.BestMs = times.front();
    return result;
}

double MegapixelsPerSecond(int width, int height, double medianMs)
{
    // For example, 4000 x 3000 pixels at 50 ms is 12 MP in 0.05 s, which gives 240.
    return static_cast<double>(width) * height / 1e6 / (medianMs / 1000.0);
}

TBitmap NoisyGradient(int width, int height, std::uint32_t seed, int noise)
{
    TBitmap b(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            // noise, width and height must be positive, because they are divisors. n is in the
            // range 0 to noise-1 and is added onto each channel's ramp.
            const int n = static_cast<int>(random() % static_cast<std::uint32_t>(noise));
            // Each channel is a ramp from 0 to 254 plus noise, and & 255 wraps any sum above 255
            // back to the low values.
            p[0] = static_cast<std::uint8_t>((x * 255 / width + n) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + n) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 2 * n) & 255);
        }
    }
    return b;
}

}  // namespace lumivast::bench
