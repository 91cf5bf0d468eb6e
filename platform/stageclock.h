// SPDX-License-Identifier: GPL-3.0-or-later
// Stage clock: where a batch's time goes, for bench/bench_batch.
//
// A handful of TStageTimer objects sit on the hot path (reading the file,
// decoding, resampling, composing, the caption, encoding, writing). While
// the clock is off, which is always the case in the program and the tests,
// a timer costs one test of a global flag: it neither reads the clock nor
// writes anything. A benchmark switches it on, resets it before a photo and
// reads the accumulated nanoseconds per stage after it.
//
// Stages must not nest: each timer covers a piece of work that no other
// timer covers, so the stages add up to at most the wall-clock time. The
// clock is not thread-safe; timers are only placed where the window's own
// thread runs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace lumivast {

enum class TStage { Load, Decode, Resample, Compose, Caption, Encode, Write };
constexpr int StageCount = 7;

using TStageTimes = std::array<std::int64_t, StageCount>;  // nanoseconds

// Off unless a benchmark sets it.
extern bool StageClockOn;

void ResetStageClock();
// The nanoseconds accumulated per stage since the last reset.
const TStageTimes& StageClockTimes();
void AddStageTime(TStage stage, std::int64_t nanoseconds);

class TStageTimer {
public:
    explicit TStageTimer(TStage stage) : stage_(stage)
    {
        if (StageClockOn)
            start_ = std::chrono::steady_clock::now();
    }
    ~TStageTimer()
    {
        if (StageClockOn && start_ != std::chrono::steady_clock::time_point())
            AddStageTime(stage_,
                         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                             .count());
    }
    TStageTimer(const TStageTimer&) = delete;
    TStageTimer& operator=(const TStageTimer&) = delete;

private:
    TStage stage_;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace lumivast
