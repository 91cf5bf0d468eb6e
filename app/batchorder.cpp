// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchorder.h"

#include <QFile>
#include <algorithm>

namespace lumivast {

namespace {

// Whether the JPEG file's frame header says progressive: its markers are
// walked by their lengths (4 bytes read per segment, the segments skipped),
// up to the first frame header. A file that is no JPEG, or ends or goes
// astray first, counts as not progressive.
bool IsProgressiveJpegFile(QFile& file)
{
    unsigned char head[4];
    if (file.read(reinterpret_cast<char*>(head), 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return false;
    qint64 at = 2;
    // Real files have a few dozen segments before the frame; the cap only
    // bounds a file made to loop.
    for (int segments = 0; segments < 4096; ++segments) {
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 4) != 4 || head[0] != 0xFF)
            return false;
        const unsigned char marker = head[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        // Frame headers: SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC);
        // C2, C6, CA and CE are the progressive ones.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return (marker & 0x03) == 0x02;
        if (marker == 0xDA || marker == 0xD9)  // a scan or the end before any frame
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        at += 2 + (head[2] << 8 | head[3]);
    }
    return false;
}

}  // namespace

double EstimatedPhotoCost(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const auto bytes = static_cast<double>(file.size());
    return IsProgressiveJpegFile(file) ? bytes * ProgressiveCostFactor : bytes;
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
