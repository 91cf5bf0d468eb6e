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

TWalk WalkFor(const TBitmap& stored, int orientation)
{
    const std::ptrdiff_t px = stored.BytesPerPixel();
    const std::ptrdiff_t line = stored.BytesPerLine();
    const int right = stored.Width() - 1, bottom = stored.Height() - 1;
    const auto at = [&](int x, int y) { return stored.ScanLine(y) + x * px; };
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
void CopyTiles(const TWalk& walk, TBitmap& upright)
{
    constexpr int kTile = 64;
    const int w = upright.Width(), h = upright.Height();
    for (int ty = 0; ty < h; ty += kTile) {
        const int yEnd = std::min(h, ty + kTile);
        for (int tx = 0; tx < w; tx += kTile) {
            const int xEnd = std::min(w, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                std::uint8_t* out = upright.ScanLine(y) + std::ptrdiff_t(tx) * BytesPerPixel;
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
    const TWalk walk = WalkFor(bitmap, orientation);
    if (bitmap.BytesPerPixel() == 4)
        CopyTiles<4>(walk, upright);
    else
        CopyTiles<3>(walk, upright);
    bitmap = std::move(upright);
}

}  // namespace lumivast
