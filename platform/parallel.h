// SPDX-License-Identifier: GPL-3.0-or-later
// A parallel-for: one range of work items split over a few threads.
//
//   ParallelFor(count, workers, [&](int begin, int end, int worker) {
//       for (int i = begin; i < end; ++i) ...;
//   });
//
// [0, count) is cut into `workers` contiguous parts of nearly equal size
// (worker w gets [count * w / workers, count * (w + 1) / workers)), so
// neighbouring items, which usually share memory, stay on one thread.
// Worker 0 is the calling thread; the others are threads started for the
// call. `workers` is clamped to 1..count, and a count of 0 or less calls
// nothing. A worker number is used by one thread at a time, so per-worker
// scratch indexed by it needs no lock.
//
// Lifetime: every thread is joined before ParallelFor returns, also when
// something throws, so the body may capture locals by reference.
//
// Errors: an exception escaping the body in any worker does not stop the
// others; once all have finished, the exception of the lowest-numbered
// worker that threw is rethrown on the caller (the others are dropped). A
// thread that cannot be started is no error: its part runs on the calling
// thread instead.
//
// Choosing `workers` is the caller's business: a thread costs tens of
// microseconds to start, so it pays only for a part that takes longer.
// CoreCount is the most that can run at once: the processors this process
// may run on (its CPU affinity, which `taskset -c 0` sets to one and every
// thread inherits; std::thread::hardware_concurrency counts the machine's
// instead). Whatever sizes work by cores asks it: the workers of AUTO and
// of `lumivast --batch`, the resampler's split.
#pragma once

#include <memory>
#include <type_traits>

namespace lumivast {

// The processors this process may run on, at least 1; read when asked.
int CoreCount();

namespace parallel_detail {

using TPartFunction = void (*)(void* body, int begin, int end, int worker);
void Run(int count, int workers, TPartFunction part, void* body);

}  // namespace parallel_detail

template <typename Body>
void ParallelFor(int count, int workers, Body&& body)
{
    // The body is passed on by address, not copied into a std::function:
    // no allocation, and no copy of what it captures.
    using TBody = std::remove_reference_t<Body>;
    parallel_detail::Run(
        count, workers, [](void* b, int begin, int end, int worker) { (*static_cast<TBody*>(b))(begin, end, worker); },
        const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace lumivast
