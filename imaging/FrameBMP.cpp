// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/FrameBMP.h"

#include "imaging/resample.h"
#include "platform/alphaplane.h"
#include "platform/stageclock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumivast {

thread_local std::uint32_t RandomSeed = 0;

namespace {

constexpr auto Lanczos3Index = static_cast<std::size_t>(ResampleFilter::Lanczos3);

// source resampled with Lanczos3 into a new width x height bitmap: the bytes
// ResizeToRect gives, for a source that is not ours to resize in place (the
// picture's held pixels), so the full decode is never copied. source must be
// 24-bit.
TBitmap Lanczos3Resized(const TBitmap& source, int width, int height)
{
    const TStageTimer timer(TStage::Resample);
    TBitmap target(width, height, TPixelFormat::pf24bit);
    ResampleTwoPass(KernelTable[Lanczos3Index], source, target, KernelRadius[Lanczos3Index]);
    return target;
}

// Smallest multiple of step not below value, and largest not above it, for
// any sign of value (C++'s % keeps the sign of the dividend).
std::int64_t MultipleAtOrAbove(std::int64_t value, std::int64_t step)
{
    return value + (step - value % step) % step;
}

std::int64_t MultipleAtOrBelow(std::int64_t value, std::int64_t step)
{
    return value - (value % step + step) % step;
}

// Calls vertex(x, y) for each vertex of the ragged edge, drawing the random
// offsets in path order. The walk counts in 64 bits so that a range ending
// near INT_MAX cannot overflow the loop variable.
template <typename Vertex>
void WalkRaggedEdge(const TRect& rect, int step, Vertex&& vertex)
{
    if (step <= 0)
        return;
    const std::int64_t s = step;
    const auto n = static_cast<std::uint32_t>(step);
    const auto offset = [n] { return static_cast<std::int32_t>(RandomBelow(n)); };
    const std::int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    for (std::int64_t x = MultipleAtOrAbove(l, s); x <= r; x += s)
        vertex(static_cast<std::int32_t>(x), t + offset());
    for (std::int64_t y = MultipleAtOrAbove(t, s); y <= b; y += s)
        vertex(r - offset(), static_cast<std::int32_t>(y));
    for (std::int64_t x = MultipleAtOrBelow(r, s); x >= l; x -= s)
        vertex(static_cast<std::int32_t>(x), b - offset());
    for (std::int64_t y = MultipleAtOrBelow(b, s); y >= t; y -= s)
        vertex(l + offset(), static_cast<std::int32_t>(y));
}

// The composition in one pass at its final size: each row is written once,
// as frame colour around the picture's row. This is the fill followed by the
// opaque draw at (at, at), without painting the picture area twice.
TBitmap Compose(const TBitmap& picture, int at, int width, int height, TColor frameColour)
{
    TBitmap composition(width, height, TPixelFormat::pf24bit);
    if (composition.Empty())
        return composition;
    const TColor rgb = ColorToRGB(frameColour);
    std::vector<std::uint8_t> colourRow(static_cast<std::size_t>(width) * 3);
    for (std::size_t i = 0; i < colourRow.size(); i += 3) {
        colourRow[i] = static_cast<std::uint8_t>(GetBValue(rgb));
        colourRow[i + 1] = static_cast<std::uint8_t>(GetGValue(rgb));
        colourRow[i + 2] = static_cast<std::uint8_t>(GetRValue(rgb));
    }
    // The picture's part of the composition, clipped (it always fits when it
    // comes from AddFrame, but nothing here relies on that).
    const int left = std::clamp(at, 0, width), right = std::clamp(at + picture.Width(), left, width);
    const int top = std::clamp(at, 0, height), bottom = std::clamp(at + picture.Height(), top, height);
    const std::size_t leftBytes = static_cast<std::size_t>(left) * 3;
    const std::size_t pictureBytes = static_cast<std::size_t>(right - left) * 3;
    const std::size_t rightBytes = static_cast<std::size_t>(width - right) * 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = composition.ScanLine(y);
        if (y < top || y >= bottom || pictureBytes == 0) {
            std::memcpy(row, colourRow.data(), colourRow.size());
            continue;
        }
        std::memcpy(row, colourRow.data(), leftBytes);
        std::memcpy(row + leftBytes, picture.ScanLine(y - at) + static_cast<std::size_t>(left - at) * 3, pictureBytes);
        std::memcpy(row + leftBytes + pictureBytes, colourRow.data(), rightBytes);
    }
    return composition;
}

// Whether Process lays the picture's held pixels over backdrop: they carry
// an alpha plane and the backdrop is not the white they were laid over.
bool LaysOver(const TJPEGImage& picture, TColor backdrop)
{
    return picture.Alpha() && ColorToRGB(backdrop) != clWhite;
}

}  // namespace

std::uint32_t RandomBelow(std::uint32_t n)
{
    RandomSeed = RandomSeed * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * RandomSeed) >> 32);
}

void ResetRandomSeed()
{
    RandomSeed = 0;
}

std::vector<TPoint> RaggedEdgeVertices(const TRect& rect, int step)
{
    std::vector<TPoint> vertices;
    WalkRaggedEdge(rect, step, [&](std::int32_t x, std::int32_t y) { vertices.push_back(TPoint{x, y}); });
    return vertices;
}

void DrawRaggedEdge(TCanvas& canvas, const TRect& rect, int step)
{
    canvas.MoveTo(rect.Left, rect.Top);
    WalkRaggedEdge(rect, step, [&](std::int32_t x, std::int32_t y) { canvas.LineTo(x, y); });
}

TColor AlphaBackdrop(int borderSize, TColor frameColour)
{
    return borderSize > 0 ? frameColour : clWhite;
}

TJPEGScale JpegScaleFor(int width, int height, int size)
{
    if (size <= 0)
        return TJPEGScale::jsFullSize;
    const int ratio = std::max(width / size, height / size);
    if (ratio >= 8)
        return TJPEGScale::jsEighth;
    if (ratio >= 4)
        return TJPEGScale::jsQuarter;
    if (ratio >= 2)
        return TJPEGScale::jsHalf;
    return TJPEGScale::jsFullSize;
}

TJPEGScale DecodeScaleFor(const TJPEGImage& picture, int size)
{
    if (size <= 0 || !picture.ScalesOnDecode())
        return TJPEGScale::jsFullSize;
    // libwebp's scaling averages areas, which aliases fine detail more than
    // a DCT reduction: the resampler keeps the last halving at least.
    const int decodeSize = picture.DataFormat() == TPictureFormat::Jpeg ? size : 2 * size;
    return JpegScaleFor(picture.Width(), picture.Height(), decodeSize);
}

void ChooseJpegScale(TJPEGImage& picture, int size)
{
    // Other formats decode whole whatever the scale: the resampler shrinks.
    if (size <= 0 || !picture.ScalesOnDecode())
        return;
    // The picture drops its held pixels only when the scale really changes,
    // so a processed picture (usually FullSize again) keeps its edit.
    picture.SetDecodeScale(DecodeScaleFor(picture, size));
}

TBitmap ScaledCopy(TJPEGImage& picture, int size, FitMode fitMode)
{
    if (picture.Empty())
        return TBitmap();
    picture.EnsureBitmap();
    const TBitmap& held = picture.Bitmap();
    if (size > 0 && NamesAFit(fitMode)) {
        const TRect fit = FitRect(held, fitMode, size);
        if (held.PixelFormat() == TPixelFormat::pf24bit)
            return Lanczos3Resized(held, fit.Width(), fit.Height());
        // Turned pictures hold 32-bit pixels; the resampler reads 24.
        TBitmap copy = held;
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        return Lanczos3Resized(copy, fit.Width(), fit.Height());
    }
    TBitmap copy = held;
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    return copy;
}

void AddFrame(TBitmap& bitmap, BorderType borderType, int borderSize, bool textStrip, TColor frameColour,
              TSharpenLevel sharpen)
{
    const int b = std::max(borderSize, 0);
    const int width = bitmap.Width(), height = bitmap.Height();
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);

    // The picture shrinks so that picture and border keep W x H together.
    // When the border leaves no room (2b >= W or H) there is no picture area:
    // the composition is all frame colour rather than an error.
    if (b > 0) {
        const std::int64_t innerWidth = std::int64_t{width} - 2 * std::int64_t{b};
        const std::int64_t innerHeight = std::int64_t{height} - 2 * std::int64_t{b};
        if (innerWidth > 0 && innerHeight > 0) {
            const TStageTimer timer(TStage::Resample);
            ResizeToRect(bitmap, TRect{b, b, width - b, height - b}, ResampleFilter::Lanczos3);
        } else {
            bitmap.Clear();
        }
    }
    // At the size it is shown at: a resample after it would soften it again.
    if (sharpen != TSharpenLevel::None && !bitmap.Empty())
        SharpenBitmap(bitmap, sharpen);

    const TStageTimer timer(TStage::Compose);
    TBitmap composition = Compose(bitmap, b, width, height + (textStrip ? TextStripRows : 0), frameColour);

    if (b > 0) {
        TCanvas& canvas = composition.Canvas();
        canvas.Brush.Style = TBrushStyle::bsClear;
        const TRect whole = canvas.ClipRect();
        switch (borderType) {
        case BorderType::Simple:
            canvas.Pen = TPen{clSilver, SimpleFramePenWidth};
            canvas.Rectangle(whole);
            break;
        case BorderType::Ragged: {
            canvas.Pen = TPen{frameColour, RaggedEdgePenWidth};
            // W x H, not the composition: the edge hugs the picture, and the
            // strip stays plain.
            const int inset = b - RaggedEdgeOutset;
            DrawRaggedEdge(canvas, TRect{inset, inset, width - inset, height - inset}, RaggedEdgeStep);
            canvas.Pen = TPen{clSilver, RaggedOutlinePenWidth};
            canvas.Rectangle(whole);
            break;
        }
        default:
            break;
        }
    }
    bitmap = std::move(composition);
}

TProcessFit ProcessFitFor(int width, int height, FitMode fitMode, int size, bool textStrip,
                          const TProcessExtras& extras)
{
    if (size <= 0 || !NamesAFit(fitMode))
        return {fitMode, 0};
    TProcessFit fit{fitMode, size};
    if (extras.FitWhole && textStrip) {
        const int room = size - TextStripRows;
        if (fitMode == FitMode::Height ||
            (fitMode == FitMode::Max && FitRect(width, height, FitMode::Max, size).Height() > room))
            fit = {FitMode::Height, std::max(room, 1)};
    }
    if (extras.NoEnlarge) {
        const TRect r = FitRect(width, height, fit.Mode, fit.Size);
        if (r.Width() > width || r.Height() > height)
            fit.Size = 0;
    }
    return fit;
}

TSrgbOutcome ProcessPicture(TJPEGImage& picture, int size, FitMode fitMode, BorderType borderType, int borderSize,
                            bool textStrip, TColor frameColour, const TProcessExtras& extras)
{
    if (picture.Empty())
        return TSrgbOutcome::NoProfile;
    // Judged on the picture's own size, before a reduced decode: a photo
    // decoded at 1/2 is not a photo smaller than the size.
    const TProcessFit fit = ProcessFitFor(picture.Width(), picture.Height(), fitMode, size, textStrip, extras);
    const TColor backdrop = AlphaBackdrop(borderSize, frameColour);
    // Without a fit there is nothing to decode smaller for: a reduced decode
    // alone would shrink the picture by 2, 4 or 8 unasked. Held pixels with
    // an alpha plane (a turned photo) are not traded for a reduced decode of
    // their JPEG encoding, which has none, when the plane is wanted.
    if (fit.Size > 0 && !LaysOver(picture, backdrop))
        ChooseJpegScale(picture, fit.Size);
    // Only a decode tells whether there is an alpha plane.
    picture.EnsureBitmap();
    TSrgbOutcome outcome = TSrgbOutcome::NoProfile;
    TBitmap work;
    if (extras.ConvertFrom.isEmpty() && !LaysOver(picture, backdrop)) {
        work = ScaledCopy(picture, fit.Size, fit.Mode);
    } else if (!picture.Empty()) {
        // The decode converted and laid over the backdrop as it is, then
        // fitted: one copy of the decode, which the resampler reads as the
        // held pixels otherwise. The colours are converted before the
        // backdrop goes under them, so the frame colour stays as set; the
        // edges are blended at full size, before the resample.
        TBitmap decoded = picture.Bitmap();
        decoded.SetPixelFormat(TPixelFormat::pf24bit);
        if (!extras.ConvertFrom.isEmpty())
            outcome = ConvertToSrgb(decoded, extras.ConvertFrom).Outcome;
        if (LaysOver(picture, backdrop))
            LayOver(decoded, *picture.Alpha(), backdrop);
        if (fit.Size > 0) {
            const TRect r = FitRect(decoded, fit.Mode, fit.Size);
            work = Lanczos3Resized(decoded, r.Width(), r.Height());
        } else {
            work = std::move(decoded);
        }
    }
    AddFrame(work, borderType, borderSize, textStrip, frameColour, extras.Sharpen);
    picture.Assign(std::move(work));
    return outcome;
}

}  // namespace lumivast
