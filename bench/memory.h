// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks read of their own memory use, from /proc (Linux).
//
//     const long long before = benchmemory::StartPeak();
//     work();
//     const long long needed = benchmemory::StatusBytes("VmHWM:") - before;
#pragma once

namespace lumivast::benchmemory {

// A line of /proc/self/status ("VmRSS:", "VmHWM:"...) in bytes; -1 when it
// cannot be read.
long long StatusBytes(const char* key);

// Gives freed memory back and restarts the peak, so that the peak after a
// piece of work minus the resident size this returns is what the work
// needed.
long long StartPeak();

}  // namespace lumivast::benchmemory
