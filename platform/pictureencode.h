// SPDX-License-Identifier: GPL-3.0-or-later
// The encoders of the web's formats SAVE writes besides JPEG and PNG: WebP
// through libwebp (lossy at a quality, or lossless) with its metadata
// chunks put in by libwebpmux, and AVIF through libheif's AV1 encoder (aom).
// Each takes the finished picture (24-bit BGR, or 32-bit with the fourth
// byte ignored) and the metadata a PNG of it would carry (TPngMetadata:
// TJPEGImage::PngMetadata makes it true for the output's size: EXIF
// Orientation 1, the new dimensions, no thumbnail) and returns the whole
// file in memory, which the caller owns.
//
// WebP: the VP8L bitstream (lossless) or VP8 (lossy, libwebp's photo
// preset at the quality, 4:2:0), in the extended container when there is
// metadata: ICCP, EXIF (bare TIFF bytes, no "Exif\0\0" in front) and "XMP "
// chunks. A picture without metadata is a plain simple-format WebP.
//
// AVIF: one primary image, 8-bit 4:2:0 YCbCr (BT.601 matrix, full range),
// at the quality (libheif's 0-100 scale) and AvifEncoderSpeed, with an Exif
// item and an XMP item; the colour profile as an ICC "colr" box when the
// source has one, else an nclx box that says sRGB. The encoder runs on the
// calling thread plus, at most, the shares of the thread budget free when
// it starts (platform/parallel.h), so a batch that keeps every core busy
// gets no extra threads from it.
//
// Memory: the encoders hold the picture once more in their own layout (YUV
// or ARGB, at most four bytes a pixel) plus their compressed output; the
// sides are those of a TBitmap, which are bounded already.
//
// Errors: a picture the format cannot hold (WebP: a side above
// WebpMaxDimension) or an encoder failure throws EJPEG in words that name
// the format and the reason ("WebP cannot hold a picture of 20000 x 300
// pixels: at most 16383 on a side"); exhausted memory throws
// std::bad_alloc.
#pragma once

#include "platform/bitmap.h"
#include "platform/pngimage.h"

#include <QByteArray>
#include <QByteArrayView>

namespace lumivast {

// libwebp's largest side (WEBP_MAX_DIMENSION).
constexpr int WebpMaxDimension = 16383;

// The qualities the encoders take (their own scales: 1 smallest, 100 best).
constexpr int EncoderQualityMin = 1, EncoderQualityMax = 100;

// aom's speed for AVIF, 0 (slowest, smallest) to 9. At 8 a 4 MP photo
// encodes on one core in 1.8 times less time than at libheif's default 6,
// its file no larger; 9 halves the time again but makes files a fifth
// larger (bench/README.md, bench_webencode).
constexpr int AvifEncoderSpeed = 8;

// The WebP file of pixels: lossless, or lossy at quality (1..100, cropped
// into it).
QByteArray EncodeWebp(const TBitmap& pixels, int quality, bool lossless, const TPngMetadata& metadata);

// The AVIF file of pixels at quality (1..100, cropped into it); speed is
// aom's (0..9), for benchmarks that weigh the others.
QByteArray EncodeAvif(const TBitmap& pixels, int quality, const TPngMetadata& metadata, int speed = AvifEncoderSpeed);

// Whether a HEIF file's first bytes say AVIF (its brand), so that an AVIF
// photo saved as AVIF can keep its bytes and a HEIC one is encoded.
bool IsAvifData(QByteArrayView head);

}  // namespace lumivast
