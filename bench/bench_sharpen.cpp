// SPDX-License-Identifier: GPL-3.0-or-later
// Times output sharpening (imaging/sharpen.h) on fitted pictures of the
// usual output sizes: the 1000-pixel target, 2000 and 4000. Prints
// wall-clock milliseconds per call (median), megapixels per second and the
// processor time per call summed over all threads, as bench_resample does.
//
//   bench_sharpen [seconds per case, default 2] [level 1..3, default 2]
//                 [instruction set cap 0 plain, 1 SSE2, 2 AVX2]
#include "imaging/resample.h"
#include "imaging/sharpen.h"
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

// Gradients with noise, like a fitted photo: nothing trivially flat.
TBitmap MakePicture(int width, int height)
{
    TBitmap b(width, height);
    std::mt19937 random(54321);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const int noise = static_cast<int>(random() % 24);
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
    const auto level = static_cast<TSharpenLevel>(argc > 2 ? std::atoi(argv[2]) : 2);
    if (argc > 3)
        SetResampleSimd(static_cast<TResampleSimd>(std::atoi(argv[3])));
    static const char* const simdNames[] = {"plain", "SSE2", "AVX2"};
    struct Case {
        int w, h;
    };
    const Case cases[] = {{1000, 667}, {2000, 1333}, {4000, 2667}};
    std::printf("level %d, %.1f s per case, %s loops, %d cores\n", static_cast<int>(level), seconds,
                simdNames[static_cast<int>(ResampleSimd())], CoreCount());
    for (const Case& c : cases) {
        const TBitmap picture = MakePicture(c.w, c.h);
        const TUnsharpMask mask = UnsharpMaskFor(level, c.w, c.h);
        TBitmap target(c.w, c.h);
        std::vector<double> times;
        UnsharpMask(picture, target, mask);  // warm-up
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        do {
            const auto t0 = std::chrono::steady_clock::now();
            UnsharpMask(picture, target, mask);
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        } while (times.size() < 5 ||
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
        const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / times.size();
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%5dx%-5d %zu taps  %8.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call\n", c.w,
                    c.h, mask.Weights.size(), median, times.size(), times.front(),
                    static_cast<double>(c.w) * c.h / 1e6 / (median / 1000.0), cpu);
    }
    return 0;
}
