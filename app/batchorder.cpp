// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchorder.h"

#include "platform/fileio.h"

#include <algorithm>

namespace lumivast {

namespace {

// How far into a file the frame header is looked for: past any camera's
// EXIF, XMP and ICC segments.
constexpr qsizetype FrameSearchBytes = 4 * 1024 * 1024;

// Whether the JPEG file's frame header says progressive: its markers are
// walked by their lengths, the file read as far as the walk needs, up to
// the first frame header. A file that is no JPEG, or ends or goes astray
// first, counts as not progressive.
bool IsProgressiveJpegFile(TFileReader& file)
{
    QByteArray bytes;
    // Whether bytes [0, end) are there, reading on as needed.
    const auto have = [&](qsizetype end) {
        while (bytes.size() < end && bytes.size() < FrameSearchBytes)
            if (file.ReadInto(bytes, 64 * 1024) == 0)
                break;
        return bytes.size() >= end;
    };
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    if (!have(2) || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype pos = 2;
    while (have(pos + 4) && at(pos) == 0xFF) {
        const unsigned char marker = at(pos + 1);
        if (marker == 0xFF) {  // a fill byte before the marker
            ++pos;
            continue;
        }
        // Frame headers: SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC);
        // C2, C6, CA and CE are the progressive ones.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return (marker & 0x03) == 0x02;
        if (marker == 0xDA || marker == 0xD9)  // a scan or the end before any frame
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            pos += 2;
            continue;
        }
        pos += 2 + (at(pos + 2) << 8 | at(pos + 3));
    }
    return false;
}

}  // namespace

double EstimatedPhotoCost(const QString& path)
{
    // TFileReader opens regular files only: a FIFO named like a photo must
    // not hang the worker (the load refuses it).
    try {
        TFileReader file(path);
        const auto bytes = static_cast<double>(file.Size());
        return IsProgressiveJpegFile(file) ? bytes * ProgressiveCostFactor : bytes;
    } catch (...) {
        return 0;
    }
}

TBatchOrder::TBatchOrder(int count, int jobs, bool byCost)
    : count_(std::max(count, 0)), jobs_(std::max(jobs, 1)), byCost_(byCost),
      isTaken_(static_cast<std::size_t>(count_), false), cost_(static_cast<std::size_t>(count_), -1.0)
{
}

int TBatchOrder::ReachEnd(int nextToSave) const
{
    if (!byCost_)
        return std::min(count_, nextToSave + 2 * jobs_);
    if (count_ - taken_ <= 6 * jobs_)
        return count_;
    return std::min(count_, nextToSave + 3 * jobs_);
}

std::vector<int> TBatchOrder::Unknown(int nextToSave) const
{
    std::vector<int> places;
    if (!byCost_)
        return places;
    const int end = ReachEnd(nextToSave);
    for (int place = firstFree_; place < end; ++place)
        if (!isTaken_[static_cast<std::size_t>(place)] && cost_[static_cast<std::size_t>(place)] < 0)
            places.push_back(place);
    return places;
}

void TBatchOrder::SetCost(int place, double cost)
{
    if (place >= 0 && place < count_)
        cost_[static_cast<std::size_t>(place)] = std::max(cost, 0.0);
}

bool TBatchOrder::CanTake(int nextToSave) const
{
    return firstFree_ < ReachEnd(nextToSave);
}

int TBatchOrder::Take(int nextToSave)
{
    const int end = ReachEnd(nextToSave);
    int best = -1;
    for (int place = firstFree_; place < end; ++place) {
        const auto slot = static_cast<std::size_t>(place);
        if (isTaken_[slot])
            continue;
        if (best < 0 || (byCost_ && cost_[slot] > cost_[static_cast<std::size_t>(best)]))
            best = place;
        if (!byCost_)
            break;
    }
    if (best < 0)
        return -1;
    isTaken_[static_cast<std::size_t>(best)] = true;
    ++taken_;
    while (firstFree_ < count_ && isTaken_[static_cast<std::size_t>(firstFree_)])
        ++firstFree_;
    return best;
}

}  // namespace lumivast
