// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumivast {

namespace {

// Where the upright pixel (x, y) is in the stored bitmap, as a start
// address and two byte steps: source = origin + x * stepX + y * stepY.
struct TWalk {
    const std::uint8_t* origin;
    std::ptrdiff_t stepX;
    std::ptrdiff_t stepY;
};

// The walk over a stored picture of width x height pixels of px bytes,
// rows line bytes apart from base.
TWalk WalkFor(const std::uint8_t* base, int width, int height, std::ptrdiff_t px, std::ptrdiff_t line, int orientation)
{
    const int right = width - 1, bottom = height - 1;
    const auto at = [&](int x, int y) { return base + y * line + x * px; };
    switch (orientation) {
    case 2:
        return {at(right, 0), -px, line};
    case 3:
        return {at(right, bottom), -px, -line};
    case 4:
        return {at(0, bottom), px, -line};
    case 5:  // upright (x, y) is stored (y, x)
        return {at(0, 0), line, px};
    case 6:  // stored (y, bottom - x)
        return {at(0, bottom), -line, px};
    case 7:  // stored (right - y, bottom - x)
        return {at(right, bottom), -line, -px};
    case 8:  // stored (right - y, x)
        return {at(right, 0), line, -px};
    default:
        return {at(0, 0), px, line};
    }
}

// Copies pixel by pixel in square tiles: for the diagonal orientations one
// upright row walks down a stored column, and a tile keeps the stored rows
// it touches in the cache while the upright rows are written.
template <int BytesPerPixel>
void CopyTiles(const TWalk& walk, std::uint8_t* out0, int w, int h, std::ptrdiff_t line)
{
    constexpr int kTile = 64;
    for (int ty = 0; ty < h; ty += kTile) {
        const int yEnd = std::min(h, ty + kTile);
        for (int tx = 0; tx < w; tx += kTile) {
            const int xEnd = std::min(w, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                std::uint8_t* out = out0 + std::ptrdiff_t(y) * line + std::ptrdiff_t(tx) * BytesPerPixel;
                const std::uint8_t* in = walk.origin + std::ptrdiff_t(tx) * walk.stepX + std::ptrdiff_t(y) * walk.stepY;
                for (int x = tx; x < xEnd; ++x, out += BytesPerPixel, in += walk.stepX)
                    std::memcpy(out, in, BytesPerPixel);
            }
        }
    }
}

}  // namespace

void ApplyOrientation(TBitmap& bitmap, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return;
    const TOrientedSize size = OrientedSize(bitmap.Width(), bitmap.Height(), orientation);
    if (bitmap.Empty()) {
        bitmap.SetSize(size.width, size.height);
        return;
    }
    TBitmap upright(size.width, size.height, bitmap.PixelFormat());
    upright.SetTransparent(bitmap.Transparent());
    const TWalk walk = WalkFor(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), bitmap.BytesPerPixel(),
                               bitmap.BytesPerLine(), orientation);
    if (bitmap.BytesPerPixel() == 4)
        CopyTiles<4>(walk, upright.ScanLine(0), upright.Width(), upright.Height(), upright.BytesPerLine());
    else
        CopyTiles<3>(walk, upright.ScanLine(0), upright.Width(), upright.Height(), upright.BytesPerLine());
    bitmap = std::move(upright);
}

void ApplyOrientation(TAlphaPlane& alpha, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return;
    const TOrientedSize size = OrientedSize(alpha.width, alpha.height, orientation);
    TAlphaPlane upright(size.width, size.height);
    if (!alpha.Empty()) {
        const TWalk walk = WalkFor(alpha.values.data(), alpha.width, alpha.height, 1, alpha.width, orientation);
        CopyTiles<1>(walk, upright.values.data(), upright.width, upright.height, upright.width);
    }
    alpha = std::move(upright);
}

}  // namespace lumivast
