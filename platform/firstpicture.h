// SPDX-License-Identifier: GPL-3.0-or-later
// A first picture of a photo: something right to show at once, while the
// display decode (DecodePicture, platform/jpegimage.h) is still being made.
//
// What it is, the first that works:
//   1. A preview the file carries (EmbeddedJpegPreviews for a JPEG: its EXIF
//      thumbnail and the other images its MPF index lists; a HEIF's
//      thumbnail through libheif), of the photo's proportions, decoded at
//      the largest DCT scale that still covers the display decode (so it is
//      scaled to the area when drawn), or whole when it is smaller.
//   2. For a progressive JPEG: its first scans at 1/d (DecodeJpegFirstScans,
//      platform/jpegcodec.h). DecodePictureShowingFirst makes none where the
//      display decode leaves scans out (at 1/8, a whole clean file): that
//      decode is as quick as the first scans.
// Otherwise there is none: a baseline JPEG's fastest correct picture is its
// display decode itself, and a small photo's display decode is quick
// anyway (below FirstPictureMinPixels nothing is tried).
//
// The pixels are turned upright by the photo's orientation, as the display
// decode's are (an EXIF thumbnail and an MPF preview are stored as the
// photo is; a HEIF thumbnail comes with its own transforms applied). They
// are for the screen only and never the photo's: Process, SAVE and every
// file written decode the photo itself.
//
// Hostile input: an embedded preview is only a hint. One whose bytes lie
// outside the file, that is no whole JPEG, has other proportions than the
// photo (more than 2 % off), more pixels than the photo, a cost out of
// proportion to its data (JpegCostError), or that fails, runs out or draws
// a warning from libjpeg while it decodes, is passed over; nothing here throws but std::bad_alloc.
#pragma once

#include "platform/bitmap.h"
#include "platform/pictureformat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace lumivast {

// Photos of fewer pixels are not given a first picture.
constexpr long long FirstPictureMinPixels = 2'000'000;

// Where the JPEG previews a JPEG file carries lie in it: the EXIF
// thumbnail (IFD1's JPEGInterchangeFormat and its length, inside the EXIF
// APP1) and every image but the first that the MPF index (APP2 "MPF")
// lists, in that order. Only the places are checked: within the file and
// starting with a start-of-image marker.
std::vector<QByteArrayView> EmbeddedJpegPreviews(QByteArrayView file);

// The first picture of a photo's data (format, stored size fullSize at
// full scale, orientation) for a display decode at 1/d; nothing when there
// is none, when everything on offer was passed over, or when cancel was
// raised.
std::optional<TBitmap> FirstPicture(const QByteArray& data, TPictureFormat format, QSize fullSize, unsigned int d,
                                    int orientation, const std::atomic<bool>* cancel = nullptr);

// The display decode, DecodePicture's pixels exactly (platform/jpegimage.h),
// with the first picture handed to onFirst on the way, on the calling
// thread, when there is one (as FirstPicture's): an embedded preview
// before the decode; a progressive JPEG's first scans out of the decoder
// that then reads on (DecodeJpegShowingFirst), so that they delay the
// display decode by little more than their output.
TJpegDecodeResult DecodePictureShowingFirst(const QByteArray& data, TPictureFormat format, QSize fullSize,
                                            unsigned int d, int orientation, const std::atomic<bool>* cancel,
                                            const std::function<void(TBitmap&&)>& onFirst);

}  // namespace lumivast
