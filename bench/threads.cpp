// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/threads.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unistd.h>

namespace lumivast::benchthreads {

namespace {

// A thread's state letter from its stat line, which reads "tid (name) S ...";
// the name may hold spaces and parentheses, so the last ')' ends it.
char State(const QString& tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray stat = f.read(512);
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A thread's processor time so far in nanoseconds (the first field of its
// schedstat), -1 when it is gone.
long long RunNs(const QString& tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const long long ns = f.read(128).split(' ').value(0).toLongLong(&ok);
    return ok ? ns : -1;
}

}  // namespace

TThreadPeak::TThreadPeak()
{
    sampler_ = std::thread([this] {
        const QString self = QString::number(::gettid());
        QDir tasks(QStringLiteral("/proc/self/task"));
        tasks.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
        // Per thread: its processor time at its first sample and at its last.
        QHash<QString, std::pair<long long, long long>> runNs;
        while (!stop_.load()) {
            tasks.refresh();
            int threads = 0, running = 0;
            for (const QString& tid : tasks.entryList()) {
                if (tid == self)
                    continue;
                ++threads;
                if (State(tid) == 'R')
                    ++running;
                const long long ns = RunNs(tid);
                if (ns >= 0) {
                    auto found = runNs.find(tid);
                    if (found == runNs.end())
                        runNs.insert(tid, {ns, ns});
                    else
                        found->second = ns;
                }
            }
            peak_.Threads = std::max(peak_.Threads, threads);
            peak_.Running = std::max(peak_.Running, running);
            ++peak_.Samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const auto& [first, last] : runNs)
            peak_.BusiestCpuMs = std::max(peak_.BusiestCpuMs, static_cast<double>(last - first) / 1e6);
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        peak_.CpuMs = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
    });
}

TThreadPeak::~TThreadPeak()
{
    Stop();
}

TPeak TThreadPeak::Stop()
{
    if (sampler_.joinable()) {
        stop_.store(true);
        sampler_.join();
    }
    return peak_;
}

}  // namespace lumivast::benchthreads
