// SPDX-License-Identifier: GPL-3.0-or-later
// Caption and rating stamp: the two drawings that Add text and the star
// button put on a working bitmap. Neither changes the bitmap's size.
//
// Both draw in place on a bitmap the caller owns (the 24-bit working copy of
// the picture) and keep nothing. Whatever falls outside the bitmap is
// clipped; no position is refused. Errors come only from the platform (fonts,
// exhausted memory) and propagate.
//
// Exactness: the caption's place is fixed to the pixel by CaptionHeight and
// CaptionLeft from the text cell that TCanvas::TextExtent reports; the glyphs
// themselves are the font engine's. The stamp copies the strip's pixels
// byte for byte, leaving the target as it was wherever the strip is exact
// black.
//
// Captions keep full Unicode: the text is measured and drawn as given, with
// no 8-bit conversion, so a caption that the window shows is the caption the
// picture gets.
//
// Typical use by the window's handlers:
//
//   TBitmap work = <24-bit copy of the working picture>;
//   if (!caption.isEmpty())
//       DrawCaption(work, caption, font, position, B, textArea, frame);
//   StampRating(work, starStrip[rating], B);   // rating 1..5 only
//   picture.Assign(std::move(work)); picture.EnsureJpegData();
#pragma once

#include "platform/bitmap.h"
#include "platform/font.h"

#include <QString>
#include <cstdint>

namespace lumivast {

// Horizontal placement of the caption: the item index of the position group.
enum class TextPosition : std::int32_t {
    Left = 0,    // text cell starts B + 8 from the left edge
    Center = 1,  // centred on column W div 2 + B + 8 (not on the middle)
    Right = 2,   // text cell ends B + 8 from the right edge
};

// Gap in pixels between the border margin B and the caption's side.
constexpr int CaptionMarginX = 8;
// Rows between the bottom of the text cell and the bottom edge (or the
// bottom border).
constexpr int CaptionMarginY = 5;
// Offset beyond B of the stars' top-left corner, on both axes.
constexpr int StampMargin = 5;

// How far the top of the text cell lies above the bottom edge: th + 5, or
// th + B + 5 when the picture has no text strip but a frame, so that the
// caption sits above the bottom border.
int CaptionHeight(int textHeight, int border, bool textArea, bool frame);

// Left edge of the text cell for a picture `width` wide and a text `textWidth`
// wide. Any position other than Left, Center and Right (a group with no item
// selected gives -1) puts the text at column 0. Divisions truncate.
int CaptionLeft(int position, int width, int textWidth, int border);

// Draws caption in font (its face, height, style and colour) with no
// background, the top-left of its text cell at
// (CaptionLeft(...), bitmap height - CaptionHeight(...)). The text's cell
// height and width come from the font (TCanvas::TextExtent). position is a
// TextPosition value (any int accepted, see CaptionLeft); border is B, the
// integer border size whether or not the frame is on. An empty caption draws
// nothing; a caption of spaces is drawn (invisibly). The bitmap's canvas
// keeps the font and a clear brush afterwards.
void DrawCaption(TBitmap& bitmap, const QString& caption, const TFont& font, int position, int border, bool textArea,
                 bool frame);

// Draws the star strip with its top-left corner at (border + 5, border + 5).
// Pixels of the strip that equal its bottom-left pixel (exact black for the
// star artwork) leave the bitmap unchanged, whether or not the strip is
// marked transparent; every other pixel is copied. Clipped at the edges.
void StampRating(TBitmap& bitmap, const TBitmap& strip, int border);

}  // namespace lumivast
