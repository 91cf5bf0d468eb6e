// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/memory.h"

#include <QByteArray>
#include <QFile>
#include <cstring>
#include <malloc.h>

namespace lumivast::benchmemory {

// Each line of /proc/self/status that starts with key has its first number after the key read and
// multiplied by 1024, since the kernel gives these in kB: "VmRSS:   12345 kB" gives 12645120.
long long StatusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

long long StartPeak()
{
    // Freed heap goes back to the system first, so the baseline and the restarted peak are not
    // inflated by pages the process no longer uses.
    malloc_trim(0);
    // Writing 5 resets the peak resident size (VmHWM) to the current one.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    // The resident size after the reset is the baseline the caller subtracts from VmHWM.
    return StatusBytes("VmRSS:");
}

}  // namespace lumivast::benchmemory
