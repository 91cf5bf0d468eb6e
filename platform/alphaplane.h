// SPDX-License-Identifier: GPL-3.0-or-later
// TAlphaPlane: the transparency a decoded photo carries beside its pixels.
//
// The decoders of the formats that have an alpha channel (PNG, TIFF, WebP,
// HEIF/AVIF: platform/pictureformat.h) give their pixels already laid over
// white, which is what the preview, an unprocessed SAVE and every output
// without a frame show. What is wanted over another colour (Process with a
// frame: imaging/FrameBMP.h) is made from those pixels and this plane, one
// byte a pixel, 0 transparent, 255 opaque, at the pixels' size and turned
// with them. A photo without an alpha channel, or whose alpha is opaque
// everywhere, has no plane at all (a JPEG never does), so it costs nothing.
//
// Why over white first and the plane beside it, rather than the colours as
// stored: laying a white-backed pixel over a colour C again is exact up to
// one rounding (see LayOver), and every pixel anyone sees before Process
// stays what it always was.
#pragma once

#include "platform/bitmap.h"
#include "platform/colors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivast {

struct TAlphaPlane {
    TAlphaPlane() = default;
    // width x height, all transparent (0).
    TAlphaPlane(int width, int height);

    bool Empty() const { return values.empty(); }
    std::uint8_t* Row(int y) { return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
    const std::uint8_t* Row(int y) const
    {
        return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;  // rows top-down, no padding
};

// Whether every value is 255 (an empty plane is opaque too).
bool IsOpaque(const TAlphaPlane& alpha);

// The plane of a picture reduced by d as pictureformat.cpp reduces the
// pixels: d x d blocks averaged, rounded, the edge blocks over what they have.
TAlphaPlane ReducedPlane(const TAlphaPlane& alpha, int d);

// Lays a picture whose pixels were laid over white (as the decoders give
// them) over colour instead: each channel v becomes
// v - (255 - c) x (255 - a) / 255, rounded, which is the stored colour
// blended over c (v = s a / 255 + 255 - a, so s a / 255 + c (255 - a) / 255),
// one rounding away from blending the stored samples directly. A
// transparent pixel becomes c exactly, an opaque one stays as it is, and
// over white nothing changes. bitmap is 24- or 32-bit (the fourth byte
// untouched) and of the plane's size; colour as TColor (system colours
// through ColorToRGB).
void LayOver(TBitmap& bitmap, const TAlphaPlane& alpha, TColor colour);

}  // namespace lumivast
