// SPDX-License-Identifier: GPL-3.0-or-later
// Times output sharpening (imaging/sharpen.h) on fitted pictures of the
// usual output sizes: the 1000-pixel target, 2000 and 4000. Prints
// wall-clock milliseconds per call (median), megapixels per second and the
// processor time per call summed over all threads, as bench_resample does.
//
//   bench_sharpen [seconds per case, default 2] [level 1..3, default 2]
//                 [instruction set cap 0 plain, 1 SSE2, 2 AVX2]
#include "bench/timing.h"
#include "imaging/resample.h"
#include "imaging/sharpen.h"
#include "platform/parallel.h"

#include <cstdio>
#include <cstdlib>

using namespace lumivast;
using namespace lumivast::bench;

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
        const TBitmap picture = NoisyGradient(c.w, c.h, 54321, 24);
        const TUnsharpMask mask = UnsharpMaskFor(level, c.w, c.h);
        TBitmap target(c.w, c.h);
        const TCallTimes t = TimeCalls(seconds, 5, [&] { UnsharpMask(picture, target, mask); });
        std::printf("%5dx%-5d %zu taps  %8.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call\n", c.w,
                    c.h, mask.Weights.size(), t.MedianMs, t.Calls, t.BestMs, MegapixelsPerSecond(c.w, c.h, t.MedianMs),
                    t.CpuMs);
    }
    return 0;
}
