// SPDX-License-Identifier: GPL-3.0-or-later
// What the three files behind TJpegMetadata share, and nothing more; only
// they include it. metadata.cpp walks the JPEG's APP segments and holds the
// TJpegMetadata members; metadata_exif.cpp patches the EXIF block (with
// Exiv2 as the fallback) and reads its orientation; metadata_xmp.cpp edits
// the XMP packet as text. The split is by concern, so a change to one way of
// rewriting metadata is read and reviewed without the other two.
//
// The names live in their own namespace so that the short ones (TKind,
// First) meet no namesake elsewhere in lumivast.
#pragma once

#include "platform/metadata.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace lumivast::metadata_detail {

// The signature that opens the EXIF APP1; the TIFF block starts after it.
constexpr QByteArrayView kExifSignature("Exif\0", 5);  // then a pad byte, 0 by the standard
constexpr qsizetype kExifHeader = 6;

// The kinds of segment KindOf tells apart (metadata.cpp).
enum class TKind { Exif, Xmp, ExtendedXmp, Icc, Iptc, Comment, Other };

// The first segment of a kind, or nullptr (metadata.cpp).
const TMarkerSegment* First(const std::vector<TMarkerSegment>& segments, TKind kind);

// The EXIF TIFF bytes rewritten for a file of width x height, or empty
// (metadata_exif.cpp).
QByteArray TruthfulExif(const TMarkerSegment& segment, int width, int height);

// The XMP packet with its pixel properties set for a file of width x
// height, or a null array when it stays as it is (metadata_xmp.cpp).
QByteArray TruthfulXmp(QByteArrayView packet, int width, int height);

}  // namespace lumivast::metadata_detail
