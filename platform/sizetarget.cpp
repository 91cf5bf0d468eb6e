// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sizetarget.h"

#include <algorithm>

namespace lumivast {

TQualityFit FitQuality(qsizetype maxBytes, int floor, int ceiling, const std::function<QByteArray(int quality)>& encode)
{
    TQualityFit best;
    TQualityFit atFloor;
    int low = floor, high = std::max(ceiling, floor);
    // Invariant: every quality above high was tried, or lies above the
    // ceiling; best is the highest that fitted so far.
    while (low <= high) {
        const int mid = low + (high - low + 1) / 2;
        QByteArray bytes = encode(mid);
        ++best.Encodes;
        if (bytes.size() <= maxBytes) {
            best.Bytes = std::move(bytes);
            best.Quality = mid;
            best.Fits = true;
            low = mid + 1;
        } else {
            if (mid == floor) {
                atFloor.Bytes = std::move(bytes);
                atFloor.Quality = mid;
            }
            high = mid - 1;
        }
    }
    if (!best.Fits) {
        atFloor.Encodes = best.Encodes;
        return atFloor;
    }
    return best;
}

}  // namespace lumivast
