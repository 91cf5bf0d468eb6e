// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF block: read for its orientation, and rewritten for a saved file
// (TruthfulExif). Kept apart from the segment walk because it is the one
// part that needs Exiv2, and the in-place patcher and the Exiv2 fallback
// must be read together: the patcher handles what cameras write, and
// everything it declines goes through Exiv2 and the check that the result
// says what it should.
#include "platform/metadata.h"

#include "platform/metadata_parts.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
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

// Sets a key to value only when the EXIF has it.
template <typename T>
void SetIfPresent(Exiv2::ExifData& exif, const char* key, T value)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        *it = value;
}

// ---------------------------------------------------------------------------
// The common case without Exiv2. Decoding a camera's EXIF with Exiv2 costs
// from milliseconds to a second (a block of 7000 makernote entries: 0.4 s to
// read, 0.8 s to rebuild), far more than decoding and encoding the photo. A
// camera's block has every field we change, each a single SHORT or LONG held
// in its entry, so the new values fit in place; the thumbnail goes by
// unlinking IFD1 and clearing its bytes. Everything else, makernotes
// included, stays byte for byte. Only a block that does not have that shape
// goes through Exiv2.

constexpr std::uint16_t kTypeByte = 1, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5, kTypeSShort = 8,
                        kTypeSLong = 9, kTypeIfd = 13;
constexpr std::uint16_t kTagImageWidth = 0x0100, kTagImageLength = 0x0101, kTagOrientation = 0x0112,
                        kTagExifIfd = 0x8769, kTagPixelX = 0xA002, kTagPixelY = 0xA003, kTagThumbnailOffset = 0x0201,
                        kTagThumbnailLength = 0x0202, kTagGpsIfd = 0x8825, kTagInteropIfd = 0xA005;

// The bytes of one value of a TIFF type; 0 for a type TIFF does not know.
std::uint32_t ValueSize(std::uint32_t type)
{
    static constexpr std::array<std::uint32_t, 14> sizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizes.size() ? sizes[type] : 0;
}

// A TIFF block read just far enough to find entries and change their values
// in place. Every read is bounds-checked; a failed check makes the caller
// give up, never read outside the block.
class TTiff {
public:
    explicit TTiff(QByteArray& bytes) : b_(bytes) {}

    bool ReadHeader()
    {
        if (b_.size() < 8)
            return false;
        if (b_.startsWith(QByteArrayView("II*\0", 4)))
            little_ = true;
        else if (b_.startsWith(QByteArrayView("MM\0*", 4)))
            little_ = false;
        else
            return false;
        return true;
    }
    qsizetype Size() const { return b_.size(); }

    std::optional<std::uint32_t> U16(qsizetype at) const
    {
        if (at < 0 || at + 2 > b_.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.constData() + at);
        return little_ ? std::uint32_t(p[0] | p[1] << 8) : std::uint32_t(p[0] << 8 | p[1]);
    }
    std::optional<std::uint32_t> U32(qsizetype at) const
    {
        if (at < 0 || at + 4 > b_.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.constData() + at);
        return little_ ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                             std::uint32_t(p[3]) << 24
                       : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                             std::uint32_t(p[3]);
    }
    void Put16(qsizetype at, std::uint32_t v)
    {
        char* p = b_.data() + at;
        p[little_ ? 0 : 1] = char(v & 0xFF);
        p[little_ ? 1 : 0] = char(v >> 8 & 0xFF);
    }
    void Put32(qsizetype at, std::uint32_t v)
    {
        char* p = b_.data() + at;
        for (int i = 0; i < 4; ++i)
            p[little_ ? i : 3 - i] = char(v >> (8 * i) & 0xFF);
    }

    // The IFD at offset: where its entries start and how many; nullopt when
    // it does not lie whole in the block (its next-IFD offset included).
    struct TIfd {
        qsizetype entries;
        int count;
        qsizetype next;  // where the next-IFD offset is
    };
    std::optional<TIfd> Ifd(std::uint32_t offset) const
    {
        const auto count = U16(offset);
        if (!count || *count == 0)
            return std::nullopt;
        const qsizetype entries = qsizetype(offset) + 2;
        const qsizetype next = entries + qsizetype(*count) * 12;
        if (next + 4 > b_.size())
            return std::nullopt;
        return TIfd{entries, int(*count), next};
    }
    // The first entry of a tag in an IFD, or -1.
    qsizetype Find(const TIfd& ifd, std::uint16_t tag) const
    {
        const std::vector<qsizetype> all = FindAll(ifd, tag);
        return all.empty() ? -1 : all.front();
    }
    // Every entry of a tag in an IFD, in table order. A tag is meant to be
    // stored once, but writers that append instead of replace store it
    // twice, and readers differ on which one counts.
    std::vector<qsizetype> FindAll(const TIfd& ifd, std::uint16_t tag) const
    {
        std::vector<qsizetype> entries;
        for (int i = 0; i < ifd.count; ++i)
            if (*U16(ifd.entries + qsizetype(i) * 12) == tag)
                entries.push_back(ifd.entries + qsizetype(i) * 12);
        return entries;
    }
    std::uint32_t Type(qsizetype entry) const { return *U16(entry + 2); }
    std::uint32_t Count(qsizetype entry) const { return *U32(entry + 4); }

    // A single BYTE, SHORT or LONG held in its entry, or a single RATIONAL
    // that is a whole number (6/1, as some writers store Orientation), read
    // as other readers read it; nullopt for anything else.
    std::optional<long> Integer(qsizetype entry) const
    {
        if (Count(entry) != 1)
            return std::nullopt;
        switch (Type(entry)) {
        case kTypeByte:
            return long(std::uint8_t(b_[entry + 8]));
        case kTypeShort:
            return long(*U16(entry + 8));
        case kTypeSShort:
            return long(std::int16_t(*U16(entry + 8)));
        case kTypeLong:
            return long(*U32(entry + 8));
        case kTypeSLong:
            return long(std::int32_t(*U32(entry + 8)));
        case kTypeRational: {
            const auto at = U32(entry + 8);
            const auto numerator = at ? U32(qsizetype(*at)) : std::nullopt;
            const auto denominator = at ? U32(qsizetype(*at) + 4) : std::nullopt;
            if (!numerator || !denominator || *denominator == 0 || *numerator % *denominator != 0)
                return std::nullopt;
            return long(*numerator / *denominator);
        }
        default:
            return std::nullopt;
        }
    }

    // Sets a single BYTE, SHORT, LONG or RATIONAL in place, in its own
    // type; false for any other shape or a value the type cannot hold.
    bool SetInline(const TIfd& table, qsizetype entry, std::uint32_t value)
    {
        if (Count(entry) != 1)
            return false;
        switch (Type(entry)) {
        case kTypeByte:
            if (value > 0xFF)
                return false;
            Put32(entry + 8, 0);
            b_[entry + 8] = char(value);
            return true;
        case kTypeShort:
            if (value > 0xFFFF)
                return false;
            Put16(entry + 8, value);
            Put16(entry + 10, 0);
            return true;
        case kTypeLong:
            Put32(entry + 8, value);
            return true;
        case kTypeRational: {
            // Only a value of its own, after the header and clear of its
            // table: one written over the tables would rewrite them.
            const qsizetype at = *U32(entry + 8);
            if (at < 8 || at + 8 > b_.size() || (at + 8 > table.entries - 2 && at < table.next + 4))
                return false;
            Put32(at, value);
            Put32(at + 4, 1);
            return true;
        }
        default:
            return false;
        }
    }
    // Where the out-of-line values of an IFD's entries lie, [from, to),
    // those inside the block only.
    void AddValueRanges(const TIfd& ifd, std::vector<std::pair<qsizetype, qsizetype>>& ranges) const
    {
        for (int i = 0; i < ifd.count; ++i) {
            const qsizetype entry = ifd.entries + qsizetype(i) * 12;
            const qsizetype size = qsizetype(ValueSize(Type(entry))) * Count(entry);
            const qsizetype at = *U32(entry + 8);
            if (size > 4 && at < b_.size())
                ranges.emplace_back(at, std::min(at + size, b_.size()));
        }
    }
    // SetInline on every entry of a tag; false when there is none or one
    // of them cannot take the value.
    bool SetAll(const TIfd& ifd, std::uint16_t tag, std::uint32_t value)
    {
        const std::vector<qsizetype> entries = FindAll(ifd, tag);
        return !entries.empty() &&
               std::all_of(entries.begin(), entries.end(), [&](qsizetype e) { return SetInline(ifd, e, value); });
    }

private:
    QByteArray& b_;
    bool little_ = true;
};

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

// The EXIF TIFF bytes for a file of width x height, changed in place, or
// nullopt when the block does not have the shape that allows it.
std::optional<QByteArray> PatchedExif(const TMarkerSegment& segment, int width, int height)
{
    QByteArray bytes(reinterpret_cast<const char*>(TiffBytes(segment)), static_cast<qsizetype>(TiffSize(segment)));
    TTiff tiff(bytes);
    if (!tiff.ReadHeader())
        return std::nullopt;
    const auto ifd0 = tiff.Ifd(*tiff.U32(4));
    if (!ifd0)
        return std::nullopt;
    const qsizetype orientation = tiff.Find(*ifd0, kTagOrientation);
    const qsizetype exifPointer = tiff.Find(*ifd0, kTagExifIfd);
    if (orientation < 0 || exifPointer < 0 || tiff.Count(exifPointer) != 1 ||
        (tiff.Type(exifPointer) != kTypeLong && tiff.Type(exifPointer) != kTypeIfd))
        return std::nullopt;
    const auto exifIfd = tiff.Ifd(*tiff.U32(exifPointer + 8));
    if (!exifIfd)
        return std::nullopt;
    // Every entry of a tag stored twice: a reader may take either.
    if (!tiff.SetAll(*ifd0, kTagOrientation, 1) || !tiff.SetAll(*exifIfd, kTagPixelX, std::uint32_t(width)) ||
        !tiff.SetAll(*exifIfd, kTagPixelY, std::uint32_t(height)))
        return std::nullopt;
    for (const auto& [tag, value] : {std::pair{kTagImageWidth, width}, std::pair{kTagImageLength, height}}) {
        if (tiff.Find(*ifd0, tag) >= 0 && !tiff.SetAll(*ifd0, tag, std::uint32_t(value)))
            return std::nullopt;
    }

    // The thumbnail: IFD1 is unlinked, and its table, values and JPEG bytes
    // cleared so the old picture is gone. Cameras write them in that order
    // after everything else; found so, the block ends where they began.
    // Some writers put values of IFD0 or the EXIF IFD (a comment, a maker
    // note) between IFD1's table and its JPEG: those stay where they are,
    // and then so does the end of the block.
    const std::uint32_t ifd1Offset = *tiff.U32(ifd0->next);
    tiff.Put32(ifd0->next, 0);
    const qsizetype tables = std::max(ifd0->next, exifIfd->next) + 4;
    const auto ifd1 = ifd1Offset >= tables ? tiff.Ifd(ifd1Offset) : std::nullopt;
    if (ifd1) {
        const qsizetype start = qsizetype(ifd1Offset);
        qsizetype end = ifd1->next + 4;
        const qsizetype at = tiff.Find(*ifd1, kTagThumbnailOffset);
        const qsizetype length = tiff.Find(*ifd1, kTagThumbnailLength);
        if (at >= 0 && length >= 0 && tiff.Count(at) == 1 && tiff.Count(length) == 1 && tiff.Type(at) == kTypeLong &&
            tiff.Type(length) == kTypeLong) {
            const qsizetype thumb = *tiff.U32(at + 8), size = *tiff.U32(length + 8);
            // IFD1's own values (the resolutions) lie between table and JPEG.
            if (thumb >= end && thumb - end <= 64 && size <= tiff.Size() - thumb)
                end = thumb + size;
        }
        std::vector<std::pair<qsizetype, qsizetype>> others;
        for (const TTiff::TIfd& ifd : {*ifd0, *exifIfd})
            tiff.AddValueRanges(ifd, others);
        // The GPS and interoperability IFDs, tables and values.
        for (const auto& [ifd, tag] : {std::pair{*ifd0, kTagGpsIfd}, std::pair{*exifIfd, kTagInteropIfd}}) {
            const qsizetype pointer = tiff.Find(ifd, tag);
            const auto sub = pointer >= 0 && tiff.Count(pointer) == 1 ? tiff.Ifd(*tiff.U32(pointer + 8)) : std::nullopt;
            if (sub) {
                others.emplace_back(sub->entries - 2, sub->next + 4);
                tiff.AddValueRanges(*sub, others);
            }
        }
        qsizetype from = start;
        bool kept = false;
        std::sort(others.begin(), others.end());
        for (const auto& [valueFrom, valueTo] : others) {
            if (valueTo <= from || valueFrom >= end)
                continue;
            if (valueFrom > from)
                std::memset(bytes.data() + from, 0, std::size_t(valueFrom - from));
            from = std::max(from, valueTo);
            kept = true;
        }
        if (from < end)
            std::memset(bytes.data() + from, 0, std::size_t(end - from));
        if (end == tiff.Size() && !kept)
            bytes.truncate(start);
    }
    return bytes;
}

// Whether Exiv2 reads from the TIFF bytes what ForOutput promises: IFD0's
// Orientation 1, the pixel sizes, no thumbnail.
bool SaysTruth(const QByteArray& tiff, int width, int height)
{
    if (tiff.isEmpty())
        return false;
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                              static_cast<std::uint32_t>(tiff.size()));
    const auto is = [&](const char* key, long value) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it != exif.end() && it->count() == 1 && it->toLong(0) == value;
    };
    return is("Exif.Image.Orientation", 1) && is("Exif.Photo.PixelXDimension", width) &&
           is("Exif.Photo.PixelYDimension", height) &&
           std::none_of(exif.begin(), exif.end(),
                        [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
}

}  // namespace

// The EXIF TIFF bytes rewritten for a file of width x height, or empty when
// Exiv2 cannot read or write them.
QByteArray TruthfulExif(const TMarkerSegment& segment, int width, int height)
{
    if (std::optional<QByteArray> patched = PatchedExif(segment, width, height))
        return *std::move(patched);
    try {
        EnsureExiv2();
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, TiffBytes(segment), TiffSize(segment));
        // No IFD could be read: nothing in it is worth keeping.
        if (exif.empty() || order == Exiv2::invalidByteOrder)
            return {};
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
        exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
        exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
        SetIfPresent(exif, "Exif.Image.ImageWidth", static_cast<std::uint32_t>(width));
        SetIfPresent(exif, "Exif.Image.ImageLength", static_cast<std::uint32_t>(height));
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
        if (!SaysTruth(tiff, width, height)) {
            blob.clear();
            Exiv2::ExifParser::encode(blob, order, exif);
            tiff = QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
            if (!SaysTruth(tiff, width, height))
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
