// SPDX-License-Identifier: GPL-3.0-or-later
// Times the resampler on the sizes a batch meets: a big photo shrunk to the
// usual 1000-pixel target, a smaller one shrunk less, and an enlargement.
// Prints wall-clock milliseconds per call (median), source megapixels per
// second, and the processor time per call summed over all threads (on a busy
// machine the latter is the steadier figure to compare).
//
//   bench_resample [seconds per case, default 2] [filter 0..6, default 5]
//                  [case 0..2, default all] [instruction set cap 0 plain, 1 SSE2, 2 AVX2]
#include "bench/timing.h"
#include "imaging/resample.h"
#include "platform/parallel.h"

#include <cstdio>
#include <cstdlib>

using namespace lumivast;
using namespace lumivast::bench;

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
        TBitmap source = NoisyGradient(c.sw, c.sh, 12345, 32);
        TBitmap target;
        const TCallTimes t = TimeCalls(
            seconds, 5, [&] { StretchBitmap(c.dw, c.dh, static_cast<ResampleFilter>(filter), 0, source, target); });
        std::printf("%5dx%-5d -> %5dx%-5d  %8.2f ms/call (median of %zu, best %.2f)  %7.1f MP/s  cpu %.2f ms/call\n",
                    c.sw, c.sh, c.dw, c.dh, t.MedianMs, t.Calls, t.BestMs, MegapixelsPerSecond(c.sw, c.sh, t.MedianMs),
                    t.CpuMs);
    }
    return 0;
}
