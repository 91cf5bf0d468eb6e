// SPDX-License-Identifier: GPL-3.0-or-later
// How lumivast spends its cores: one core count, one budget of busy threads
// for the whole process, and a parallel-for that keeps within it.
//
// Core count. CoreCount() is the number of processors this process may run
// on: its CPU affinity, which `taskset -c 0` sets to one and every thread
// inherits (std::thread::hardware_concurrency counts the machine's instead).
// Whatever sizes work by cores asks it: the workers of AUTO and of
// `lumivast --batch`, the resampler's split, the budget below.
//
// The budget. The process has CoreCount() shares (counted when the budget
// is first used); this file owns them and nobody else counts threads. A
// thread that works holds one share, never more:
// - A TBusyShare holds one for its lifetime; the batch engine's workers
//   each hold one while they make a photo. When none is free it waits for
//   one, so a batch with more workers than cores still has no more of them
//   busy than there are cores.
// - ParallelFor never waits. Its caller takes a share for the call if it
//   holds none and one is free, and works either way. It starts a helper
//   thread only for a share it could take, and gives the share back once
//   the helper is joined (so that no share stands for a thread that is
//   still ending). When every share is held (say each core has a batch
//   worker) the caller runs every part itself and no thread is started.
// A thread that holds a share takes no second one: a TBusyShare or a
// ParallelFor nested in another on the same thread neither waits nor
// counts twice. Shares come back on every way out, exceptions included.
// The one rule for holders: do not wait for another thread while holding a
// share, unless that thread already holds its own (it could be waiting for
// the very share held).
//
// ParallelFor:
//
//   ParallelFor(count, workers, [&](int begin, int end, int worker) {
//       for (int i = begin; i < end; ++i) ...;
//   });
//
// [0, count) is cut into `workers` contiguous parts of nearly equal size
// (part w is [count * w / workers, count * (w + 1) / workers)), so
// neighbouring items, which usually share memory, stay on one thread. The
// body is called once per part with the part's number as `worker`; a
// number is used by one thread at a time, so per-worker scratch indexed by
// it needs no lock. `workers` is clamped to 1..count, and a count of 0 or
// less calls nothing. Part 0 runs on the calling thread; the other parts
// are taken in order by whichever thread is free, the caller or a helper,
// so how many threads run them depends on the budget at the time of the
// call, and the body must give the same result whichever thread runs a
// part and in whatever order: the parts themselves depend only on count
// and workers. (The resampler's bytes never depend on either.)
//
// Lifetime: every helper is joined before ParallelFor returns, also when
// something throws, so the body may capture locals by reference.
//
// Errors: an exception escaping the body in one part does not stop the
// others; once all have finished, the exception of the lowest-numbered part
// that threw is rethrown on the caller (the others are dropped). A thread
// that cannot be started is no error: the parts are run by the threads
// there are.
//
// Choosing `workers` is the caller's business: a thread costs tens of
// microseconds to start, so it pays only for a part that takes longer, and
// more parts than CoreCount() only add starts.
#pragma once

#include <memory>
#include <type_traits>

namespace lumivast {

// The processors this process may run on, at least 1; read when asked.
int CoreCount();

// One share of the budget held by this thread for the object's lifetime;
// waits while none is free (unless this thread holds one already). Made
// and destroyed on the same thread.
class TBusyShare {
public:
    TBusyShare();
    ~TBusyShare();
    TBusyShare(const TBusyShare&) = delete;
    TBusyShare& operator=(const TBusyShare&) = delete;
};

// The budget's size and its free shares at this moment, for tests and
// benchmarks: the free count may change as soon as it is read.
int BusyShareCount();
int FreeBusyShares();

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
