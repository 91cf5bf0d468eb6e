// SPDX-License-Identifier: GPL-3.0-or-later
// TCanvas: the drawing surface of a TBitmap.
//
// It paints straight into the owning bitmap's buffer. Lines and outlines are
// never anti-aliased; a 1-pixel line leaves out its end point, wider ones get
// round ends; a pen is centred on the outline it draws; everything outside
// the bitmap is clipped. Text is drawn in Font with no background when the
// brush is clear. System colours are resolved when drawn.
#pragma once

#include "platform/colors.h"
#include "platform/font.h"
#include "platform/types.h"

#include <QSize>
#include <QString>

namespace lumivast {

class TBitmap;

enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& owner);

    TPen Pen;
    TBrush Brush;
    TFont Font;

    // (0, 0, width, height) of the bitmap.
    TRect ClipRect() const;
    // Brush colour on Left <= x < Right, Top <= y < Bottom (clipped).
    void FillRect(const TRect& rect);
    // Outline in the pen; the interior is filled with the brush unless clear.
    void Rectangle(const TRect& rect);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    TPoint PenPos() const { return penPos_; }
    // Width and cell height of text in Font.
    QSize TextExtent(const QString& text);
    // Text with the top-left of its cell at (x, y), in Font.Color.
    void TextOut(int x, int y, const QString& text);
    // Unscaled copy of source at (x, y); for a source marked transparent,
    // pixels exactly equal to its TransparentColor() are left out.
    void Draw(int x, int y, const TBitmap& source);

private:
    TBitmap& owner_;
    TPoint penPos_;
};

}  // namespace lumivast
