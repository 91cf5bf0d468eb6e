// SPDX-License-Identifier: GPL-3.0-or-later
// bitmapstuff: working bitmaps, fit geometry, in-place resizing and quarter
// turns.
//
// Ownership: a routine that returns a bitmap returns a new one the caller
// owns (std::unique_ptr, or by value); a routine that takes a bitmap changes
// it in place, keeps its identity, and on failure leaves it as it was.
//
// Errors: Exception for refused sizes (negative sizes, and the resampler's
// own refusals), std::bad_alloc for exhausted memory, EJPEG from decoding a
// picture. Nothing here keeps state between calls.
//
// Exactness: FitRect uses MulDiv's rounding; the resampling paths are the
// resampler's byte-exact output; HalftoneStretch is the toolkit's smooth
// scaling and is only fixed up to its weights.
#pragma once

#include "imaging/resample.h"
#include "platform/bitmap.h"
#include "platform/colors.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>

namespace lumivast {

class TJPEGImage;

// How FitRect derives a target rectangle from one size.
enum class FitMode : std::uint8_t {
    Width = 0,    // the width is the size, the height follows in proportion
    Height = 1,   // the height is the size, the width follows
    Max = 2,      // the longer side (the width when square) is the size
    Percent = 3,  // both sides scaled by size percent
};

// round(a * b / c) with a 64-bit product, halves away from zero; -1 when c is
// 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Whether `mode` is one of the four (a stored setting may hold any number).
bool NamesAFit(FitMode mode);

// (0, 0, width, height) fitted to `size` by `mode`; all zero for a mode that
// is none of the four. On the sides alone, so that a result can be judged
// before any pixel of it exists.
TRect FitRect(std::int32_t width, std::int32_t height, FitMode mode, std::int32_t size);
TRect FitRect(const TBitmap& bitmap, FitMode mode, std::int32_t size);
// (0, 0, width, height) of the bitmap.
TRect BitmapRect(const TBitmap& bitmap);

// A new 0 x 0 bitmap in the 24-bit layout.
std::unique_ptr<TBitmap> NewBitmap24();
// A new 24-bit width x height bitmap, filled with `fill` unless it is -1.
std::unique_ptr<TBitmap> CreateBitmap(std::int32_t width, std::int32_t height, TColor fill);
std::unique_ptr<TBitmap> CreateBitmapForRect(const TRect& rect, TColor fill);
// Fills the whole bitmap with `color` through its canvas (whose brush keeps
// the colour); nothing for nullptr.
void FillBitmap(TBitmap* bitmap, TColor color);

// What GraphicToBitmap puts in the bitmap it makes.
enum class TDrawMode : std::uint8_t {
    Draw,      // the picture, drawn at (0, 0)
    SizeOnly,  // nothing: a black bitmap of the picture's size
};

// A 24-bit bitmap of a picture's size, by `mode`; nullptr for nullptr. A
// transparent source gives a transparent copy. A JPEG picture with no held
// pixels decodes first when drawn.
std::unique_ptr<TBitmap> GraphicToBitmap(const TBitmap* picture, TDrawMode mode);
std::unique_ptr<TBitmap> GraphicToBitmap(TJPEGImage* picture, TDrawMode mode);

// The direction of a quarter turn.
enum class TTurn : std::uint8_t {
    CounterClockwise,  // the top row becomes the left column, its first pixel at the bottom
    Clockwise,         // the top row becomes the right column, its first pixel at the top
};

// A new 32-bit bitmap holding `source` (24- or 32-bit) turned by a quarter.
// The source is read where it lies, so the result is the only full-size
// buffer the turn makes. Fourth bytes are carried from a 32-bit source and
// are 0 from a 24-bit one; the result is not transparent.
TBitmap TurnedBitmap(const TBitmap& source, TTurn turn);

// TurnedBitmap in place, counter-clockwise and clockwise.
void RotateLeft(TBitmap& bitmap);
void RotateRight(TBitmap& bitmap);

// The bitmap resized to width x height by the toolkit's smooth (area
// averaging) scaling; it ends up 24-bit.
void HalftoneStretch(std::int32_t width, std::int32_t height, TBitmap& bitmap);

// Resizes the bitmap in place: Halftone through HalftoneStretch, the kernels
// through the resampler. A size of 0 leaves an empty bitmap; a negative size
// or an unknown filter throws Exception and changes nothing. Nothing for
// nullptr.
void ResizeBitmap(TBitmap* bitmap, std::int32_t width, std::int32_t height, ResampleFilter filter);
// ResizeBitmap to the rectangle's size; nothing for an empty bitmap.
void ResizeToRect(TBitmap& bitmap, const TRect& rect, ResampleFilter filter);

}  // namespace lumivast
