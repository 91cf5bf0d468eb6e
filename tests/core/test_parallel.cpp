// SPDX-License-Identifier: GPL-3.0-or-later
// ParallelFor: every item once, in contiguous parts, part 0 on the caller,
// and a part's exception rethrown on the caller only after all have ended.
// The budget: no helper thread while every share is held, shares back when
// released (also by exceptions), TBusyShare waits for a free one and never
// for its own. The core count follows the affinity.
#include "platform/parallel.h"

#include "coresupport.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace lumivast;
using testsupport::OnFirstCpus;
using testsupport::THeldShares;

namespace {

// The threads of this process now.
int ThreadsNow()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestParallel : public QObject {
    Q_OBJECT

private slots:
    void splitsTheRange_data();
    void splitsTheRange();
    void rethrowsAfterAllWorkersEnded();
    void startsHelpersOnlyForFreeShares();
    void busyShareWaitsForAFreeOne();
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
    std::set<std::thread::id> threads;
    for (int w = 0; w < expectedWorkers; ++w) {
        const Part& p = parts[static_cast<std::size_t>(w)];
        QCOMPARE(p.Worker, w);
        // Contiguous, in worker order, sizes differing by at most one.
        QCOMPARE(p.Begin, w == 0 ? 0 : parts[static_cast<std::size_t>(w - 1)].End);
        QVERIFY(p.End - p.Begin == count / expectedWorkers || p.End - p.Begin == count / expectedWorkers + 1);
        threads.insert(p.Thread);
    }
    if (expectedWorkers > 0) {
        QCOMPARE(parts.back().End, count);
        // Part 0 is the caller's; never more threads than shares.
        QCOMPARE(parts.front().Thread, std::this_thread::get_id());
        QVERIFY(static_cast<int>(threads.size()) <= BusyShareCount());
    }
    QCOMPARE(FreeBusyShares(), BusyShareCount());
}

void TestParallel::rethrowsAfterAllWorkersEnded()
{
    // Workers 1 and 3 throw; 0 and 2 take their time. The caller must see
    // worker 1's exception, only once every worker has finished, and every
    // share must be back.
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
    QCOMPARE(FreeBusyShares(), BusyShareCount());

    // A TBusyShare left by an exception gives its share back.
    try {
        const TBusyShare share;
        QCOMPARE(FreeBusyShares(), BusyShareCount() - 1);
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(FreeBusyShares(), BusyShareCount());
}

void TestParallel::startsHelpersOnlyForFreeShares()
{
    constexpr int kParts = 8;
    std::mutex lock;
    std::set<std::thread::id> ran;
    const auto record = [&] {
        const std::lock_guard guard(lock);
        ran.insert(std::this_thread::get_id());
    };
    {
        // This thread holds a share, as a batch worker does, and every
        // other share is held elsewhere: the parts all run here. Helpers
        // would be started before part 0 runs, and while it runs every
        // other part is still to be taken, so a helper would either be
        // alive or have run a part.
        const TBusyShare mine;
        const THeldShares others(BusyShareCount() - 1);
        QCOMPARE(FreeBusyShares(), 0);
        const int before = ThreadsNow();
        int during = 0;
        ParallelFor(kParts, kParts, [&](int, int, int worker) {
            if (worker == 0)
                during = ThreadsNow();
            record();
        });
        QCOMPARE(during, before);
        QCOMPARE(ran, std::set<std::thread::id>{std::this_thread::get_id()});

        // A share taken on a thread that holds one neither waits nor counts.
        const TBusyShare nested;
        QCOMPARE(FreeBusyShares(), 0);
    }
    QCOMPARE(FreeBusyShares(), BusyShareCount());

    // Released, the shares start helpers again: part 0 waits until part 1
    // has begun, which only a helper can do meanwhile.
    if (BusyShareCount() < 2)
        QSKIP("one core: no share for a helper");
    ran.clear();
    std::condition_variable begun;
    bool partOneBegun = false, partOneBegunDuringPartZero = false;
    ParallelFor(kParts, kParts, [&](int, int, int worker) {
        std::unique_lock guard(lock);
        if (worker == 1) {
            partOneBegun = true;
            begun.notify_all();
        }
        if (worker == 0)
            partOneBegunDuringPartZero = begun.wait_for(guard, std::chrono::seconds(30), [&] { return partOneBegun; });
        ran.insert(std::this_thread::get_id());
    });
    QVERIFY(partOneBegunDuringPartZero);
    QVERIFY(ran.size() >= 2);
    QCOMPARE(FreeBusyShares(), BusyShareCount());
}

void TestParallel::busyShareWaitsForAFreeOne()
{
    std::atomic<bool> got{false};
    bool gotWhileHeld = false;
    std::thread waiter;
    {
        const THeldShares all(BusyShareCount());
        waiter = std::thread([&] {
            const TBusyShare share;
            got = true;
        });
        // Given time to go wrong, the waiter must still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gotWhileHeld = got;
    }
    waiter.join();
    QVERIFY(!gotWhileHeld);
    QVERIFY(got);
    QCOMPARE(FreeBusyShares(), BusyShareCount());
}

void TestParallel::coreCountFollowsTheAffinity()
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    QCOMPARE(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int allowed = CPU_COUNT(&mine);
    QCOMPARE(CoreCount(), allowed);
    QCOMPARE(BusyShareCount(), allowed);
    // As under `taskset`, whose set every thread started after inherits.
    int one = 0, two = 0;
    QVERIFY(OnFirstCpus(1, [&] { one = CoreCount(); }));
    QCOMPARE(one, 1);
    if (allowed >= 2) {
        QVERIFY(OnFirstCpus(2, [&] { two = CoreCount(); }));
        QCOMPARE(two, 2);
    }
}

QTEST_MAIN(TestParallel)
#include "test_parallel.moc"
