// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF block: read for its orientation, and rewritten for a saved file
// (TruthfulExif). Kept apart from the segment walk because it is the one
// part that needs Exiv2. The in-place patch (metadata_patch.cpp) handles
// what cameras write; everything it declines goes through Exiv2 here, under
// the same rules, and the check that the result says what it should.
#include "platform/metadata.h"

#include "platform/metadata_parts.h"
#include "platform/metadata_tiff.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivast::metadata_detail {

namespace {

// Exiv2's log would otherwise print every complaint about a hostile file
// to stderr.
void EnsureExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

const Exiv2::byte* TiffBytes(const TMarkerSegment& exif)
{
    return reinterpret_cast<const Exiv2::byte*>(exif.data.constData() + kExifHeader);
}

std::uint32_t TiffSize(const TMarkerSegment& exif)
{
    return static_cast<std::uint32_t>(exif.data.size() - kExifHeader);
}

// Orientation from decoded EXIF: IFD0's tag only (makernotes carry tags
// of the same meaning that no reader honours), an integer 1-8.
int OrientationOf(const Exiv2::ExifData& exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() < 1)
        return 1;
    switch (it->typeId()) {
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        break;
    default:
        return 1;
    }
    const long value = it->toLong(0);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// IFD0's Orientation, read without Exiv2; nullopt when the block is not
// plain enough to be sure (Exiv2 then decides).
std::optional<int> FastOrientation(const TMarkerSegment& segment)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(TiffBytes(segment)),
                                               static_cast<qsizetype>(TiffSize(segment)));
    TTiff tiff(bytes);
    if (!tiff.ReadHeader())
        return std::nullopt;
    const auto ifd0 = tiff.Ifd(*tiff.U32(4));
    if (!ifd0)
        return std::nullopt;
    const qsizetype entry = tiff.Find(*ifd0, kTagOrientation);
    if (entry < 0)
        return 1;
    if (tiff.Count(entry) != 1)
        return std::nullopt;
    // A text, or a fraction that is no whole number, is no orientation.
    const long value = tiff.Integer(entry).value_or(1);
    return value >= 1 && value <= 8 ? int(value) : 1;
}

// The keys TruthfulExif corrects where the block has them, with the value
// each must come to.
struct TCorrection {
    const char* key;
    long value;
};

// Whether Exiv2 reads from the TIFF bytes what ForOutput promises: each
// corrected key there once with its value, no thumbnail.
bool SaysTruth(const QByteArray& tiff, const std::vector<TCorrection>& corrected)
{
    if (tiff.isEmpty())
        return false;
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                              static_cast<std::uint32_t>(tiff.size()));
    const auto is = [&](const TCorrection& c) {
        const auto it = exif.findKey(Exiv2::ExifKey(c.key));
        return it != exif.end() && it->count() == 1 && it->toLong(0) == c.value;
    };
    return std::all_of(corrected.begin(), corrected.end(), is) &&
           std::none_of(exif.begin(), exif.end(),
                        [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
}

// ScaledFocalPlane on decoded EXIF, by its own pixel sizes (before they
// change).
void ScaleFocalPlane(Exiv2::ExifData& exif, int width, int height)
{
    const auto find = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it != exif.end() && it->count() == 1 ? it : exif.end();
    };
    const auto x = find("Exif.Photo.FocalPlaneXResolution"), y = find("Exif.Photo.FocalPlaneYResolution");
    const auto pixelX = find("Exif.Photo.PixelXDimension"), pixelY = find("Exif.Photo.PixelYDimension");
    if ((x == exif.end() && y == exif.end()) || pixelX == exif.end() || pixelY == exif.end())
        return;
    const long sourceWidth = pixelX->toLong(0), sourceHeight = pixelY->toLong(0);
    const auto rational = [&](Exiv2::ExifData::iterator it) -> std::optional<TRational> {
        if (it == exif.end() || it->typeId() != Exiv2::unsignedRational)
            return std::nullopt;
        const Exiv2::Rational r = it->toRational(0);
        return TRational{static_cast<std::uint32_t>(r.first), static_cast<std::uint32_t>(r.second)};
    };
    if (sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth > 0xFFFFFFFF || sourceHeight > 0xFFFFFFFF)
        return;
    const TFocalPlane scaled = ScaledFocalPlane({rational(x), rational(y)}, static_cast<std::uint32_t>(sourceWidth),
                                                static_cast<std::uint32_t>(sourceHeight), width, height);
    for (const auto& [it, value] : {std::pair{x, scaled.x}, std::pair{y, scaled.y}}) {
        if (value && it != exif.end())
            *it = Exiv2::URational(value->numerator, value->denominator);
    }
}

}  // namespace

// The EXIF TIFF bytes rewritten for a file of width x height, or empty when
// Exiv2 cannot read or write them.
QByteArray TruthfulExif(const TMarkerSegment& segment, int width, int height)
{
    if (std::optional<QByteArray> patched =
            PatchedExif(QByteArrayView(segment.data).sliced(kExifHeader), width, height))
        return *std::move(patched);
    try {
        EnsureExiv2();
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, TiffBytes(segment), TiffSize(segment));
        // No IFD could be read: nothing in it is worth keeping.
        if (exif.empty() || order == Exiv2::invalidByteOrder)
            return {};
        // As in the patch: what the block says is corrected, nothing added
        // (an EXIF IFD made for the pixel sizes alone would lack the tags
        // EXIF requires of it).
        ScaleFocalPlane(exif, width, height);
        std::vector<TCorrection> corrected;
        for (const TCorrection c :
             {TCorrection{"Exif.Image.Orientation", 1}, TCorrection{"Exif.Image.ImageWidth", width},
              TCorrection{"Exif.Image.ImageLength", height}, TCorrection{"Exif.Photo.PixelXDimension", width},
              TCorrection{"Exif.Photo.PixelYDimension", height}}) {
            const auto it = exif.findKey(Exiv2::ExifKey(c.key));
            if (it == exif.end())
                continue;
            // In the type it had where that type holds the value; a
            // text or a fraction becomes the type EXIF gives the tag.
            if (c.key == std::string_view("Exif.Image.Orientation"))
                *it = static_cast<std::uint16_t>(c.value);
            else
                *it = static_cast<std::uint32_t>(c.value);
            corrected.push_back(c);
        }
        // The thumbnail shows the old pixels, maybe turned the old way.
        Exiv2::ExifThumb(exif).erase();

        // Handing the original bytes over lets Exiv2 keep what it cannot
        // rebuild (makernote layouts) where the layout allows it. It also
        // keeps the result within one APP1, dropping large tags if need be.
        // Exiv2 writes into the bytes it is handed, const or not: when every
        // change fits in place ("non-intrusive") the result is those bytes
        // and the blob stays empty, and a rebuild leaves them half-changed.
        // So it gets a copy of its own; the source's bytes are shared.
        QByteArray tiff(reinterpret_cast<const char*>(TiffBytes(segment)), static_cast<qsizetype>(TiffSize(segment)));
        Exiv2::Blob blob;
        const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
            blob, reinterpret_cast<const Exiv2::byte*>(tiff.data()), TiffSize(segment), order, exif);
        if (method == Exiv2::wmIntrusive)
            tiff = QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
        // Written in place, a hostile block whose values overlap its own
        // tables (nine Orientation values stored over the header) comes out
        // saying something else or nothing; built afresh it says what it
        // should. Failing that, it is dropped rather than let lie.
        if (!SaysTruth(tiff, corrected)) {
            blob.clear();
            Exiv2::ExifParser::encode(blob, order, exif);
            tiff = QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
            if (!SaysTruth(tiff, corrected))
                return {};
        }
        if (tiff.isEmpty() || tiff.size() > TJpegMetadata::MaxPayload - kExifHeader)
            return {};
        return tiff;
    } catch (const std::bad_alloc&) {
        // A count in a hostile IFD can ask for anything; that is the
        // block's fault, not the machine's.
        return {};
    } catch (...) {
        return {};
    }
}

}  // namespace lumivast::metadata_detail

namespace lumivast {

// The members below call the helpers above unqualified, as they did when
// all of them shared one file.
using namespace metadata_detail;

int TJpegMetadata::Orientation() const
{
    const TMarkerSegment* segment = First(segments_, TKind::Exif);
    if (!segment)
        return 1;
    if (const std::optional<int> orientation = FastOrientation(*segment))
        return *orientation;
    try {
        EnsureExiv2();
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, TiffBytes(*segment), TiffSize(*segment));
        return OrientationOf(exif);
    } catch (...) {
        return 1;
    }
}

}  // namespace lumivast

namespace lumivast {

QByteArray ExifOfTiffFile(const QByteArray& file)
{
    // IFD0's tags that describe the photo rather than the file's pixels.
    static const char* const kept[] = {"ImageDescription", "Make",        "Model",          "Orientation",
                                       "XResolution",      "YResolution", "ResolutionUnit", "Software",
                                       "DateTime",         "Artist",      "HostComputer",   "Copyright"};
    try {
        metadata_detail::EnsureExiv2();
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
            exif, reinterpret_cast<const Exiv2::byte*>(file.constData()), static_cast<std::uint32_t>(file.size()));
        if (exif.empty() || order == Exiv2::invalidByteOrder)
            return {};
        for (auto it = exif.begin(); it != exif.end();) {
            const std::string group = it->groupName();
            bool keep = group != "Thumbnail" && !group.starts_with("Image") && !group.starts_with("SubImage") &&
                        !group.starts_with("SubThumb");
            if (group == "Image")
                keep = std::any_of(std::begin(kept), std::end(kept),
                                   [&](const char* name) { return it->tagName() == name; });
            it = keep ? std::next(it) : exif.erase(it);
        }
        if (exif.empty())
            return {};
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    } catch (...) {
        // An IFD Exiv2 cannot read, or whose counts ask for anything: the
        // photo is read without its EXIF rather than not at all.
        return {};
    }
}

}  // namespace lumivast
