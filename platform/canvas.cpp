// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/canvas.h"

#include "platform/bitmap.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace lumivast {

namespace {

// Writes one solid colour into a bitmap's own buffer, clipped to the bitmap.
// Only bytes B, G, R are touched, so a 32-bit bitmap keeps its fourth byte.
class Plotter {
public:
    Plotter(TBitmap& bitmap, TColor color)
        : bitmap_(bitmap), bpp_(bitmap.BytesPerPixel()), width_(bitmap.Width()), height_(bitmap.Height())
    {
        const TColor rgb = ColorToRGB(color);
        b_ = static_cast<std::uint8_t>(GetBValue(rgb));
        g_ = static_cast<std::uint8_t>(GetGValue(rgb));
        r_ = static_cast<std::uint8_t>(GetRValue(rgb));
    }

    // left <= x < right, top <= y < bottom; 64-bit so that pen offsets added
    // to extreme coordinates cannot overflow.
    void Fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
    {
        const auto l = static_cast<int>(std::max<std::int64_t>(left, 0));
        const auto r = static_cast<int>(std::min<std::int64_t>(right, width_));
        const auto t = static_cast<int>(std::max<std::int64_t>(top, 0));
        const auto b = static_cast<int>(std::min<std::int64_t>(bottom, height_));
        if (l >= r || t >= b)
            return;
        for (int y = t; y < b; ++y) {
            std::uint8_t* p = bitmap_.ScanLine(y) + l * bpp_;
            for (int x = l; x < r; ++x, p += bpp_) {
                p[0] = b_;
                p[1] = g_;
                p[2] = r_;
            }
        }
    }

    void Plot(std::int64_t x, std::int64_t y) { Fill(x, y, x + 1, y + 1); }

private:
    TBitmap& bitmap_;
    int bpp_, width_, height_;
    std::uint8_t b_ = 0, g_ = 0, r_ = 0;
};

// The footprint of a round pen of width w, as one span of columns per row
// relative to the point it is stamped at. Odd widths centre on the pixel;
// even ones reach one pixel further up and left than down and right, so a
// pen of width w always covers exactly w rows and w columns.
struct PenSpan {
    int dy, dx0, dx1;  // columns dx0 <= dx < dx1
};

std::vector<PenSpan> RoundPen(int width)
{
    const int lo = -(width / 2), hi = (width + 1) / 2 - 1;
    const double centre = (lo + hi) / 2.0, radius2 = width * width / 4.0;
    std::vector<PenSpan> spans;
    for (int dy = lo; dy <= hi; ++dy) {
        int first = hi + 1, last = lo - 1;
        for (int dx = lo; dx <= hi; ++dx)
            if ((dx - centre) * (dx - centre) + (dy - centre) * (dy - centre) <= radius2) {
                first = std::min(first, dx);
                last = std::max(last, dx);
            }
        if (first <= last)
            spans.push_back(PenSpan{dy, first, last + 1});
    }
    return spans;
}

// Calls plot(x, y) for every point of the Bresenham line from (x0, y0) to
// (x1, y1), the end point only when asked to.
template <typename Plot>
void WalkLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool withEnd, Plot&& plot)
{
    const std::int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    for (;;) {
        const bool atEnd = x0 == x1 && y0 == y1;
        if (atEnd && !withEnd)
            return;
        plot(x0, y0);
        if (atEnd)
            return;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Straight alpha blend of premultiplied ARGB onto B, G, R bytes.
inline std::uint8_t Blend(int source, int alpha, int destination)
{
    return static_cast<std::uint8_t>(std::min(255, source + (destination * (255 - alpha) + 127) / 255));
}

}  // namespace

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
    Plotter(owner_, Brush.Color).Fill(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void TCanvas::Rectangle(const TRect& rect)
{
    const std::int64_t left = std::min(rect.Left, rect.Right), right = std::max(rect.Left, rect.Right);
    const std::int64_t top = std::min(rect.Top, rect.Bottom), bottom = std::max(rect.Top, rect.Bottom);
    if (left == right || top == bottom)
        return;
    if (Brush.Style == TBrushStyle::bsSolid)
        Plotter(owner_, Brush.Color).Fill(left, top, right, bottom);
    // The outline runs through columns left and right - 1 and rows top and
    // bottom - 1; a wider pen grows outward by w / 2 and inward by (w - 1) / 2
    // around it, so both sides of the rectangle look the same and a pen on
    // the clip rectangle loses its outer half. Corners are square.
    const int width = std::max(1, Pen.Width);
    const std::int64_t out = width / 2, in = (width - 1) / 2;
    Plotter pen(owner_, Pen.Color);
    pen.Fill(left - out, top - out, right + out, top + in + 1);        // top
    pen.Fill(left - out, bottom - 1 - in, right + out, bottom + out);  // bottom
    pen.Fill(left - out, top - out, left + in + 1, bottom + out);      // left
    pen.Fill(right - 1 - in, top - out, right + out, bottom + out);    // right
}

void TCanvas::MoveTo(int x, int y)
{
    penPos_ = TPoint{x, y};
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = penPos_;
    penPos_ = TPoint{x, y};
    const int width = std::max(1, Pen.Width);
    // Both ends beyond the same edge (with room for the pen): nothing shows,
    // and a far-away line is not walked pixel by pixel.
    const int reach = width / 2 + 1;
    if ((from.X < -reach && x < -reach) || (from.Y < -reach && y < -reach) ||
        (from.X >= owner_.Width() + reach && x >= owner_.Width() + reach) ||
        (from.Y >= owner_.Height() + reach && y >= owner_.Height() + reach))
        return;
    Plotter pen(owner_, Pen.Color);
    if (width == 1) {
        WalkLine(from.X, from.Y, x, y, false, [&](std::int64_t px, std::int64_t py) { pen.Plot(px, py); });
        return;
    }
    // A wide line is the round pen stamped along the thin line, both end
    // points included: that is what gives it round ends.
    const std::vector<PenSpan> spans = RoundPen(width);
    WalkLine(from.X, from.Y, x, y, true, [&](std::int64_t px, std::int64_t py) {
        for (const PenSpan& s : spans)
            pen.Fill(px + s.dx0, py + s.dy, px + s.dx1, py + s.dy + 1);
    });
}

QSize TCanvas::TextExtent(const QString& text)
{
    const QFontMetrics metrics(Font.ToQFont());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    const QFont font = Font.ToQFont();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text), height = metrics.height();
    if (Brush.Style == TBrushStyle::bsSolid)
        Plotter(owner_, Brush.Color)
            .Fill(x, y, static_cast<std::int64_t>(x) + width, static_cast<std::int64_t>(y) + height);
    if (text.isEmpty() || owner_.Empty())
        return;

    // Glyphs are rendered into a transparent layer and blended here, so the
    // result is the same for 24- and 32-bit bitmaps and the fourth byte of a
    // 32-bit one stays as it was. The margins leave room for overhanging
    // italics and accents outside the text cell. The layer covers only the
    // part of the bitmap the text can reach: a huge font (a settings file may
    // ask for 16384 pixels) or a long caption then costs no more than the
    // bitmap itself.
    const std::int64_t marginX = height, marginY = height / 2 + 1;
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{x} - marginX, 0);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{y} - marginY, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width + marginX, owner_.Width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height + marginY, owner_.Height());
    if (left >= right || top >= bottom)
        return;
    QImage layer(static_cast<int>(right - left), static_cast<int>(bottom - top), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        throw std::bad_alloc();
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setFont(font);
        painter.setPen(ToQColor(Font.Color));
        painter.drawText(QPointF(static_cast<double>(x - left), static_cast<double>(y - top + metrics.ascent())), text);
    }
    const int bpp = owner_.BytesPerPixel();
    for (int ly = 0; ly < layer.height(); ++ly) {
        const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(ly));
        std::uint8_t* row = owner_.ScanLine(static_cast<int>(top) + ly) + left * bpp;
        for (int lx = 0; lx < layer.width(); ++lx, row += bpp) {
            const QRgb s = src[lx];
            const int alpha = qAlpha(s);
            if (alpha == 0)
                continue;
            row[0] = Blend(qBlue(s), alpha, row[0]);
            row[1] = Blend(qGreen(s), alpha, row[1]);
            row[2] = Blend(qRed(s), alpha, row[2]);
        }
    }
}

void TCanvas::Draw(int x, int y, const TBitmap& source)
{
    if (&source == &owner_) {
        const TBitmap copy = source;
        Draw(x, y, copy);
        return;
    }
    const int sbpp = source.BytesPerPixel(), dbpp = owner_.BytesPerPixel();
    const bool transparent = source.Transparent();
    const TColor key = source.TransparentColor();
    const std::uint8_t kb = static_cast<std::uint8_t>(GetBValue(key)), kg = static_cast<std::uint8_t>(GetGValue(key)),
                       kr = static_cast<std::uint8_t>(GetRValue(key));
    const std::int64_t left = std::max<std::int64_t>(0, x),
                       right = std::min<std::int64_t>(owner_.Width(), std::int64_t{x} + source.Width());
    const std::int64_t top = std::max<std::int64_t>(0, y),
                       bottom = std::min<std::int64_t>(owner_.Height(), std::int64_t{y} + source.Height());
    for (std::int64_t dy = top; dy < bottom; ++dy) {
        const std::uint8_t* s = source.ScanLine(static_cast<int>(dy - y)) + (left - x) * sbpp;
        std::uint8_t* d = owner_.ScanLine(static_cast<int>(dy)) + left * dbpp;
        for (std::int64_t dx = left; dx < right; ++dx, s += sbpp, d += dbpp) {
            if (transparent && s[0] == kb && s[1] == kg && s[2] == kr)
                continue;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

}  // namespace lumivast
