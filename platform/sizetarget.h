// SPDX-License-Identifier: GPL-3.0-or-later
// "At most N KB": the highest quality whose encoded bytes fit, found by
// bisection over the qualities between a floor and a ceiling, for any
// encoder with a quality (JPEG now; WebP and AVIF through their own
// callbacks):
//
//   TQualityFit fit = FitQuality(300'000, 40, 89, [&](int q) { return Encode(q); });
//   if (!fit.Fits) ...  // fit.Bytes are the floor's, larger than asked
//
// Encoded sizes grow with the quality almost everywhere, not strictly: the
// search never takes bytes that do not fit, but may miss a higher quality
// whose bytes would (one that a lower one beats in size). With a ceiling of
// at most 100 and any floor it encodes at most 7 times (ceil(log2(100))).
//
// Errors: whatever encode throws passes through.
#pragma once

#include <QByteArray>
#include <functional>

namespace lumivast {

struct TQualityFit {
    QByteArray Bytes;   // the chosen encoding
    int Quality = 0;    // its quality
    bool Fits = false;  // Bytes.size() <= maxBytes; false: the floor's bytes
    int Encodes = 0;    // how many encodings the search made
};

// The highest quality in [floor, ceiling] whose encoding is at most maxBytes
// long, with its bytes; when none fits, the floor's encoding. ceiling below
// floor is taken as floor.
TQualityFit FitQuality(qsizetype maxBytes, int floor, int ceiling,
                       const std::function<QByteArray(int quality)>& encode);

}  // namespace lumivast
