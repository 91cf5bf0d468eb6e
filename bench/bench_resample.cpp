// SPDX-License-Identifier: GPL-3.0-or-later
// Times the resampler on the sizes a batch meets: a big photo shrunk to the
// usual 1000-pixel target, a smaller one shrunk less, and an enlargement.
// Prints wall-clock milliseconds per call (median), source megapixels per
// second, and the processor time per call summed over all threads (on a busy
// machine the latter is the steadier figure to compare).
//
//   bench_resample [seconds per case, default 2] [filter 0..6, default 5]
//                  [case 0..2, default all] [instruction set cap 0 plain, 1 SSE2, 2 AVX2]
#include "imaging/resample.h"
#include "platform/parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace lumivast;

namespace {

// Smooth gradients with some noise: photo-like enough that nothing is
// trivially constant, and the same every run.
TBitmap MakeSource(int width, int height)
{
    TBitmap b(width, height);
    std::mt19937 random(12345);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const int noise = static_cast<int>(random() % 32);
            p[0] = static_cast<std::uint8_t>((x * 255 / width + noise) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 2 * noise) & 255);
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int filter = argc > 2 ? std::atoi(argv[2]) : 5;
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    if (argc > 4)
        SetResampleSimd(static_cast<TResampleSimd>(std::atoi(argv[4])));
    static const char* const simdNames[] = {"plain", "SSE2", "AVX2"};
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {{3000, 2000, 1000, 667}, {1500, 1000, 1000, 667}, {1000, 667, 2000, 1333}};
    std::printf("filter %d, %.1f s per case, %s loops, %d cores\n", filter, seconds,
                simdNames[static_cast<int>(ResampleSimd())], CoreCount());
    for (int n = 0; n < 3; ++n) {
        if (only >= 0 && n != only)
            continue;
        const Case& c = cases[n];
        TBitmap source = MakeSource(c.sw, c.sh);
        TBitmap target;
        std::vector<double> times;
        const auto start = std::chrono::steady_clock::now();
        // One call to warm up, then repeat until the time is used (at least 5).
        StretchBitmap(c.dw, c.dh, static_cast<ResampleFilter>(filter), 0, source, target);
        const std::clock_t cpuStart = std::clock();
        do {
            const auto t0 = std::chrono::steady_clock::now();
            StretchBitmap(c.dw, c.dh, static_cast<ResampleFilter>(filter), 0, source, target);
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        } while (times.size() < 5 ||
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
        const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / times.size();
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        const double megapixels = static_cast<double>(c.sw) * c.sh / 1e6;
        std::printf("%5dx%-5d -> %5dx%-5d  %8.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call\n",
                    c.sw, c.sh, c.dw, c.dh, median, times.size(), times.front(), megapixels / (median / 1000.0), cpu);
    }
    return 0;
}
