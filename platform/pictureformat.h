// SPDX-License-Identifier: GPL-3.0-or-later
// The formats photos come in besides JPEG: HEIF (HEIC, and AVIF, through
// libheif), WebP (libwebp), TIFF (libtiff) and PNG (libpng). Each decoder
// gives what the JPEG codec gives (platform/jpegcodec.h): a 24-bit BGR
// TBitmap, or a TJpegError that says why not, plus the metadata the
// container carries. TJPEGImage (platform/jpegimage.h) holds a photo of any
// of them and decides when to decode; this is only the glue.
//
// Which decoder: a file named .jpg/.jpeg (or anything else not below) is a
// JPEG and goes exactly the JPEG way. A file named .heic .heif .hif .avif
// .webp .png .tif .tiff (any case) is read by what its first bytes say it is
// (a phone's ".heic" that holds a JPEG is read as the JPEG it is), and by
// its name when they say nothing we know.
//
// Pixels: the first image of the file (a HEIF's primary image, the first
// directory of a TIFF, the first frame of an animated WebP), 8 or 16 bits a
// sample reduced to 8 with rounding, grey or colour, laid over white where
// it has an alpha channel, with that alpha beside them in 8 bits
// (TJpegDecodeResult::alpha, platform/alphaplane.h) unless it is opaque
// everywhere; CMYK as the JPEG codec turns CMYK into light.
// Not turned by EXIF Orientation: that is TPictureHeader::orientation, left
// to the caller as for a JPEG. A HEIF's own transforms (rotation, mirror,
// crop) are applied by libheif, and its EXIF Orientation is then not
// applied again (orientation 1).
//
// Hostile input: the size is read from the header and checked before any
// pixel memory is asked for, against the JPEG codec's limits (JpegMaxPixels,
// JpegMaxDimension on either side) and a cap on the decoder's own buffers
// (kMaxDecoderMemory); libheif's maximum image size and libtiff's largest
// single allocation are set as well. A refusal is a TJpegError of kind
// Foreign whose text names the format ("HEIF image too large (W x H
// pixels)"); JpegErrorMessage puts the file's name in front.
#pragma once

#include "platform/bitmap.h"
#include "platform/jpegcodec.h"
#include "platform/metadata.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <optional>

namespace lumivast {

enum class TPictureFormat { Jpeg, Heif, WebP, Tiff, Png };

// "JPEG", "HEIF", "WebP", "TIFF", "PNG".
QString PictureFormatName(TPictureFormat format);

// The format a file's name promises: the formats above for their
// extensions (any case), JPEG for every other name.
TPictureFormat PictureFormatOfName(const QString& path);

// Whether the name is one of the other formats' (not JPEG's).
bool IsOtherFormatName(const QString& path);

// What a file's first bytes say it is; nothing for bytes no decoder here
// knows.
std::optional<TPictureFormat> SniffPictureFormat(QByteArrayView head);

// The largest buffers one decoder may ask for while it decodes (its own
// picture plus ours): libjpeg's cap.
constexpr long long kMaxDecoderMemory = 2048LL * 1024 * 1024;

// A file of another format, as its header describes it.
struct TPictureHeader {
    int width = 0;  // stored size (a HEIF's after its transforms)
    int height = 0;
    TSourceColour colour = TSourceColour::Rgb;
    // The orientation still to be applied to the decoded pixels (1-8): a
    // TIFF's own tag; 1 for HEIF, whose own transforms are applied while
    // decoding; 0 for PNG and WebP: the EXIF's, as for a JPEG.
    int orientation = 1;
    QByteArray exif;  // TIFF header and IFDs, without "Exif\0\0"
    QByteArray xmp;   // the XMP packet
    QByteArray icc;   // the whole ICC profile
    // The decoder shrinks while it decodes (a DecodeOtherPicture at 1/d
    // costs less than a whole one): a WebP without alpha or animation.
    bool scalesOnDecode = false;
};

struct TPictureHeaderResult {
    TJpegError error;  // when set, header is not to be used
    TPictureHeader header;
};

// Reads the header and the metadata of bytes in format (not Jpeg) and
// checks the limits; no pixel memory.
TPictureHeaderResult ReadPictureHeader(TPictureFormat format, const QByteArray& bytes);

// Decodes bytes in format (not Jpeg) at 1/d (1, 2, 4 or 8), so the result
// has the header's size divided by d, rounded up, like a JPEG's reduced
// decode: where the header says scalesOnDecode, the decoder's own scaling
// (libwebp's area averaging, in YCbCr for a lossy file) makes that size
// while decoding; otherwise the whole picture is decoded and d x d blocks
// averaged into one pixel (the alpha plane's too). The alpha plane costs
// one byte a pixel more while it is made, and is kept only when some pixel
// is not opaque. The pixels are not turned by the orientation. cancel is
// looked at between rows where the decoder gives rows.
TJpegDecodeResult DecodeOtherPicture(TPictureFormat format, const QByteArray& bytes, unsigned int d,
                                     const std::atomic<bool>* cancel = nullptr);

// The preview a file of another format carries for a quick look: a HEIF's
// largest thumbnail (libheif, its own transforms applied), not reduced and
// not turned. No error and an empty bitmap when there is none (a HEIF
// without one, the other formats).
TJpegDecodeResult DecodeOtherThumbnail(TPictureFormat format, const QByteArray& bytes,
                                       const std::atomic<bool>* cancel = nullptr);

// A file of another format, read whole: EFOpenError, or EJPEG when it holds
// more than maxBytes.
QByteArray ReadOtherPictureFile(const QString& path, qsizetype maxBytes);

}  // namespace lumivast
