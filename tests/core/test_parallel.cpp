// SPDX-License-Identifier: GPL-3.0-or-later
// ParallelFor: every item once, in contiguous parts, worker 0 on the caller,
// and a worker's exception rethrown on the caller only after all have ended;
// the core count follows the affinity.
#include "platform/parallel.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace lumivast;

namespace {

// CoreCount() as seen from a thread that may run only on the first `cpus`
// processors of this thread's set (as under `taskset`, whose set every
// thread started after inherits); -1 when the set cannot be changed.
int CoreCountOnCpus(int cpus)
{
    int seen = -1;
    std::thread t([&] {
        cpu_set_t mine, wanted;
        CPU_ZERO(&mine);
        CPU_ZERO(&wanted);
        if (sched_getaffinity(0, sizeof mine, &mine) != 0)
            return;
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &wanted);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof wanted, &wanted) == 0)
            seen = CoreCount();
    });
    t.join();
    return seen;
}

}  // namespace

class TestParallel : public QObject {
    Q_OBJECT

private slots:
    void splitsTheRange_data();
    void splitsTheRange();
    void rethrowsAfterAllWorkersEnded();
    void coreCountFollowsTheAffinity();
};

void TestParallel::splitsTheRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("expectedWorkers");
    QTest::newRow("nothing to do") << 0 << 4 << 0;
    QTest::newRow("negative count") << -3 << 4 << 0;
    QTest::newRow("one item, many workers") << 1 << 4 << 1;
    QTest::newRow("one worker") << 7 << 1 << 1;
    QTest::newRow("no workers asked") << 7 << 0 << 1;
    QTest::newRow("uneven split") << 7 << 3 << 3;
    QTest::newRow("more workers than items") << 5 << 16 << 5;
    QTest::newRow("many items") << 100000 << 4 << 4;
}

void TestParallel::splitsTheRange()
{
    QFETCH(int, count);
    QFETCH(int, workers);
    QFETCH(int, expectedWorkers);
    struct Part {
        int Begin, End, Worker;
        std::thread::id Thread;
    };
    std::mutex lock;
    std::vector<Part> parts;
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(std::max(count, 0)));
    ParallelFor(count, workers, [&](int begin, int end, int worker) {
        for (int i = begin; i < end; ++i)
            ++visits[static_cast<std::size_t>(i)];
        const std::lock_guard<std::mutex> guard(lock);
        parts.push_back({begin, end, worker, std::this_thread::get_id()});
    });
    for (std::size_t i = 0; i < visits.size(); ++i)
        QCOMPARE(visits[i].load(), 1);
    QCOMPARE(static_cast<int>(parts.size()), expectedWorkers);
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.Worker < b.Worker; });
    for (int w = 0; w < expectedWorkers; ++w) {
        const Part& p = parts[static_cast<std::size_t>(w)];
        QCOMPARE(p.Worker, w);
        // Contiguous, in worker order, sizes differing by at most one.
        QCOMPARE(p.Begin, w == 0 ? 0 : parts[static_cast<std::size_t>(w - 1)].End);
        QVERIFY(p.End - p.Begin == count / expectedWorkers || p.End - p.Begin == count / expectedWorkers + 1);
        // Worker 0 is the caller; every other worker is a thread of its own.
        if (w == 0)
            QCOMPARE(p.Thread, std::this_thread::get_id());
        else
            for (int v = 0; v < w; ++v)
                QVERIFY(p.Thread != parts[static_cast<std::size_t>(v)].Thread);
    }
    if (expectedWorkers > 0)
        QCOMPARE(parts.back().End, count);
}

void TestParallel::rethrowsAfterAllWorkersEnded()
{
    // Workers 1 and 3 throw; 0 and 2 take their time. The caller must see
    // worker 1's exception, and only once every worker has finished.
    std::atomic<int> finished{0};
    QString caught;
    try {
        ParallelFor(4, 4, [&](int, int, int worker) {
            if (worker == 1 || worker == 3) {
                ++finished;
                throw std::runtime_error(worker == 1 ? "worker 1" : "worker 3");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++finished;
        });
    } catch (const std::runtime_error& e) {
        caught = QString::fromLatin1(e.what());
        QCOMPARE(finished.load(), 4);
    }
    QCOMPARE(caught, QStringLiteral("worker 1"));
}

void TestParallel::coreCountFollowsTheAffinity()
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    QCOMPARE(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int allowed = CPU_COUNT(&mine);
    QCOMPARE(CoreCount(), allowed);
    QCOMPARE(CoreCountOnCpus(1), 1);
    if (allowed >= 2)
        QCOMPARE(CoreCountOnCpus(2), 2);
}

QTEST_MAIN(TestParallel)
#include "test_parallel.moc"
