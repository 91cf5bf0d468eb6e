// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a photo's metadata through everything that reads or
// rewrites it: the marker walk or a saved-marker list, Orientation, the ICC
// assembly, ForOutput, ForPng and the PNG writer's metadata chunks.
//
// Input: MetadataOptionBytes option bytes (fuzzsupport.h), then the body
// their mode names: a JPEG file, a list of segments, one EXIF TIFF block or
// one XMP packet. Nothing here may throw (but bad_alloc, which the limits
// below rule out), crash or break an invariant:
//   - Orientation is 1-8;
//   - ForOutput writes only APP1/APP2/APP13/COM segments that fit a JPEG
//     marker, never more than the source had, the ICC chunks only for an
//     RGB source with an RGB profile and then all of them;
//   - an EXIF block written says Orientation 1 and the output's size and
//     has no thumbnail, read back by Exiv2 itself;
//   - ForPng's EXIF is bare TIFF, its profile the assembled one or none;
//   - the XMP packet is never lost (JPEG and PNG), goes unchanged when it
//     names none of the properties corrected, needs no second correction,
//     and a packet Exiv2 reads is one it still reads, with as many
//     properties;
//   - the PNG with those chunks is written.
#include "fuzzsupport.h"

#include "platform/bitmap.h"
#include "platform/metadata.h"
#include "platform/pngimage.h"

#include <exiv2/exiv2.hpp>

#include <QByteArray>
#include <algorithm>
#include <cstdint>

using namespace lumivast;
using fuzzsupport::MetadataOptionBytes;

namespace {

TJpegMetadata SegmentList(QByteArrayView body)
{
    // [kind] [length high] [length low] [payload]...; kind bit 4 names COM,
    // else APP(kind & 15).
    TJpegMetadata metadata;
    qsizetype at = 0;
    while (at + 3 <= body.size()) {
        const auto kind = static_cast<std::uint8_t>(body[at]);
        const qsizetype length = static_cast<std::uint8_t>(body[at + 1]) << 8 | static_cast<std::uint8_t>(body[at + 2]);
        at += 3;
        const qsizetype taken = std::min(length, body.size() - at);
        metadata.Append((kind & 0x10) ? TJpegMetadata::MarkerCom : TJpegMetadata::MarkerApp0 + (kind & 0x0F),
                        body.sliced(at, taken).toByteArray());
        at += taken;
    }
    return metadata;
}

int Count(const std::vector<TMarkerSegment>& segments, int marker, QByteArrayView start)
{
    return static_cast<int>(std::count_if(segments.begin(), segments.end(), [&](const TMarkerSegment& s) {
        return s.marker == marker && QByteArrayView(s.data).startsWith(start);
    }));
}

void CheckExif(QByteArrayView tiff, int width, int height)
{
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                              static_cast<std::uint32_t>(tiff.size()));
    const auto value = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? -1L : it->toLong(0);
    };
    FUZZ_CHECK(value("Exif.Image.Orientation") == 1);
    FUZZ_CHECK(value("Exif.Photo.PixelXDimension") == width);
    FUZZ_CHECK(value("Exif.Photo.PixelYDimension") == height);
    FUZZ_CHECK(
        std::none_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; }));
}

const QByteArrayView kXmpHead("http://ns.adobe.com/xap/1.0/\0", 29);

// The properties corrected in an XMP packet, by local name.
bool NamesPixelProperty(QByteArrayView packet)
{
    for (const char* name : {"Orientation", "ImageWidth", "ImageLength", "PixelXDimension", "PixelYDimension"})
        if (packet.contains(QByteArrayView(name)))
            return true;
    return false;
}

// The number of properties Exiv2 reads from a packet, or -1 when it refuses.
long Exiv2Properties(QByteArrayView packet)
{
    Exiv2::XmpData xmp;
    try {
        if (Exiv2::XmpParser::decode(xmp, std::string(packet.data(), static_cast<std::size_t>(packet.size()))) != 0)
            return -1;
    } catch (...) {
        return -1;
    }
    return xmp.count();
}

void CheckXmp(const TJpegMetadata& metadata, const std::vector<TMarkerSegment>& out, const TPngMetadata& png, int width,
              int height, TSourceColour source)
{
    const auto first = [](const std::vector<TMarkerSegment>& segments) -> const TMarkerSegment* {
        for (const TMarkerSegment& s : segments)
            if (s.marker == TJpegMetadata::MarkerApp1 && QByteArrayView(s.data).startsWith(kXmpHead))
                return &s;
        return nullptr;
    };
    const TMarkerSegment* in = first(metadata.Segments());
    const TMarkerSegment* written = first(out);
    FUZZ_CHECK(Count(out, TJpegMetadata::MarkerApp1, kXmpHead) == (in ? 1 : 0));
    if (!in)
        return;
    const QByteArrayView before = QByteArrayView(in->data).sliced(kXmpHead.size());
    const QByteArrayView after = QByteArrayView(written->data).sliced(kXmpHead.size());
    if (!NamesPixelProperty(before))
        FUZZ_CHECK(after == before);
    if (after != before) {
        TJpegMetadata again;
        again.Append(TJpegMetadata::MarkerApp1, written->data);
        FUZZ_CHECK(again.ForOutput(width, height, source)[0].data == written->data);
        const long count = Exiv2Properties(before);
        if (count >= 0)
            FUZZ_CHECK(Exiv2Properties(after) == count);
    }
    // A PNG gets the packet too, without the NULs that may end it.
    qsizetype text = before.size();
    while (text > 0 && before[text - 1] == '\0')
        --text;
    FUZZ_CHECK(png.xmp.isEmpty() == (text == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < MetadataOptionBytes)
        return 0;
    static const bool xmpReady = (Exiv2::XmpParser::initialize(), true);
    (void)xmpReady;
    const int mode = data[0] & 3;
    const auto source = static_cast<TSourceColour>(((data[0] >> 2) & 3) % 3);
    const int width = (data[1] << 8 | data[2]) + 1;
    const int height = (data[3] << 8 | data[4]) + 1;
    const QByteArrayView body(reinterpret_cast<const char*>(data) + MetadataOptionBytes,
                              static_cast<qsizetype>(size - MetadataOptionBytes));

    TJpegMetadata metadata;
    switch (mode) {
    case 0:
        metadata = TJpegMetadata::FromJpeg(body);
        break;
    case 1:
        metadata = SegmentList(body);
        break;
    case 2:
        metadata.Append(TJpegMetadata::MarkerApp1, QByteArray("Exif\0\0", 6) + body.toByteArray());
        break;
    case 3:
        metadata.Append(TJpegMetadata::MarkerApp1, kXmpHead.toByteArray() + body.toByteArray());
        break;
    }

    const int orientation = metadata.Orientation();
    FUZZ_CHECK(orientation >= 1 && orientation <= 8);

    const QByteArray profile = metadata.IccProfile();
    const TIccColourSpace space = metadata.IccColourSpace();
    FUZZ_CHECK(profile.isEmpty() == (space == TIccColourSpace::None));
    FUZZ_CHECK(profile.isEmpty() || profile.size() >= 128);
    const bool keepsIcc = space == TIccColourSpace::Rgb && source == TSourceColour::Rgb;

    const std::vector<TMarkerSegment> out = metadata.ForOutput(width, height, source);
    FUZZ_CHECK(out.size() <= metadata.Segments().size());
    for (const TMarkerSegment& s : out) {
        FUZZ_CHECK(s.marker == TJpegMetadata::MarkerApp1 || s.marker == TJpegMetadata::MarkerApp2 ||
                   s.marker == TJpegMetadata::MarkerApp13 || s.marker == TJpegMetadata::MarkerCom);
        FUZZ_CHECK(s.data.size() <= TJpegMetadata::MaxPayload);
    }
    const QByteArrayView icc("ICC_PROFILE\0", 12);
    FUZZ_CHECK(Count(out, TJpegMetadata::MarkerApp2, icc) ==
               (keepsIcc ? Count(metadata.Segments(), TJpegMetadata::MarkerApp2, icc) : 0));
    const QByteArrayView exifHead("Exif\0", 5);
    FUZZ_CHECK(Count(out, TJpegMetadata::MarkerApp1, exifHead) <= 1);
    for (const TMarkerSegment& s : out)
        if (s.marker == TJpegMetadata::MarkerApp1 && QByteArrayView(s.data).startsWith(exifHead))
            CheckExif(QByteArrayView(s.data).sliced(6), width, height);

    const TPngMetadata png = metadata.ForPng(width, height, source);
    FUZZ_CHECK(png.iccProfile == (keepsIcc ? profile : QByteArray()));
    FUZZ_CHECK(png.exif.isEmpty() || png.exif.startsWith(QByteArray("II*\0", 4)) ||
               png.exif.startsWith(QByteArray("MM\0*", 4)));
    if (!png.exif.isEmpty())
        CheckExif(png.exif, width, height);

    CheckXmp(metadata, out, png, width, height, source);

    TPNGObject writer;
    writer.Assign(TBitmap(2, 1));
    writer.SetMetadata(png);
    FUZZ_CHECK(writer.SaveToBytes().size() > 0);
    return 0;
}
