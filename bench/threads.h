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
//
// Busiest is the most processor time any one thread (the sampler aside)
// spent running while it was sampled, from /proc/self/task/TID/schedstat
// (nanoseconds on a processor, counted from the thread's first sample): with
// the work on as many threads as cores and the cores free, the run cannot
// take less wall-clock time than that, whatever else runs on the machine
// (a thread's time is its own; what others took from it is not counted).
// The most unequal share of the work between threads shows here: a batch
// that ends with one photo on one worker has one worker far busier than
// the others.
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
    double BusiestCpuMs = 0;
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
