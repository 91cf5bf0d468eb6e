// SPDX-License-Identifier: GPL-3.0-or-later
// The core count, the budget of busy threads and the thread handling
// behind ParallelFor (parallel.h): take shares, start, run, join, rethrow.
// Kept out of the header so that users of ParallelFor do not pull in
// <thread>.
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace lumivast {

int CoreCount()
{
#if defined(__linux__)
    // The kernel refuses a set smaller than its own mask (EINVAL), so the
    // set grows until it fits; 1024 processors, glibc's fixed size, is the
    // usual first and last try.
    for (int processors = 1024; processors <= 1 << 20; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr)
            break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        const int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (error != EINVAL)
            break;
    }
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

class TBudget {
public:
    static TBudget& Instance()
    {
        static TBudget budget(CoreCount());
        return budget;
    }

    int Count() const { return count_; }
    int Free()
    {
        const std::lock_guard guard(lock_);
        return free_;
    }
    void Wait()
    {
        std::unique_lock guard(lock_);
        freed_.wait(guard, [&] { return free_ > 0; });
        --free_;
    }
    // Up to `wanted` shares, as many as are free now.
    int Take(int wanted)
    {
        const std::lock_guard guard(lock_);
        const int taken = std::clamp(wanted, 0, free_);
        free_ -= taken;
        return taken;
    }
    void Give(int shares)
    {
        if (shares <= 0)
            return;
        {
            const std::lock_guard guard(lock_);
            free_ += shares;
        }
        freed_.notify_all();
    }

private:
    explicit TBudget(int count) : count_(count), free_(count) {}

    const int count_;
    std::mutex lock_;
    std::condition_variable freed_;
    int free_;
};

// How deep this thread is in holders of its one share (TBusyShare objects,
// a ParallelFor call, a helper's life); 0 when it holds none.
thread_local int heldDepth = 0;

// Holds a share on this thread for a ParallelFor call if one is free; the
// call goes on without one otherwise.
class TCallerShare {
public:
    TCallerShare() : took_(heldDepth == 0 && TBudget::Instance().Take(1) == 1)
    {
        if (took_)
            heldDepth = 1;
    }
    ~TCallerShare()
    {
        if (took_) {
            heldDepth = 0;
            TBudget::Instance().Give(1);
        }
    }
    TCallerShare(const TCallerShare&) = delete;
    TCallerShare& operator=(const TCallerShare&) = delete;

private:
    const bool took_;
};

}  // namespace

TBusyShare::TBusyShare()
{
    if (heldDepth == 0)
        TBudget::Instance().Wait();
    ++heldDepth;
}

TBusyShare::~TBusyShare()
{
    if (--heldDepth == 0)
        TBudget::Instance().Give(1);
}

int BusyShareCount()
{
    return TBudget::Instance().Count();
}

int FreeBusyShares()
{
    return TBudget::Instance().Free();
}

namespace parallel_detail {

void Run(int count, int workers, TPartFunction part, void* body)
{
    if (count <= 0)
        return;
    const int parts = std::clamp(workers, 1, count);
    const TCallerShare callerShare;
    if (parts == 1) {
        part(body, 0, count, 0);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
    const auto runPart = [&](int worker) {
        try {
            // 64-bit so that count * worker cannot overflow.
            part(body, static_cast<int>(static_cast<std::int64_t>(count) * worker / parts),
                 static_cast<int>(static_cast<std::int64_t>(count) * (worker + 1) / parts), worker);
        } catch (...) {
            errors[static_cast<std::size_t>(worker)] = std::current_exception();
        }
    };
    // Part 0 is the caller's; the rest go to whichever thread asks first.
    std::atomic<int> nextPart{1};
    const auto runTheRest = [&] {
        for (int worker = nextPart++; worker < parts; worker = nextPart++)
            runPart(worker);
    };
    // The helpers' shares go back once they are joined (see parallel.h).
    struct THelperShares {
        int count;
        ~THelperShares() { TBudget::Instance().Give(count); }
    } shares{TBudget::Instance().Take(parts - 1)};
    std::vector<std::thread> pool;
    try {
        pool.reserve(static_cast<std::size_t>(shares.count));
        for (int h = 0; h < shares.count; ++h)
            pool.emplace_back([&] {
                heldDepth = 1;  // the share taken for it
                runTheRest();
            });
    } catch (...) {
        // No thread to be had: the parts are run by the threads there are.
    }
    runPart(0);
    runTheRest();
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

}  // namespace parallel_detail

}  // namespace lumivast
