// SPDX-License-Identifier: GPL-3.0-or-later
// FrameBMP: the Process pipeline. Turns the working picture into the
// finished layout in one pass: a reduced JPEG decode when the picture is much
// larger than the target, a Lanczos3 fit to the target size, the picture
// shrunk into a border of the frame colour, an optional 30-row text strip
// below it, and the frame line (silver, or a ragged edge with a fine silver
// outline).
//
// Layout of the result, W x H being the size after the fit and b the border:
//
//   composition   W x H, or W x (H + 30) with the text strip
//   picture       b = 0: at (0, 0), pixels unchanged
//                 b > 0: at (b, b), resampled to (W - 2b) x (H - 2b)
//   frame colour  everything else: b columns left and right, b rows on top,
//                 b (+ 30) rows at the bottom
//   lines         only when b > 0, by BorderType
//
// Ownership: ScaledCopy returns a new bitmap owned by the caller; AddFrame
// and ProcessPicture replace the content of what they are given and keep
// nothing. Nothing here is shared between calls except RandomSeed (one
// per thread).
//
// Errors: JPEG decoding errors (EJPEG), resampler refusals (Exception: a
// side of 1 pixel from a wider one, a height of 1) and std::bad_alloc
// propagate. ProcessPicture changes the picture only at its very end, so a
// failure leaves the picture's pixels as they were (its DecodeScale may
// already have changed).
//
// Exactness: every pixel is fixed by the algorithm: the resampler's bytes,
// the frame colour, and the canvas's pen footprints. The ragged edge follows
// RandomSeed, so the same picture and options give the same edge at the same
// point of a run.
#pragma once

#include "imaging/bitmapstuff.h"
#include "imaging/sharpen.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/colors.h"
#include "platform/jpegimage.h"
#include "platform/srgb.h"
#include "platform/types.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace lumivast {

// The frame line drawn on a border (item index of the Borders group).
enum class BorderType : std::uint8_t {
    None = 0,    // plain border of the frame colour
    Simple = 1,  // silver line, pen 2, on the bitmap's edge (outer half clipped)
    Ragged = 2,  // frame-colour ragged edge eating into the picture, then a 1-pixel silver outline
};

// Rows of frame colour added below the picture for a caption.
constexpr int TextStripRows = 30;
constexpr int SimpleFramePenWidth = 2;
constexpr int RaggedEdgePenWidth = 5;
constexpr int RaggedEdgeStep = 5;
// How far outside the picture area the ragged edge's rectangle lies.
constexpr int RaggedEdgeOutset = 3;
constexpr int RaggedOutlinePenWidth = 1;

// What an export asks of Process beyond the fit and the frame; all off by
// default, and then Process is exactly what it always was.
//
//   NoEnlarge    a fit that would make either side larger than the picture
//                is not made: the picture keeps its size (and is framed and
//                given its strip as ever).
//   FitWhole     the whole output, strip included, within the size: the
//                border is inside the fitted W x H anyway, so only the
//                strip's 30 rows count. Height: the picture is fitted to
//                size - 30 rows. Max: when the fitted height + 30 passes
//                the size, the picture is fitted to a height of size - 30
//                instead (so "Max 1200" on a portrait 800 x 1200 gives
//                780 x 1170 + 30 = 780 x 1200, never 800 x 1230). Width
//                (the size is the width) and Percent (no size in pixels)
//                are left as they are, and so is any fit without a strip.
//   Sharpen      the unsharp mask of sharpen.h on the picture at its final
//                size in the composition (after the shrink into the border),
//                before the frame colour, the lines and any caption.
//   ConvertFrom  not empty: the picture's ICC profile; the decoded pixels
//                are converted from it to sRGB (ConvertToSrgb) before they
//                are fitted, so the resize, the sharpening and the frame
//                all work on sRGB values and the frame colour stays as set.
struct TProcessExtras {
    bool NoEnlarge = false;
    bool FitWhole = false;
    TSharpenLevel Sharpen = TSharpenLevel::None;
    QByteArray ConvertFrom;
};

// The fit Process makes of a width x height picture: fitMode and size as
// given, or as NoEnlarge and FitWhole change them (see above); size 0 when
// the picture keeps its size. A mode that names no fit, or size <= 0, gives
// size 0.
struct TProcessFit {
    FitMode Mode = FitMode::Width;
    int Size = 0;
};
TProcessFit ProcessFitFor(int width, int height, FitMode fitMode, int size, bool textStrip,
                          const TProcessExtras& extras);

// The whole Process command on the picture, minus cursor and repaint:
// ChooseJpegScale (when size > 0), ScaledCopy, AddFrame, then the picture
// takes the composition (its compressed data becomes stale; the caller
// calls EnsureJpegData).
//
// size 0 keeps the picture's decode scale and size. A fit mode that names
// no fit (Width, Height, Max or Percent; a group with no item selected gives
// -1) is treated like size 0: the picture keeps its scale and size and is
// only framed. borderSize 0 means no shrink and no frame line, whatever the
// border type; the strip is still added. An empty picture is left alone.
// A picture whose held pixels carry an alpha plane (a PNG, TIFF, WebP or
// HEIF with transparency, platform/alphaplane.h) is laid over
// AlphaBackdrop(borderSize, frameColour) at its full decoded size, after
// the conversion to sRGB and before the fit, so its see-through parts show
// the frame colour and its half-transparent edges blend into it; the result
// is opaque.
//
// extras as above; the outcome of the conversion to sRGB is returned
// (NoProfile when none was asked for), and the caller gives the picture
// the profile that now describes its pixels (CompactSrgbProfile when
// Converted).
TSrgbOutcome ProcessPicture(TJPEGImage& picture, int size, FitMode fitMode, BorderType borderType, int borderSize,
                            bool textStrip, TColor frameColour, const TProcessExtras& extras = {});

// What Process lays a transparent photo over: the frame colour when a
// border is drawn (borderSize > 0), else white, which the decoders laid it
// over already (so nothing changes then).
TColor AlphaBackdrop(int borderSize, TColor frameColour);

// The decode scale for a picture of width x height (at its current scale)
// and a target size > 0: the larger of width div size and height div size,
// 8 or more Eighth, 4 or more Quarter, 2 or more Half, else FullSize. The
// fit mode plays no part. FullSize for size <= 0.
TJPEGScale JpegScaleFor(int width, int height, int size);

// The decode scale Process takes for the picture and a target size: JPEG
// data JpegScaleFor(its Width, its Height, size); a WebP that scales on
// decode JpegScaleFor(..., 2 * size), so that libwebp's area averaging
// leaves at least a halving to the resampler (no less than twice the
// target on the longer side); FullSize for any other picture
// (ScalesOnDecode false), which is decoded whole and shrunk by the
// resampler alone, and for size <= 0.
TJPEGScale DecodeScaleFor(const TJPEGImage& picture, int size);

// Sets the picture's DecodeScale to DecodeScaleFor(picture, size). A
// changed scale drops the held pixels, so the next copy decodes again; the
// same scale changes nothing. Nothing for size <= 0 or a picture that does
// not scale on decode.
void ChooseJpegScale(TJPEGImage& picture, int size);

// A 24-bit copy of the picture (decoding it if it holds no pixels), fitted
// with FitRect(fitMode, size) and Lanczos3 when size > 0 and fitMode names a
// fit. The fit resamples straight from the picture's pixels, so the full
// decode is never copied. Empty for an empty picture.
TBitmap ScaledCopy(TJPEGImage& picture, int size, FitMode fitMode);

// Replaces the bitmap by the composition (see the layout above). The bitmap
// may be 24- or 32-bit; the result is 24-bit. When 2 * border reaches or
// passes the width or the height, the picture area holds no pixels and the
// composition is frame colour (and lines) only. A negative border counts
// as 0. A border type other than Simple and Ragged draws no line. sharpen
// (None: nothing) sharpens the picture at its size in the composition,
// before the frame colour and the lines go round it.
void AddFrame(TBitmap& bitmap, BorderType borderType, int borderSize, bool textStrip, TColor frameColour,
              TSharpenLevel sharpen = TSharpenLevel::None);

// The vertices of the ragged edge on rect (left, top, right, bottom) in
// drawing order; the path starts at (left, top), which is not listed. Each
// edge visits the multiples of step within its range (inclusive), one random
// offset 0..step-1 each, pointing into the rectangle: top y = top + r, right
// x = right - r, bottom y = bottom - r, left x = left + r; top and bottom
// edges run left to right and right to left, the right and left edges down
// and up. An empty range visits nothing and draws no random number. Each
// vertex draws exactly one RandomBelow(step). Nothing for step <= 0.
std::vector<TPoint> RaggedEdgeVertices(const TRect& rect, int step);

// MoveTo(left, top), then LineTo every vertex of RaggedEdgeVertices, with
// the canvas's current pen. The path is not closed.
void DrawRaggedEdge(TCanvas& canvas, const TRect& rect, int step);

// State of RandomBelow: 0 at program start and never reseeded, so a run's
// ragged edges are the same in every run. One per thread: the batch engine
// (app/batchengine.h) gives each photo the seed the sequential run would
// have, on whichever worker thread it is processed.
extern thread_local std::uint32_t RandomSeed;

// Seed = seed * 134775813 + 1 (mod 2^32), then the upper 32 bits of
// n * seed: a number from 0 to n - 1 for n > 0. The first twelve values of
// RandomBelow(5) from seed 0 are 0 0 4 1 1 3 1 0 1 2 0 2.
std::uint32_t RandomBelow(std::uint32_t n);

// For tests only: puts RandomSeed back to its start value, 0.
void ResetRandomSeed();

}  // namespace lumivast
