// SPDX-License-Identifier: GPL-3.0-or-later
// Which photo a batch worker takes next (app/batchengine.h). Only the order
// of the work changes here: names, numbers, seeds, saves, the outcome and
// the progress stay in list order, whatever order the photos were made in.
//
// A run on several workers ends when its last photo is made. In list order a
// large photo near the end leaves the other workers idle while one core
// finishes it (a 48 MP progressive photo takes as long as twenty small
// ones). Taking the costliest photo in reach first makes the photos that
// are left at the end the small ones, which the workers share out evenly.
//
// Reach bounds memory as the engine's look-ahead does: a worker takes a
// photo at most `3 x jobs` places after the next one to be saved (so at
// most 3 x jobs photos are in the works or finished and waiting, against
// 2 x jobs in list order), except that once at most `6 x jobs` photos are
// left to take, any of them may be taken (the end of the run, where the
// order matters most).
//
// Cost is a guess from the file alone (EstimatedPhotoCost): the decode is
// most of a photo's time, and libjpeg's decode goes through every byte of
// the entropy-coded data, several times over for a progressive file.
//
// In list order (byCost false) a worker takes the first photo not taken,
// at most 2 x jobs places after the next to be saved: what the engine did
// before, and what a run must do when each photo's start depends on the
// photo before it (the ragged edges' seed chain).
//
// Not thread-safe: the engine calls it under its run's lock. Cost guesses
// read files and are made outside it (Unknown, then SetCost).
#pragma once

#include <QString>
#include <vector>

namespace lumivast {

// What making the photo at path is expected to cost, in units of one byte
// of a baseline JPEG's file: the file's size, times ProgressiveCostFactor
// for a progressive JPEG. 0 for a file that cannot be read (it fails as
// soon as it is loaded, as does anything but a regular file). Reads the
// file up to its frame header.
double EstimatedPhotoCost(const QString& path);

// A progressive JPEG's decode costs 4 to 7 times a baseline one's per byte
// of file at the scales a batch decodes (1/2 to 1/8: bench_batch).
constexpr double ProgressiveCostFactor = 5.0;

class TBatchOrder {
public:
    // count photos (places 0..count-1, in list order) for jobs workers.
    TBatchOrder(int count, int jobs, bool byCost);

    bool ByCost() const { return byCost_; }
    // The places in reach while nextToSave is the next place to be saved
    // that are not taken and have no cost yet (none in list order).
    std::vector<int> Unknown(int nextToSave) const;
    void SetCost(int place, double cost);
    // Whether a place in reach is left to take.
    bool CanTake(int nextToSave) const;
    // Takes the place to make next: in reach, not taken, the costliest
    // (known costs first; the earliest place of equal ones); -1 when none
    // is in reach.
    int Take(int nextToSave);
    bool AllTaken() const { return taken_ == count_; }

private:
    // The places a worker may take from: [first, end).
    int ReachEnd(int nextToSave) const;

    int count_;
    int jobs_;
    bool byCost_;
    int taken_ = 0;
    int firstFree_ = 0;  // every place before it is taken
    std::vector<bool> isTaken_;
    std::vector<double> cost_;  // < 0: unknown
};

}  // namespace lumivast
