// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/caption.h"

#include "platform/canvas.h"
#include "platform/stageclock.h"

namespace lumivast {

int CaptionHeight(int textHeight, int border, bool textArea, bool frame)
{
    // Without a text strip the caption would otherwise land in the bottom
    // border, so it is lifted over it; in the strip it keeps the plain margin.
    if (!textArea && frame)
        return textHeight + border + CaptionMarginY;
    return textHeight + CaptionMarginY;
}

int CaptionLeft(int position, int width, int textWidth, int border)
{
    switch (static_cast<TextPosition>(position)) {
    case TextPosition::Left:
        return border + CaptionMarginX;
    case TextPosition::Center:
        // The margin is added here too, so the text is centred on
        // W div 2 + B + 8: captions made so far sit there, and moving them
        // would change every picture.
        return width / 2 - textWidth / 2 + border + CaptionMarginX;
    case TextPosition::Right:
        return width - (border + CaptionMarginX) - textWidth;
    }
    return 0;
}

void DrawCaption(TBitmap& bitmap, const QString& caption, const TFont& font, int position, int border, bool textArea,
                 bool frame)
{
    if (caption.isEmpty())
        return;
    const TStageTimer timer(TStage::Caption);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Font = font;
    canvas.Brush.Style = TBrushStyle::bsClear;
    const QSize extent = canvas.TextExtent(caption);
    const int x = CaptionLeft(position, bitmap.Width(), extent.width(), border);
    const int y = bitmap.Height() - CaptionHeight(extent.height(), border, textArea, frame);
    canvas.TextOut(x, y, caption);
}

void StampRating(TBitmap& bitmap, const TBitmap& strip, int border)
{
    const int p = border + StampMargin;
    if (strip.Transparent()) {
        bitmap.Canvas().Draw(p, p, strip);
        return;
    }
    // A strip loaded without the transparent mark would paint its black
    // background over the picture; a 105 x 20 copy is the cheap way round.
    TBitmap keyed = strip;
    keyed.SetTransparent(true);
    bitmap.Canvas().Draw(p, p, keyed);
}

}  // namespace lumivast
