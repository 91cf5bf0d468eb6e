// SPDX-License-Identifier: GPL-3.0-or-later
// The thread handling behind ParallelFor (parallel.h): start, run, join,
// rethrow. Kept out of the header so that users of ParallelFor do not pull
// in <thread>.
#include "platform/parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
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

namespace parallel_detail {

void Run(int count, int workers, TPartFunction part, void* body)
{
    if (count <= 0)
        return;
    workers = std::clamp(workers, 1, count);
    if (workers == 1) {
        part(body, 0, count, 0);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
    const auto runPart = [&](int worker) {
        try {
            // 64-bit so that count * worker cannot overflow.
            part(body, static_cast<int>(static_cast<std::int64_t>(count) * worker / workers),
                 static_cast<int>(static_cast<std::int64_t>(count) * (worker + 1) / workers), worker);
        } catch (...) {
            errors[static_cast<std::size_t>(worker)] = std::current_exception();
        }
    };
    try {
        pool.reserve(static_cast<std::size_t>(workers - 1));
        for (int worker = 1; worker < workers; ++worker)
            pool.emplace_back(runPart, worker);
    } catch (...) {
        // No thread to be had: whatever did not start runs here.
        for (int worker = static_cast<int>(pool.size()) + 1; worker < workers; ++worker)
            runPart(worker);
    }
    runPart(0);
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

}  // namespace parallel_detail

}  // namespace lumivast
