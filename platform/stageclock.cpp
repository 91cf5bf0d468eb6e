// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stageclock.h"

namespace lumivast {

bool StageClockOn = false;

namespace {

// One nanosecond total per stage, indexed by the enum's value and not guarded against threads.
TStageTimes times{};

}  // namespace

void ResetStageClock()
{
    times.fill(0);
}

const TStageTimes& StageClockTimes()
{
    return times;
}

void AddStageTime(TStage stage, std::int64_t nanoseconds)
{
    // The cast uses the enum value as the index, so StageCount must match the number of stages.
    times[static_cast<std::size_t>(stage)] += nanoseconds;
}

}  // namespace lumivast
