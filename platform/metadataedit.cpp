// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata rules on the bare blocks (EditMetadataBlocks): EXIF, XMP and
// IPTC each decoded by Exiv2, changed, and encoded again only when the edit
// changes them, so that a block without location keeps its bytes under
// "Remove location". The containers' side is in metadataedit_jpeg.cpp, the
// reading back in metadatacheck.cpp.
#include "platform/metadataedit.h"

#include "platform/metadataedit_parts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

namespace lumivast::metadataedit_detail {

namespace {

// One mutex for the whole program, built on first call; EnsureExiv2Ready hands its address to the
// XMP toolkit, so every XMP parse and encode shares this lock.
std::mutex& XmpLock()
{
    static std::mutex lock;
    return lock;
}

// The lock callback the XMP toolkit calls: data is the pointer it was given at initialisation, the
// mutex from XmpLock; lock true takes it and false releases it.
void LockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

bool StartsWithAny(const std::string& text, std::initializer_list<const char*> heads)
{
    // rfind with position 0 can only match at the start, so this is a prefix test: "CountryCode"
    // matches "Country". An empty list gives false.
    return std::any_of(heads.begin(), heads.end(), [&](const char* head) { return text.rfind(head, 0) == 0; });
}

}  // namespace

void EnsureExiv2Ready()
{
    // call_once runs the setup once, even when several threads arrive together; each function here
    // that uses Exiv2 calls this first.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The toolkit is not safe for threads unless it is given a lock, and
        // only its first initialisation counts.
        Exiv2::XmpParser::initialize(LockXmp, &XmpLock());
        Exiv2::enableBMFF(true);
    });
}

bool IsExifLocation(const Exiv2::Exifdatum& datum)
{
    // Both the GPS entries and the pointer to them in the main IFD count, so they are dropped
    // together.
    return datum.groupName() == "GPSInfo" || datum.key() == "Exif.Image.GPSTag";
}

bool IsXmpLocation(const Exiv2::Xmpdatum& datum)
{
    // Prefix tests, so a name carrying more after it still matches, such as "LocationCreated"
    // followed by an array index or a field path.
    const std::string group = datum.groupName();
    const std::string tag = datum.tagName();
    if (group == "exif" || group == "exifEX")
        return tag.rfind("GPS", 0) == 0;
    if (group == "photoshop")
        return StartsWithAny(tag, {"City", "State", "Country"});
    if (group == "iptc")
        return StartsWithAny(tag, {"Location", "CountryCode"});
    if (group == "iptcExt")
        return StartsWithAny(tag, {"LocationCreated", "LocationShown"});
    return false;
}

bool IsIptcLocation(const Exiv2::Iptcdatum& datum)
{
    // Content location code and name, City, Sub-location, Province-State,
    // Country code, Country name.
    static constexpr std::array<std::uint16_t, 7> location{26, 27, 90, 92, 95, 100, 101};
    // Only the application record is checked; an envelope dataset with one of these numbers does
    // not count.
    return datum.record() == Exiv2::IptcDataSets::application2 &&
           std::find(location.begin(), location.end(), datum.tag()) != location.end();
}

bool MentionsLocation(QByteArrayView text)
{
    // A plain, case-sensitive byte search for data that cannot be decoded; any occurrence counts,
    // so a caption saying "Cityscape" is reported too.
    static const char* const names[] = {"GPS", "City", "State", "Country", "Location", "Sublocation"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return text.contains(name); });
}

bool DecodeXmp(const QByteArray& packet, Exiv2::XmpData& xmp)
{
    EnsureExiv2Ready();
    // NUL bytes at the end are cut before parsing: a 100-byte packet ending in three zero bytes
    // reaches the parser as 97 bytes.
    qsizetype size = packet.size();
    while (size > 0 && packet[size - 1] == '\0')
        --size;
    try {
        // A result of 0 is success; an exception counts as refusal.
        return Exiv2::XmpParser::decode(xmp, std::string(packet.constData(), std::size_t(size))) == 0;
    } catch (...) {
        return false;
    }
}

QByteArray IptcOfIrb(const QByteArray& irb)
{
    const Exiv2::byte* record = nullptr;
    std::uint32_t header = 0, size = 0;
    const auto* data = reinterpret_cast<const Exiv2::byte*>(irb.constData());
    // record points at the IPTC resource, header is the length of its resource header and size the
    // length of its data; an error or no resource gives an empty array.
    if (Exiv2::Photoshop::locateIptcIrb(data, long(irb.size()), &record, &header, &size) != 0 || !record)
        return {};
    const qsizetype from = qsizetype(record - data) + qsizetype(header);
    // The range must lie inside irb: record at offset 12 with header 14 and size 100 takes bytes
    // 26 to 125, so irb needs at least 126 bytes.
    if (from < 0 || from + qsizetype(size) > irb.size())
        return {};
    return irb.mid(from, size);
}

}  // namespace lumivast::metadataedit_detail

namespace lumivast {

using namespace metadataedit_detail;

namespace {

QByteArray FromBlob(const Exiv2::Blob& blob)
{
    return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
}

QByteArray FromDataBuf(const Exiv2::DataBuf& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), static_cast<qsizetype>(buffer.size_));
}

// What one segment can carry after the "Exif\0\0" signature.
constexpr qsizetype kMaxExif = TJpegMetadata::MaxPayload - 6;

// The caption as IPTC Caption-Abstract holds it: UTF-8, at most 2000
// bytes, cut at a character.
std::string IptcCaption(const QString& caption)
{
    QByteArray utf8 = caption.toUtf8();
    if (utf8.size() > 2000) {
        // Steps back from byte 2000 over continuation bytes (10xxxxxx) to a lead byte, and
        // truncate then drops the whole partial character: a three-byte character at bytes 1999 to
        // 2001 leaves 1999 bytes.
        qsizetype cut = 2000;
        while (cut > 0 && (std::uint8_t(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return utf8.toStdString();
}

bool IsAscii(const QString& text)
{
    // Decides whether the IPTC block gets a character set entry for the caption.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// ---- EXIF

bool KeptByMinimal(const Exiv2::Exifdatum& datum)
{
    return datum.key() == "Exif.Image.Artist" || datum.key() == "Exif.Image.Copyright";
}

QByteArray EditExif(const QByteArray& tiff, const TMetadataEdit& edit)
{
    // KeepAll keeps the original bytes on every failure below; the other rules return an empty
    // block instead, so nothing unchecked survives them.
    const bool keepAll = edit.Rule == TMetadataRule::KeepAll;
    try {
        EnsureExiv2Ready();
        Exiv2::ExifData exif;
        Exiv2::ByteOrder order = Exiv2::littleEndian;
        bool readable = false;
        if (!tiff.isEmpty()) {
            order = Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                              std::uint32_t(tiff.size()));
            // The decode returns the byte order; an empty result or an invalid order counts as
            // unreadable.
            readable = !exif.empty() && order != Exiv2::invalidByteOrder;
            if (!readable) {
                // Nothing we can read is nothing we can vouch for.
                if (keepAll)
                    return tiff;
                exif.clear();
                order = Exiv2::littleEndian;
            }
        }
        // An unreadable block that is not empty is being thrown away, which is a change.
        bool changed = !tiff.isEmpty() && !readable;
        for (auto it = exif.begin(); it != exif.end();) {
            const bool drop = (edit.Rule == TMetadataRule::NoLocation && IsExifLocation(*it)) ||
                              (edit.Rule == TMetadataRule::Minimal && !KeptByMinimal(*it));
            changed = changed || drop;
            it = drop ? exif.erase(it) : std::next(it);
        }
        // Only ratings 1 to 5 are written; any other value leaves the rating as it is.
        if (edit.Rating >= 1 && edit.Rating <= 5) {
            exif["Exif.Image.Rating"] = std::uint16_t(edit.Rating);
            changed = true;
        }
        if (!edit.Caption.isEmpty()) {
            exif["Exif.Image.ImageDescription"] = edit.Caption.toUtf8().toStdString();
            changed = true;
        }
        // With nothing changed the original bytes are returned unencoded.
        if (!changed)
            return tiff;
        // Everything removed and nothing added: the block goes away.
        if (exif.empty())
            return {};
        Exiv2::Blob blob;
        QByteArray out;
        if (readable && edit.Rule != TMetadataRule::Minimal) {
            // Handed the original bytes, Exiv2 keeps what it cannot rebuild
            // (makernote layouts); it writes into them, so it gets a copy.
            QByteArray copy(tiff.constData(), tiff.size());
            const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
                blob, reinterpret_cast<const Exiv2::byte*>(copy.data()), std::uint32_t(copy.size()), order, exif);
            out = method == Exiv2::wmIntrusive ? FromBlob(blob) : copy;
        } else {
            // Minimal starts afresh: nothing of the old block may follow.
            Exiv2::ExifParser::encode(blob, order, exif);
            out = FromBlob(blob);
        }
        // Larger than one APP1 segment holds: kept as it was under KeepAll, dropped otherwise.
        if (out.isEmpty() || out.size() > kMaxExif)
            return keepAll ? tiff : QByteArray();
        // The result is decoded again, and any location left in it, for instance in bytes kept
        // from the original, drops the whole block.
        if (!keepAll) {
            Exiv2::ExifData check;
            Exiv2::ExifParser::decode(check, reinterpret_cast<const Exiv2::byte*>(out.constData()),
                                      std::uint32_t(out.size()));
            if (std::any_of(check.begin(), check.end(), [](const Exiv2::Exifdatum& d) { return IsExifLocation(d); }))
                return {};
        }
        return out;
    } catch (const std::bad_alloc&) {
        return keepAll ? tiff : QByteArray();
    } catch (...) {
        return keepAll ? tiff : QByteArray();
    }
}

// ---- XMP

bool KeptByMinimal(const Exiv2::Xmpdatum& datum)
{
    const std::string tag = datum.tagName();
    return datum.groupName() == "dc" && (tag.rfind("creator", 0) == 0 || tag.rfind("rights", 0) == 0);
}

QByteArray EditXmp(const QByteArray& packet, const TMetadataEdit& edit)
{
    const bool keepAll = edit.Rule == TMetadataRule::KeepAll;
    EnsureExiv2Ready();
    Exiv2::XmpData xmp;
    // An empty packet counts as readable, with an empty model.
    const bool readable = packet.isEmpty() || DecodeXmp(packet, xmp);
    bool changed = false;
    if (!readable) {
        // A packet the toolkit refuses keeps its bytes when it cannot hold
        // what is to be removed; the rating and caption then stay out of it.
        if (keepAll || (edit.Rule == TMetadataRule::NoLocation && !MentionsLocation(packet)))
            return packet;
        xmp.clear();
        changed = true;
    }
    try {
        for (auto it = xmp.begin(); it != xmp.end();) {
            const bool drop = (edit.Rule == TMetadataRule::NoLocation && IsXmpLocation(*it)) ||
                              (edit.Rule == TMetadataRule::Minimal && !KeptByMinimal(*it));
            changed = changed || drop;
            it = drop ? xmp.erase(it) : std::next(it);
        }
        if (edit.Rating >= 1 && edit.Rating <= 5) {
            xmp["Xmp.xmp.Rating"] = std::to_string(edit.Rating);
            changed = true;
        }
        if (!edit.Caption.isEmpty()) {
            // The old description is erased, so the new one holds only the x-default language and
            // any other languages go.
            const Exiv2::XmpKey key("Xmp.dc.description");
            const auto old = xmp.findKey(key);
            if (old != xmp.end())
                xmp.erase(old);
            Exiv2::LangAltValue value;
            value.value_["x-default"] = edit.Caption.toUtf8().toStdString();
            xmp.add(key, &value);
            changed = true;
        }
        if (!changed)
            return packet;
        if (xmp.empty())
            return {};
        std::string out;
        // Compact format with padding 0; an encoding error or empty result drops the packet unless
        // KeepAll.
        if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0 || out.empty())
            return keepAll ? packet : QByteArray();
        return QByteArray::fromStdString(out);
    } catch (...) {
        return keepAll ? packet : QByteArray();
    }
}

// ---- IPTC

bool KeptByMinimal(const Exiv2::Iptcdatum& datum)
{
    if (datum.record() == Exiv2::IptcDataSets::envelope)
        return datum.tag() == Exiv2::IptcDataSets::CharacterSet;
    return datum.record() == Exiv2::IptcDataSets::application2 &&
           (datum.tag() == Exiv2::IptcDataSets::RecordVersion || datum.tag() == Exiv2::IptcDataSets::Byline ||
            datum.tag() == Exiv2::IptcDataSets::Copyright);
}

// Whether anything beyond the character set and the record version is left.
bool SaysSomething(const Exiv2::IptcData& iptc)
{
    // A block left with only a character set and a record version says nothing; one holding a
    // by-line does.
    return std::any_of(iptc.begin(), iptc.end(), [](const Exiv2::Iptcdatum& d) {
        return d.record() == Exiv2::IptcDataSets::application2 && d.tag() != Exiv2::IptcDataSets::RecordVersion;
    });
}

QByteArray EditIptc(const QByteArray& iim, const TMetadataEdit& edit)
{
    const bool keepAll = edit.Rule == TMetadataRule::KeepAll;
    try {
        EnsureExiv2Ready();
        Exiv2::IptcData iptc;
        bool changed = false;
        // A non-zero decode result is failure: the block is kept under KeepAll, otherwise emptied
        // and counted as changed.
        if (!iim.isEmpty() && Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iim.constData()),
                                                        std::uint32_t(iim.size())) != 0) {
            if (keepAll)
                return iim;
            iptc.clear();
            changed = true;
        }
        for (auto it = iptc.begin(); it != iptc.end();) {
            const bool drop = (edit.Rule == TMetadataRule::NoLocation && IsIptcLocation(*it)) ||
                              (edit.Rule == TMetadataRule::Minimal && !KeptByMinimal(*it));
            changed = changed || drop;
            it = drop ? iptc.erase(it) : std::next(it);
        }
        if (!edit.Caption.isEmpty()) {
            iptc["Iptc.Application2.Caption"] = IptcCaption(edit.Caption);
            // The envelope character set is written only when the caption holds a non-ASCII
            // character.
            if (!IsAscii(edit.Caption))
                iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1B%G");
            changed = true;
        }
        if (!changed)
            return iim;
        // If nothing meaningful remains, the block is dropped instead of encoded.
        if (!SaysSomething(iptc))
            return {};
        return FromDataBuf(Exiv2::IptcParser::encode(iptc));
    } catch (...) {
        return keepAll ? iim : QByteArray();
    }
}

}  // namespace

TMetadataBlocks EditMetadataBlocks(const TMetadataBlocks& blocks, const TMetadataEdit& edit)
{
    // An edit that changes nothing returns the blocks as they are, bytes included.
    if (!edit.Changes())
        return blocks;
    TMetadataBlocks out;
    // Each block is edited on its own; the ICC profile is passed through untouched.
    out.exif = EditExif(blocks.exif, edit);
    out.xmp = EditXmp(blocks.xmp, edit);
    out.iptc = EditIptc(blocks.iptc, edit);
    out.icc = blocks.icc;
    return out;
}

TPngMetadata EditPngMetadata(const TPngMetadata& metadata, const TMetadataEdit& edit)
{
    if (!edit.Changes())
        return metadata;
    // The PNG fields go through the block rules; only EXIF, XMP and ICC are carried back into the
    // result.
    TMetadataBlocks blocks;
    blocks.exif = metadata.exif;
    blocks.xmp = metadata.xmp;
    blocks.icc = metadata.iccProfile;
    const TMetadataBlocks edited = EditMetadataBlocks(blocks, edit);
    TPngMetadata out;
    out.iccProfile = edited.icc;
    out.exif = edited.exif;
    out.xmp = edited.xmp;
    return out;
}

}  // namespace lumivast
