#include "platform/canvas.h"

#include "platform/bitmap.h"

#include <algorithm>

namespace lumivast {

TCanvas& TBitmap::Canvas()
{
    if (!canvas_)
        canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

TCanvas::TCanvas(TBitmap& owner) : owner_(owner) {}

TRect TCanvas::ClipRect() const
{
    return TRect{0, 0, owner_.Width(), owner_.Height()};
}

void TCanvas::FillRect(const TRect& rect)
{
    const int left = std::max(rect.Left, 0), right = std::min(rect.Right, owner_.Width());
    const int top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, owner_.Height());
    if (left >= right || top >= bottom)
        return;
    const TColor rgb = ColorToRGB(Brush.Color);
    const std::uint8_t b = static_cast<std::uint8_t>(GetBValue(rgb)), g = static_cast<std::uint8_t>(GetGValue(rgb)),
                       r = static_cast<std::uint8_t>(GetRValue(rgb));
    const int bpp = owner_.BytesPerPixel();
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* p = owner_.ScanLine(y) + left * bpp;
        for (int x = left; x < right; ++x, p += bpp) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

}  // namespace lumivast
