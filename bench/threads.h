// SPDX-License-Identifier: GPL-3.0-or-later
// How many threads the benchmark has, sampled from /proc (Linux).
//
//     benchthreads::TThreadPeak peak;   // starts sampling
//     work();
//     const benchthreads::TPeak p = peak.Stop();
//
// A thread of its own reads /proc/self/task every millisecond while the
// object lives and keeps the most threads seen at once and the most of
// them running or ready to run (state R) at once; the sampling thread
// itself is not counted. A thread that lives shorter than a sample can be
// missed, so both figures are lower bounds. Its own processor time is
// given too (about 2 % of a core on the development machine).
#pragma once

#include <atomic>
#include <thread>

namespace lumivast::benchthreads {

struct TPeak {
    int Threads = 0;
    int Running = 0;
    int Samples = 0;
    // The sampling thread's own processor time, for the caller to take off
    // the process's.
    double CpuMs = 0;
};

class TThreadPeak {
public:
    TThreadPeak();
    ~TThreadPeak();
    TThreadPeak(const TThreadPeak&) = delete;
    TThreadPeak& operator=(const TThreadPeak&) = delete;

    // Ends the sampling (once) and gives the peaks.
    TPeak Stop();

private:
    std::atomic<bool> stop_{false};
    TPeak peak_;
    std::thread sampler_;
};

}  // namespace lumivast::benchthreads
