// SPDX-License-Identifier: GPL-3.0-or-later
// What the three files behind TJpegMetadata share, and nothing more; only
// they include it. metadata.cpp walks the JPEG's APP segments and holds the
// TJpegMetadata members; metadata_patch.cpp patches the EXIF block in place
// (over the reader in metadata_tiff.h); metadata_exif.cpp rewrites it with
// Exiv2 where the patch declines and reads its orientation;
// metadata_xmp.cpp edits the XMP packet as text. The split is by concern, so a change to one way of
// rewriting metadata is read and reviewed without the other two.
//
// The names live in their own namespace so that the short ones (TKind,
// First) meet no namesake elsewhere in lumivast.
#pragma once

#include "platform/metadata.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumivast::metadata_detail {

// The signature that opens the EXIF APP1; the TIFF block starts after it.
constexpr QByteArrayView kExifSignature("Exif\0", 5);  // then a pad byte, 0 by the standard
constexpr qsizetype kExifHeader = 6;

// The kinds of segment KindOf tells apart (metadata.cpp).
enum class TKind { Exif, Xmp, ExtendedXmp, Icc, Iptc, Comment, Other };

// The first segment of a kind, or nullptr (metadata.cpp).
const TMarkerSegment* First(const std::vector<TMarkerSegment>& segments, TKind kind);

// A TIFF RATIONAL as stored.
struct TRational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

// The EXIF IFD's FocalPlaneXResolution and FocalPlaneYResolution, each
// optional.
struct TFocalPlane {
    std::optional<TRational> x;
    std::optional<TRational> y;
};

// The focal-plane resolutions of an output of width x height pixels made
// from a source the EXIF says is sourceWidth x sourceHeight, so that the
// sensor's size worked out from the new EXIF (pixels over resolution, the
// base of every 35 mm equivalent) is the one worked out from the old
// (metadata_patch.cpp). Unchanged when either source size is unknown.
TFocalPlane ScaledFocalPlane(TFocalPlane source, std::uint32_t sourceWidth, std::uint32_t sourceHeight, int width,
                             int height);

// The EXIF TIFF bytes for a file of width x height changed where they are,
// or nullopt when the block does not have the shape that allows it
// (metadata_patch.cpp).
std::optional<QByteArray> PatchedExif(QByteArrayView tiff, int width, int height);

// The EXIF TIFF bytes rewritten for a file of width x height, or empty
// (metadata_exif.cpp).
QByteArray TruthfulExif(const TMarkerSegment& segment, int width, int height);

// The XMP packet with its pixel properties set for a file of width x
// height, or a null array when it stays as it is (metadata_xmp.cpp).
QByteArray TruthfulXmp(QByteArrayView packet, int width, int height);

}  // namespace lumivast::metadata_detail
