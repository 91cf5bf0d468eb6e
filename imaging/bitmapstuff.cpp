// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/bitmapstuff.h"

#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"

#include <QImage>
#include <cstring>
#include <limits>
#include <vector>

namespace lumivast {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    // With the divisor made positive, the quotient's sign is the product's,
    // and half the divisor is added away from zero before truncating.
    std::int64_t product = static_cast<std::int64_t>(a) * b;
    std::int64_t divisor = c;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const std::int64_t half = divisor / 2;
    const std::int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (q > std::numeric_limits<std::int32_t>::max() || q < std::numeric_limits<std::int32_t>::min())
        return -1;
    return static_cast<std::int32_t>(q);
}

bool NamesAFit(FitMode mode)
{
    return mode == FitMode::Width || mode == FitMode::Height || mode == FitMode::Max || mode == FitMode::Percent;
}

TRect FitRect(std::int32_t w, std::int32_t h, FitMode mode, std::int32_t size)
{
    switch (mode) {
    case FitMode::Width:
        return TRect{0, 0, size, MulDiv(h, size, w)};
    case FitMode::Height:
        return TRect{0, 0, MulDiv(w, size, h), size};
    case FitMode::Max:
        if (h > w)
            return TRect{0, 0, MulDiv(w, size, h), size};
        return TRect{0, 0, size, MulDiv(h, size, w)};
    case FitMode::Percent:
        return TRect{0, 0, MulDiv(w, size, 100), MulDiv(h, size, 100)};
    }
    return TRect{};
}

TRect FitRect(const TBitmap& bitmap, FitMode mode, std::int32_t size)
{
    return FitRect(bitmap.Width(), bitmap.Height(), mode, size);
}

TRect BitmapRect(const TBitmap& bitmap)
{
    return TRect{0, 0, bitmap.Width(), bitmap.Height()};
}

std::unique_ptr<TBitmap> NewBitmap24()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    return bitmap;
}

std::unique_ptr<TBitmap> CreateBitmap(std::int32_t width, std::int32_t height, TColor fill)
{
    std::unique_ptr<TBitmap> bitmap = NewBitmap24();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    if (fill != -1)
        FillBitmap(bitmap.get(), fill);
    return bitmap;
}

std::unique_ptr<TBitmap> CreateBitmapForRect(const TRect& rect, TColor fill)
{
    return CreateBitmap(rect.Right - rect.Left, rect.Bottom - rect.Top, fill);
}

void FillBitmap(TBitmap* bitmap, TColor color)
{
    if (!bitmap)
        return;
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush.Color = color;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(BitmapRect(*bitmap));
}

namespace {

// A 24-bit copy of `source`'s pixels (any layout) in one pass, keeping its
// transparency: the picture drawn unscaled at (0, 0) onto a bitmap of its
// own size.
std::unique_ptr<TBitmap> Copy24(const TBitmap& source)
{
    auto copy = std::make_unique<TBitmap>(source);
    copy->SetPixelFormat(TPixelFormat::pf24bit);
    return copy;
}

}  // namespace

std::unique_ptr<TBitmap> GraphicToBitmap(const TBitmap* picture, TDrawMode mode)
{
    if (!picture)
        return nullptr;
    if (mode == TDrawMode::Draw)
        return Copy24(*picture);
    return CreateBitmap(picture->Width(), picture->Height(), -1);
}

std::unique_ptr<TBitmap> GraphicToBitmap(TJPEGImage* picture, TDrawMode mode)
{
    if (!picture)
        return nullptr;
    const std::int32_t width = picture->Width(), height = picture->Height();
    if (mode == TDrawMode::SizeOnly)
        return CreateBitmap(width, height, -1);
    const TBitmap& held = picture->Bitmap();
    if (held.Width() == width && held.Height() == height)
        return Copy24(held);
    // The held pixels and the size the picture reports should agree; if
    // they ever do not, the result keeps the reported size and the pixels
    // are drawn clipped.
    std::unique_ptr<TBitmap> bitmap = CreateBitmap(width, height, -1);
    bitmap->Canvas().Draw(0, 0, held);
    return bitmap;
}

namespace {

// Moves every pixel of `source` once, in scan-line order, to the turned
// bitmap, through a table holding the next free pixel of every destination
// row. SourceBytes is the source's layout: 3 (the fourth byte written as 0)
// or 4 (carried).
template <int SourceBytes>
void TurnInto(const TBitmap& source, TBitmap& turned, TTurn turn)
{
    const int w = source.Width(), h = source.Height();
    const bool counterClockwise = turn == TTurn::CounterClockwise;
    std::vector<std::uint8_t*> next(static_cast<std::size_t>(w));
    for (int r = 0; r < w; ++r)
        next[static_cast<std::size_t>(r)] = turned.ScanLine(r);
    for (int n = 0; n < h; ++n) {
        // Counter-clockwise: (x, y) goes to row w - 1 - x, column y, so the
        // source is read from the top; clockwise: to row x, column h - 1 - y,
        // so from the bottom.
        const int y = counterClockwise ? n : h - 1 - n;
        const std::uint8_t* pixel = source.ScanLine(y);
        for (int x = 0; x < w; ++x, pixel += SourceBytes) {
            std::uint8_t*& target = next[static_cast<std::size_t>(counterClockwise ? w - 1 - x : x)];
            if constexpr (SourceBytes == 4) {
                std::memcpy(target, pixel, 4);
            } else {
                target[0] = pixel[0];
                target[1] = pixel[1];
                target[2] = pixel[2];
                target[3] = 0;
            }
            target += 4;
        }
    }
}

}  // namespace

TBitmap TurnedBitmap(const TBitmap& source, TTurn turn)
{
    TBitmap turned(source.Height(), source.Width(), TPixelFormat::pf32bit);
    if (source.PixelFormat() == TPixelFormat::pf32bit)
        TurnInto<4>(source, turned, turn);
    else
        TurnInto<3>(source, turned, turn);
    return turned;
}

void RotateLeft(TBitmap& bitmap)
{
    bitmap = TurnedBitmap(bitmap, TTurn::CounterClockwise);
}

void RotateRight(TBitmap& bitmap)
{
    bitmap = TurnedBitmap(bitmap, TTurn::Clockwise);
}

void HalftoneStretch(std::int32_t width, std::int32_t height, TBitmap& bitmap)
{
    if (width < 0 || height < 0)
        throw Exception(QStringLiteral("Cannot resize the picture to %1 x %2").arg(width).arg(height));
    TBitmap stretched(width, height, TPixelFormat::pf24bit);
    if (width > 0 && height > 0 && !bitmap.Empty())
        stretched.FromImage(bitmap.WrapImage().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    bitmap = std::move(stretched);
}

void ResizeBitmap(TBitmap* bitmap, std::int32_t width, std::int32_t height, ResampleFilter filter)
{
    if (!bitmap)
        return;
    if (width < 0 || height < 0)
        throw Exception(QStringLiteral("Cannot resize the picture to %1 x %2").arg(width).arg(height));
    if (filter == ResampleFilter::Halftone) {
        std::unique_ptr<TBitmap> copy = GraphicToBitmap(bitmap, TDrawMode::Draw);
        HalftoneStretch(width, height, *copy);
        *bitmap = std::move(*copy);
        return;
    }
    // The resampler reads the bitmap itself and writes a fresh one, so no
    // drawn copy of the source is needed first.
    TBitmap resized;
    StretchBitmap(width, height, filter, 0, *bitmap, resized);
    *bitmap = std::move(resized);
}

void ResizeToRect(TBitmap& bitmap, const TRect& rect, ResampleFilter filter)
{
    if (bitmap.Empty())
        return;
    ResizeBitmap(&bitmap, rect.Right - rect.Left, rect.Bottom - rect.Top, filter);
}

}  // namespace lumivast
