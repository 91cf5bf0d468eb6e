// SPDX-License-Identifier: GPL-3.0-or-later
// Photos with metadata, made in memory for tests: EXIF, XMP and IPTC
// written with Exiv2, an ICC profile by Qt, pixels with jpegfixtures.
//
//   photofixtures::InitExiv2();                        // once, in initTestCase
//   TPhoto photo = photofixtures::MakePhoto();         // a camera's photo
//   QByteArray six = photofixtures::TaggedQuadrants(6, 48, 32);
//   QString wrong = photofixtures::NotUpright(bitmap); // empty when upright
//
// The quadrant pictures show red, green over blue, yellow when upright;
// TaggedQuadrants stores them turned or mirrored so that the Orientation
// tag it writes puts them upright again. Readers (ExifValue, XmpValue,
// IptcValue) give "<none>" for a missing key.
#pragma once

#include "platform/bitmap.h"
#include "platform/metadata.h"

#include "jpegfixtures.h"

#include <QByteArray>
#include <QColorSpace>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

namespace photofixtures {

using lumivast::TColor;
using lumivast::TJpegMetadata;
using lumivast::TMarkerSegment;

inline const QByteArray kExifHead("Exif\0\0", 6);
inline const QByteArray kXmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
inline const QByteArray kExtendedXmpHead("http://ns.adobe.com/xmp/extension/\0", 35);

// Exiv2 as the tests use it: quiet, XMP ready, the xmpNote namespace known
// (the extended XMP's pointer lives there).
inline void InitExiv2()
{
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
}

inline QByteArray Bytes(const Exiv2::Blob& blob)
{
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

inline std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

inline QByteArray ExifTiff(const Exiv2::ExifData& exif, Exiv2::ByteOrder order = Exiv2::littleEndian)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    return Bytes(blob);
}

inline TMarkerSegment ExifSegment(const QByteArray& tiff)
{
    return {TJpegMetadata::MarkerApp1, kExifHead + tiff};
}

inline TMarkerSegment XmpSegment(const Exiv2::XmpData& xmp)
{
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return {TJpegMetadata::MarkerApp1, kXmpHead + QByteArray::fromStdString(packet)};
}

inline Exiv2::ExifData DecodeExif(const QByteArray& tiff)
{
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    return exif;
}

inline Exiv2::XmpData DecodeXmp(const QByteArray& packet)
{
    Exiv2::XmpData xmp;
    Exiv2::XmpParser::decode(xmp, Text(packet));
    return xmp;
}

template <typename Data, typename Key>
QString Value(const Data& data, const char* key)
{
    const auto it = data.findKey(Key(key));
    return it == data.end() ? QStringLiteral("<none>") : QString::fromStdString(it->toString());
}

inline QString ExifValue(const Exiv2::ExifData& exif, const char* key)
{
    return Value<Exiv2::ExifData, Exiv2::ExifKey>(exif, key);
}

inline QString XmpValue(const Exiv2::XmpData& xmp, const char* key)
{
    return Value<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key);
}

inline QString IptcValue(const Exiv2::IptcData& iptc, const char* key)
{
    return Value<Exiv2::IptcData, Exiv2::IptcKey>(iptc, key);
}

inline bool HasThumbnail(const Exiv2::ExifData& exif)
{
    return std::any_of(exif.begin(), exif.end(),
                       [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
}

// A real sRGB profile, which readers recognise.
inline QByteArray SrgbProfile()
{
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

inline TMarkerSegment IccChunk(int sequence, int count, const QByteArray& piece)
{
    QByteArray data("ICC_PROFILE\0", 12);
    data.append(char(sequence)).append(char(count)).append(piece);
    return {TJpegMetadata::MarkerApp2, data};
}

// The profile cut into n pieces of nearly equal size, as APP2 chunks 1..n.
inline std::vector<TMarkerSegment> IccChunks(const QByteArray& profile, int n)
{
    std::vector<TMarkerSegment> chunks;
    const qsizetype step = (profile.size() + n - 1) / n;
    for (int i = 0; i < n; ++i)
        chunks.push_back(IccChunk(i + 1, n, profile.mid(i * step, step)));
    return chunks;
}

inline TMarkerSegment IptcSegment(const char* caption)
{
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = std::string(caption);
    const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
    return {TJpegMetadata::MarkerApp13,
            QByteArray("Photoshop 3.0\0", 14) + QByteArray(reinterpret_cast<const char*>(irb.pData_), irb.size_)};
}

// The segments right after the encoder's JFIF APP0.
inline QByteArray WithSegments(const QByteArray& jpeg, const std::vector<TMarkerSegment>& segments)
{
    qsizetype at = 2;
    const QList<jpegfixtures::Segment> existing = jpegfixtures::MarkerSegments(jpeg);
    if (!existing.isEmpty() && existing.first().marker == 0xE0)
        at = existing.first().offset + 2 + existing.first().payload.size();
    QByteArray inserted;
    for (const TMarkerSegment& s : segments) {
        const qsizetype length = s.data.size() + 2;
        inserted.append(char(0xFF)).append(char(s.marker)).append(char(length >> 8)).append(char(length & 0xFF));
        inserted += s.data;
    }
    return jpeg.left(at) + inserted + jpeg.mid(at);
}

// A camera's photo as far as its metadata goes: EXIF (orientation 6, a
// 4000 x 3000 original, camera, date, GPS, a thumbnail), XMP saying the
// same with an extended part, a 3-chunk ICC profile, IPTC, a comment, and
// segments that must not survive re-encoding (MPF, Adobe). The pixels are
// a 64 x 48 pattern (stored; upright 48 x 64).
struct TPhoto {
    std::vector<TMarkerSegment> segments;
    QByteArray profile;
    QByteArray jpeg;
};

inline TPhoto MakePhoto()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Model"] = std::string("LX-1");
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2026:05:04 10:11:12");
    exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("59/1 54/1 3012/100");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("10/1 45/1 1/1");
    const QByteArray thumbnail = jpegfixtures::Encode(jpegfixtures::Pattern(16, 12));
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                            long(thumbnail.size()));

    Exiv2::XmpData xmp;
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "4000";
    xmp["Xmp.exif.PixelYDimension"] = "3000";
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.xmpNote.HasExtendedXMP"] = "0123456789ABCDEF0123456789ABCDEF";

    TPhoto photo;
    photo.profile = SrgbProfile();
    QByteArray extended = kExtendedXmpHead + "0123456789ABCDEF0123456789ABCDEF";
    extended.append(QByteArray("\0\0\0\x10\0\0\0\0", 8)).append("<x:xmpmeta>..");
    photo.segments.push_back(ExifSegment(ExifTiff(exif)));
    photo.segments.push_back(XmpSegment(xmp));
    photo.segments.push_back({TJpegMetadata::MarkerApp1, extended});
    photo.segments.push_back({TJpegMetadata::MarkerApp2, QByteArray("MPF\0II*\0\x08\0\0\0", 12)});
    for (const TMarkerSegment& chunk : IccChunks(photo.profile, 3))
        photo.segments.push_back(chunk);
    photo.segments.push_back(IptcSegment("Boats in the morning"));
    photo.segments.push_back({0xEE, QByteArray("Adobe\0\x64\0\0\0\0\1", 12)});
    photo.segments.push_back({TJpegMetadata::MarkerCom, "Our own comment"});
    photo.jpeg = WithSegments(jpegfixtures::Encode(jpegfixtures::Pattern(64, 48)), photo.segments);
    return photo;
}

// The whole content of an Exiv2 image's I/O (after writeMetadata).
inline QByteArray ReadAll(Exiv2::BasicIo& io)
{
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    io.close();
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

// The JPEG file with its EXIF Orientation set by Exiv2 as a camera or an
// editor would write it (other EXIF kept, a new block made if none).
inline QByteArray WithOrientationTag(const QByteArray& jpeg, int tag)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = uint16_t(tag);
    image->writeMetadata();
    return ReadAll(image->io());
}

// The four-quadrant picture as it should be seen: red, green over blue,
// yellow.
inline const TColor kQuadrants[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

// Quadrant q of the bitmap (TL, TR, BL, BR) filled with kQuadrants[order[q]].
inline lumivast::TBitmap QuadrantBitmap(int width, int height, const int (&order)[4])
{
    lumivast::TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, kQuadrants[order[(y >= height / 2) * 2 + (x >= width / 2)]]);
    return bitmap;
}

// Which colour each stored quadrant (TL, TR, BL, BR) holds for a file whose
// tag puts it upright (0 red, 1 green, 2 blue, 3 yellow; upright 0 1 / 2 3).
inline std::vector<int> StoredQuadrants(int tag)
{
    switch (tag) {
    case 2:
        return {1, 0, 3, 2};
    case 3:
        return {3, 2, 1, 0};
    case 4:
        return {2, 3, 0, 1};
    case 5:
        return {0, 2, 1, 3};
    case 6:
        return {1, 3, 0, 2};
    case 7:
        return {3, 1, 2, 0};
    case 8:
        return {2, 0, 3, 1};
    default:
        return {0, 1, 2, 3};
    }
}

// A JPEG (quality 95, 4:4:4, so the quadrants keep clean colours) whose
// pixels are the quadrants stored for `tag`, upright width x height, with
// the tag written by Exiv2. Tag 0 writes no EXIF at all (as stored).
inline QByteArray TaggedQuadrants(int tag, int width, int height)
{
    const std::vector<int> stored = StoredQuadrants(tag);
    const int order[4] = {stored[0], stored[1], stored[2], stored[3]};
    const bool swapped = tag >= 5 && tag <= 8;
    const lumivast::TBitmap pixels = QuadrantBitmap(swapped ? height : width, swapped ? width : height, order);
    const QByteArray plain = jpegfixtures::Encode(pixels, {.quality = 95, .lumaH = 1, .lumaV = 1});
    return tag == 0 ? plain : WithOrientationTag(plain, tag);
}

inline bool Near(TColor a, TColor b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

// Empty when the middle of each quadrant of the area (left, top, width x
// height) of the bitmap shows its upright colour, else which one does not.
inline QString NotUpright(const lumivast::TBitmap& bitmap, int left, int top, int width, int height)
{
    for (int q = 0; q < 4; ++q) {
        const int x = left + (q % 2) * width / 2 + width / 4, y = top + (q / 2) * height / 2 + height / 4;
        if (!Near(bitmap.Pixel(x, y), kQuadrants[q]))
            return QStringLiteral("quadrant %1 at %2,%3 is %4")
                .arg(q)
                .arg(x)
                .arg(y)
                .arg(bitmap.Pixel(x, y), 6, 16, QChar(u'0'));
    }
    return QString();
}

inline QString NotUpright(const lumivast::TBitmap& bitmap)
{
    return NotUpright(bitmap, 0, 0, bitmap.Width(), bitmap.Height());
}

}  // namespace photofixtures
