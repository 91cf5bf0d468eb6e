// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a decoded photo upright by its EXIF Orientation tag.
//
// The tag says how the stored rows relate to the upright picture (TIFF 6.0
// and EXIF): 1 as stored; 2 mirrored left-right; 3 half a turn; 4 mirrored
// top-bottom; 5 mirrored along the main diagonal (transposed); 6 to be
// turned a quarter clockwise; 7 mirrored along the other diagonal
// (transverse); 8 to be turned a quarter counter-clockwise. Any other value
// means 1 here too.
//
// ApplyOrientation reads the bitmap once and writes one new bitmap of the
// same pixel format (24 or 32 bits, the fourth byte carried along) and
// transparency, which then replaces the old one: at no time more than the
// source and the result are held. For 1 (or anything that means 1) the
// bitmap is not touched at all: same buffer, same bytes. Exhausted memory
// throws std::bad_alloc and leaves the bitmap as it was.
#pragma once

#include "platform/alphaplane.h"
#include "platform/bitmap.h"

namespace lumivast {

// Whether an orientation turns the picture a quarter, so that the upright
// photo is as wide as the stored one is high (tags 5-8).
constexpr bool SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The upright size of a stored width x height picture, for the header sizes
// a picture reports before decoding.
struct TOrientedSize {
    int width;
    int height;
};
constexpr TOrientedSize OrientedSize(int width, int height, int orientation)
{
    return SwapsSides(orientation) ? TOrientedSize{height, width} : TOrientedSize{width, height};
}

void ApplyOrientation(TBitmap& bitmap, int orientation);
// The same for a photo's alpha plane, so it stays on its pixels.
void ApplyOrientation(TAlphaPlane& alpha, int orientation);

}  // namespace lumivast
