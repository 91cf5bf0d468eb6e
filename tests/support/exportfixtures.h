// SPDX-License-Identifier: GPL-3.0-or-later
// Photos for the export tests, made here: one that says where it was taken
// in every place a photo can (EXIF GPS, XMP exif:GPS* and location fields,
// IPTC location datasets) beside the fields that must stay, and exiftool's
// reading of a file.
//
//   QByteArray jpeg = exportfixtures::LocatedJpeg(jpegfixtures::Pattern(64, 48));
//   QJsonObject tags = exportfixtures::ExifTool(path);  // "Group:Tag" -> value
//
// ExifTool skips the test (QSKIP) when exiftool is not installed; call it
// from the test function itself.
#pragma once

#include "photofixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace exportfixtures {

// An XMP packet with GPS, every XMP location field, and fields to keep.
inline QByteArray LocatedXmp()
{
    return QByteArray(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
        "    xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    exif:GPSLatitude=\"59,54.502N\" exif:GPSLongitude=\"10,45.017E\"\n"
        "    photoshop:City=\"Oslo\" photoshop:State=\"Oslo\" photoshop:Country=\"Norway\"\n"
        "    Iptc4xmpCore:Location=\"Aker Brygge\" Iptc4xmpCore:CountryCode=\"NO\"\n"
        "    xmp:Rating=\"2\" photoshop:Headline=\"Boats\">\n"
        "   <Iptc4xmpExt:LocationCreated><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
        "     <Iptc4xmpExt:City>Oslo</Iptc4xmpExt:City></rdf:li></rdf:Bag></Iptc4xmpExt:LocationCreated>\n"
        "   <Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
        "     <Iptc4xmpExt:Sublocation>Fjord</Iptc4xmpExt:Sublocation></rdf:li></rdf:Bag>"
        "</Iptc4xmpExt:LocationShown>\n"
        "   <dc:creator><rdf:Seq><rdf:li>Ada Lens</rdf:li></rdf:Seq></dc:creator>\n"
        "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) Ada Lens</rdf:li></rdf:Alt></dc:rights>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:title>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
}

inline QByteArray LocatedExif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Model"] = std::string("LX-1");
    exif["Exif.Image.Artist"] = std::string("Ada Lens");
    exif["Exif.Image.Copyright"] = std::string("(c) Ada Lens");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2026:05:04 10:11:12");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("59/1 54/1 3012/100");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("10/1 45/1 1/1");
    return photofixtures::ExifTiff(exif);
}

inline QByteArray LocatedIptc()
{
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.City"] = std::string("Oslo");
    iptc["Iptc.Application2.SubLocation"] = std::string("Aker Brygge");
    iptc["Iptc.Application2.ProvinceState"] = std::string("Oslo");
    iptc["Iptc.Application2.CountryCode"] = std::string("NOR");
    iptc["Iptc.Application2.CountryName"] = std::string("Norway");
    iptc["Iptc.Application2.Byline"] = std::string("Ada Lens");
    iptc["Iptc.Application2.Copyright"] = std::string("(c) Ada Lens");
    iptc["Iptc.Application2.Headline"] = std::string("Boats");
    const Exiv2::DataBuf irb = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
    return QByteArray(reinterpret_cast<const char*>(irb.pData_), irb.size_);
}

// The photo's segments: EXIF, XMP, a 2-chunk sRGB profile, the Photoshop
// IRB with IPTC, a comment.
inline std::vector<lumivast::TMarkerSegment> LocatedSegments()
{
    std::vector<lumivast::TMarkerSegment> segments;
    segments.push_back(photofixtures::ExifSegment(LocatedExif()));
    segments.push_back({lumivast::TJpegMetadata::MarkerApp1, photofixtures::kXmpHead + LocatedXmp()});
    for (const lumivast::TMarkerSegment& chunk : photofixtures::IccChunks(photofixtures::SrgbProfile(), 2))
        segments.push_back(chunk);
    segments.push_back({lumivast::TJpegMetadata::MarkerApp13, QByteArray("Photoshop 3.0\0", 14) + LocatedIptc()});
    segments.push_back({lumivast::TJpegMetadata::MarkerCom, "Shot from the pier"});
    return segments;
}

inline QByteArray LocatedJpeg(const lumivast::TBitmap& pixels, int quality = 90)
{
    jpegfixtures::Options options;
    options.quality = quality;
    return photofixtures::WithSegments(jpegfixtures::Encode(pixels, options), LocatedSegments());
}

// A picture no JPEG makes small: noise in every channel.
inline lumivast::TBitmap Noise(int width, int height, std::uint32_t seed = 7)
{
    lumivast::TBitmap bitmap(width, height);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            p[x] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return bitmap;
}

inline QString ExifToolPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

// exiftool's tags of a file as "Group1:Tag" -> value (numbers as numbers,
// -n), or an empty object when it failed.
inline QJsonObject ExifTool(const QString& path)
{
    QProcess tool;
    tool.start(ExifToolPath(), {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-n"), path});
    if (!tool.waitForFinished(60000))
        return {};
    const QJsonArray all = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// The tags of an exiftool reading whose name (after the group) is one of
// names, as "Group:Tag"; for a quick look at what is left.
inline QStringList TagsNamed(const QJsonObject& tags, const QStringList& names)
{
    QStringList found;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString tag = it.key().section(QLatin1Char(':'), 1);
        if (names.contains(tag))
            found << it.key();
    }
    found.sort();
    return found;
}

}  // namespace exportfixtures
