// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the batch benchmark: the least libjpeg itself needs for the
// job, with nothing of lumivast in between.
//
// Both calls write into a buffer the caller keeps and passes again, so that
// once it is warm no fresh memory is touched; the buffer only grows. They
// report a codec failure by returning false (nothing is thrown, nothing is
// printed). They make the same libjpeg calls as the job's own decode and
// encode (block smoothing, BGR, quality 90 with baseline tables forced),
// but keep no compressed bytes and no picture.
#pragma once

#include "platform/bitmap.h"

#include <QByteArray>
#include <vector>

namespace lumivast::benchfloor {

// libjpeg's decode of bytes at 1/denominator into out, rows padded to 4 bytes.
bool FloorDecode(const QByteArray& bytes, unsigned denominator, std::vector<unsigned char>& out);

// libjpeg's encode of the 24-bit bitmap at quality 90 into out.
bool FloorEncode(const TBitmap& bitmap, bool progressive, std::vector<unsigned char>& out);

}  // namespace lumivast::benchfloor
