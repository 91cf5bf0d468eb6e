// SPDX-License-Identifier: GPL-3.0-or-later
// Photos that carry a preview of themselves, made in memory for tests: an
// EXIF thumbnail (IFD1, written by Exiv2) or an MPF preview image (the APP2
// "MPF" index a camera writes, with the preview after the photo's end
// marker), and progressive photos of the four quadrants.
//
//   QByteArray p = previewfixtures::WithExifThumbnail(photo, thumbnail, 6);
//   QByteArray m = previewfixtures::WithMpfPreview(photo, preview);
//   QByteArray q = previewfixtures::ProgressiveQuadrants(6, 1800, 1200);
#pragma once

#include "jpegfixtures.h"
#include "photofixtures.h"

#include <QByteArray>
#include <QtEndian>

namespace previewfixtures {

// photo with an EXIF block holding the Orientation tag (0: none) and
// thumbnail as its IFD1 JPEG.
inline QByteArray WithExifThumbnail(const QByteArray& photo, const QByteArray& thumbnail, int tag = 0)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    if (tag)
        exif["Exif.Image.Orientation"] = uint16_t(tag);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                            long(thumbnail.size()));
    return photofixtures::WithSegments(photo, {photofixtures::ExifSegment(photofixtures::ExifTiff(exif))});
}

// The little-endian bytes of v.
inline QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray Le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The MPF payload ("MPF\0", a little-endian TIFF header, an index IFD of
// MPFVersion, NumberOfImages and MPEntry) listing the photo and a preview
// of previewSize bytes at previewOffset from the MPF header. entryBytes
// overrides MPEntry's byte count (0: 32, two entries).
inline QByteArray MpfPayload(quint32 photoSize, quint32 previewSize, quint32 previewOffset, quint32 entryBytes = 0)
{
    QByteArray tiff("II*\0", 4);
    tiff += Le32(8);
    const quint32 entriesAt = 8 + 2 + 3 * 12 + 4;
    tiff += Le16(3);
    tiff += Le16(0xB000) + Le16(7) + Le32(4) + QByteArray("0100", 4);
    tiff += Le16(0xB001) + Le16(4) + Le32(1) + Le32(2);
    tiff += Le16(0xB002) + Le16(7) + Le32(entryBytes ? entryBytes : 32) + Le32(entriesAt);
    tiff += Le32(0);
    tiff += Le32(0x030000) + Le32(photoSize) + Le32(0) + Le32(0);
    tiff += Le32(0x010001) + Le32(previewSize) + Le32(previewOffset) + Le32(0);
    return QByteArray("MPF\0", 4) + tiff;
}

// photo with an MPF index and preview after its end marker, as cameras
// store their large preview. offsetShift moves the offset the index gives
// (for hostile files); entryBytes as MpfPayload's.
inline QByteArray WithMpfPreview(const QByteArray& photo, const QByteArray& preview, qint64 offsetShift = 0,
                                 quint32 entryBytes = 0)
{
    QByteArray file = photofixtures::WithSegments(
        photo, {{lumivast::TJpegMetadata::MarkerApp2, MpfPayload(0, quint32(preview.size()), 0, entryBytes)}});
    const qsizetype header = file.indexOf(QByteArray("MPF\0", 4)) + 4;
    const QByteArray payload = MpfPayload(quint32(file.size()), quint32(preview.size()),
                                          quint32(file.size() - header + offsetShift), entryBytes);
    file.replace(header - 4, payload.size(), payload);
    return file + preview;
}

// A progressive JPEG (quality 95, 4:4:4) of the quadrants, upright width x
// height, stored turned for tag with the tag written (0: no EXIF).
inline QByteArray ProgressiveQuadrants(int tag, int width, int height)
{
    const std::vector<int> stored = photofixtures::StoredQuadrants(tag);
    const int order[4] = {stored[0], stored[1], stored[2], stored[3]};
    const bool swapped = tag >= 5 && tag <= 8;
    const lumivast::TBitmap pixels =
        photofixtures::QuadrantBitmap(swapped ? height : width, swapped ? width : height, order);
    const QByteArray plain = jpegfixtures::Encode(pixels, {.quality = 95, .progressive = true, .lumaH = 1, .lumaV = 1});
    return tag == 0 ? plain : photofixtures::WithOrientationTag(plain, tag);
}

// A baseline JPEG (quality 95, 4:4:4) of the quadrants stored for tag,
// without any tag: a preview as the camera stores it beside the photo.
inline QByteArray StoredQuadrants(int tag, int width, int height)
{
    const std::vector<int> stored = photofixtures::StoredQuadrants(tag);
    const int order[4] = {stored[0], stored[1], stored[2], stored[3]};
    const bool swapped = tag >= 5 && tag <= 8;
    return jpegfixtures::Encode(
        photofixtures::QuadrantBitmap(swapped ? height : width, swapped ? width : height, order),
        {.quality = 95, .lumaH = 1, .lumaV = 1});
}

}  // namespace previewfixtures
