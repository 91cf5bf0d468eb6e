// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoders behind pictureformat.h share; only they include it.
// pictureformat.cpp holds the dispatch, the limits, the sample conversion
// and the reduction by d; picture_heif.cpp, picture_webp.cpp,
// picture_tiff.cpp and picture_png.cpp one library each, so that each
// library's rules (libpng's longjmp, libtiff's handlers, libheif's handles)
// are read in one place.
#pragma once

#include "platform/pictureformat.h"

#include <QString>
#include <atomic>
#include <cstdint>

namespace lumivast::pictureformat_detail {

// How the samples of a decoder's row are laid out, for RowToBgr.
struct TRowLayout {
    int colours = 3;              // 1 grey, 3 RGB, 4 CMYK (ink: 0 none)
    bool alpha = false;           // one alpha sample right after the colours
    bool premultiplied = false;   // the colours are already multiplied by it
    int extra = 0;                // further samples per pixel, skipped
    unsigned int maxValue = 255;  // 255: bytes; above: 16-bit words
    bool bigEndian = false;       // words as stored big-endian (PNG's order)
    bool whiteIsZero = false;     // grey: 0 is white (TIFF's MinIsWhite)
    bool bgrOrder = false;        // colours come as B, G, R (libwebp's BGRA)
};

// One row of width pixels to BGR bytes: samples above 8 bits reduced with
// rounding, CMYK turned into light as the JPEG codec does, alpha laid over
// white. With alpha given and an alpha sample in the layout, the row's
// alpha is written there too, reduced to 8 bits (the row of the picture's
// TAlphaPlane).
void RowToBgr(const std::uint8_t* row, std::uint8_t* bgr, int width, const TRowLayout& layout,
              std::uint8_t* alpha = nullptr);

// A plane for a decoder's picture of width x height when its layout has an
// alpha sample, else an empty one (and RowOf then gives no row).
TAlphaPlane PlaneFor(const TRowLayout& layout, int width, int height);
inline std::uint8_t* RowOf(TAlphaPlane& plane, int y)
{
    return plane.Empty() ? nullptr : plane.Row(y);
}

// A refusal in the decoder's words: kind Foreign, text as given.
TJpegError Refusal(const QString& text);
// "<FORMAT> data is damaged: <library's text>" (or without the text).
TJpegError Damaged(TPictureFormat format, const QString& libraryText);
// The limits on a header's size (see pictureformat.h): a refusal, or none.
// bytesPerPixel: what the decoder itself holds per pixel while it decodes,
// on top of our 3.
TJpegError CheckLimits(TPictureFormat format, long long width, long long height, int bytesPerPixel);
// A raised cancel flag, as data.
TJpegError CancelledError();
// The picture at 1/d: d x d blocks averaged into one pixel (the last row
// and column of blocks may be smaller), the size divided by d rounded up.
TBitmap Reduced(const TBitmap& full, int d);
inline bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The decoders: headers with metadata, and whole pictures at full size.
TPictureHeaderResult ReadHeifHeader(const QByteArray& bytes);
TJpegDecodeResult DecodeHeif(const QByteArray& bytes, const std::atomic<bool>* cancel);
// A HEIF file's largest thumbnail no larger than its primary image, its own
// transforms applied; no error and an empty bitmap when it has none.
TJpegDecodeResult DecodeHeifThumbnail(const QByteArray& bytes, const std::atomic<bool>* cancel);
TPictureHeaderResult ReadWebpHeader(const QByteArray& bytes);
// At 1/d (see DecodeOtherPicture): libwebp scales a picture without alpha
// while decoding; any other is decoded whole and then Reduced.
TJpegDecodeResult DecodeWebp(const QByteArray& bytes, unsigned int d, const std::atomic<bool>* cancel);
TPictureHeaderResult ReadTiffHeader(const QByteArray& bytes);
TJpegDecodeResult DecodeTiff(const QByteArray& bytes, const std::atomic<bool>* cancel);
TPictureHeaderResult ReadPngHeader(const QByteArray& bytes);
TJpegDecodeResult DecodePng(const QByteArray& bytes, const std::atomic<bool>* cancel);

}  // namespace lumivast::pictureformat_detail
