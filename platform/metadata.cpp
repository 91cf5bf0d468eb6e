// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/metadata.h"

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

namespace lumivast {

namespace {

// The signatures that open the segments we carry over.
constexpr QByteArrayView kExifSignature("Exif\0", 5);  // then a pad byte, 0 by the standard
constexpr qsizetype kExifHeader = 6;
constexpr QByteArrayView kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr QByteArrayView kExtendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr QByteArrayView kIccSignature("ICC_PROFILE\0", 12);
// Signature, sequence number (1-based), chunk count.
constexpr qsizetype kIccHeader = 14;
// The fixed header every ICC profile starts with.
constexpr qsizetype kIccProfileHeader = 128;

// The main XMP packet must fit one APP1 after its signature.
constexpr qsizetype kMaxXmpPacket = TJpegMetadata::MaxPayload - kXmpSignature.size();

enum class TKind { Exif, Xmp, ExtendedXmp, Icc, Iptc, Comment, Other };

TKind KindOf(const TMarkerSegment& s)
{
    const QByteArrayView data(s.data);
    switch (s.marker) {
    case TJpegMetadata::MarkerApp1:
        if (data.size() >= kExifHeader && data.startsWith(kExifSignature))
            return TKind::Exif;
        if (data.startsWith(kXmpSignature))
            return TKind::Xmp;
        if (data.startsWith(kExtendedXmpSignature))
            return TKind::ExtendedXmp;
        return TKind::Other;
    case TJpegMetadata::MarkerApp2:
        return data.size() > kIccHeader && data.startsWith(kIccSignature) ? TKind::Icc : TKind::Other;
    case TJpegMetadata::MarkerApp13:
        return TKind::Iptc;
    case TJpegMetadata::MarkerCom:
        return TKind::Comment;
    default:
        return TKind::Other;
    }
}

bool IsKept(int marker)
{
    return (marker >= TJpegMetadata::MarkerApp0 && marker <= TJpegMetadata::MarkerApp15) ||
           marker == TJpegMetadata::MarkerCom;
}

// Exiv2's log would otherwise print every complaint about a hostile file
// to stderr.
void EnsureExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

const TMarkerSegment* First(const std::vector<TMarkerSegment>& segments, TKind kind)
{
    for (const TMarkerSegment& s : segments)
        if (KindOf(s) == kind)
            return &s;
    return nullptr;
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

constexpr std::uint16_t kTypeShort = 3, kTypeLong = 4, kTypeSShort = 8, kTypeSLong = 9, kTypeIfd = 13;
constexpr std::uint16_t kTagImageWidth = 0x0100, kTagImageLength = 0x0101, kTagOrientation = 0x0112,
                        kTagExifIfd = 0x8769, kTagPixelX = 0xA002, kTagPixelY = 0xA003, kTagThumbnailOffset = 0x0201,
                        kTagThumbnailLength = 0x0202;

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
        for (int i = 0; i < ifd.count; ++i)
            if (*U16(ifd.entries + qsizetype(i) * 12) == tag)
                return ifd.entries + qsizetype(i) * 12;
        return -1;
    }
    std::uint32_t Type(qsizetype entry) const { return *U16(entry + 2); }
    std::uint32_t Count(qsizetype entry) const { return *U32(entry + 4); }

    // Sets a single SHORT or LONG held in its entry; false for any other shape.
    bool SetInline(qsizetype entry, std::uint32_t value)
    {
        if (Count(entry) != 1)
            return false;
        if (Type(entry) == kTypeShort && value <= 0xFFFF) {
            Put16(entry + 8, value);
            Put16(entry + 10, 0);
            return true;
        }
        if (Type(entry) == kTypeLong) {
            Put32(entry + 8, value);
            return true;
        }
        return false;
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
    long value = 0;
    switch (tiff.Type(entry)) {
    case kTypeShort:
        value = long(*tiff.U16(entry + 8));
        break;
    case kTypeSShort:
        value = long(std::int16_t(*tiff.U16(entry + 8)));
        break;
    case kTypeLong:
        value = long(*tiff.U32(entry + 8));
        break;
    case kTypeSLong:
        value = long(std::int32_t(*tiff.U32(entry + 8)));
        break;
    default:
        return 1;  // a text or a fraction is no orientation
    }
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
    const qsizetype pixelX = tiff.Find(*exifIfd, kTagPixelX);
    const qsizetype pixelY = tiff.Find(*exifIfd, kTagPixelY);
    if (pixelX < 0 || pixelY < 0 || !tiff.SetInline(orientation, 1) || !tiff.SetInline(pixelX, std::uint32_t(width)) ||
        !tiff.SetInline(pixelY, std::uint32_t(height)))
        return std::nullopt;
    for (const auto& [tag, value] : {std::pair{kTagImageWidth, width}, std::pair{kTagImageLength, height}}) {
        const qsizetype entry = tiff.Find(*ifd0, tag);
        if (entry >= 0 && !tiff.SetInline(entry, std::uint32_t(value)))
            return std::nullopt;
    }

    // The thumbnail: IFD1 is unlinked, and its table, values and JPEG bytes
    // cleared so the old picture is gone. Cameras write them in that order
    // after everything else; found so, the block ends where they began.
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
        std::memset(bytes.data() + start, 0, std::size_t(end - start));
        if (end == tiff.Size())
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

// ---------------------------------------------------------------------------
// XMP, corrected in its own text. Many real packets are ones Exiv2's XMP
// toolkit refuses ("Duplicate property or field node" from old exporters
// that wrote every IFD's tags into one description), and even a packet it
// reads comes back reformatted, its padding gone. So the packet is never
// parsed into a model: a small XML scanner finds the few properties that
// describe the pixels and only their values are replaced; every other byte
// stays as it was. A packet the scanner cannot follow to its end (cut off,
// a DTD, tags that do not match) is passed on unchanged: a packet that
// lies about the size beats losing the photographer's captions and ratings.

constexpr QByteArrayView kRdfNamespace("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
constexpr QByteArrayView kTiffNamespace("http://ns.adobe.com/tiff/1.0/");
constexpr QByteArrayView kExifNamespace("http://ns.adobe.com/exif/1.0/");

enum class TXmpField { None, Orientation, Width, Height };

TXmpField XmpFieldOf(QByteArrayView ns, QByteArrayView local)
{
    if (ns == kTiffNamespace) {
        if (local == "Orientation")
            return TXmpField::Orientation;
        if (local == "ImageWidth")
            return TXmpField::Width;
        if (local == "ImageLength")
            return TXmpField::Height;
    } else if (ns == kExifNamespace) {
        if (local == "PixelXDimension")
            return TXmpField::Width;
        if (local == "PixelYDimension")
            return TXmpField::Height;
    }
    return TXmpField::None;
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Ends a name: XML names never hold these.
bool EndsName(char c)
{
    return IsXmlSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '\'' || c == '"';
}

class TXmpScanner {
public:
    // One value to replace: bytes [from, to) of the packet.
    struct TEdit {
        qsizetype from, to;
        TXmpField field;
    };

    explicit TXmpScanner(QByteArrayView packet) : p_(packet) {}

    // Walks the whole packet; false when it is not well-formed enough to
    // edit (then nothing may be changed).
    bool Scan()
    {
        qsizetype i = 0;
        qsizetype textFrom = 0;
        while (i < p_.size()) {
            const qsizetype lt = p_.indexOf('<', i);
            if (lt < 0)
                break;
            lastTextFrom_ = textFrom;
            lastTextTo_ = lt;
            const QByteArrayView rest = p_.sliced(lt);
            qsizetype end = -1;
            if (rest.startsWith("<!--")) {
                end = Skip(lt + 4, "-->");
                Complicate();
            } else if (rest.startsWith("<![CDATA[")) {
                end = Skip(lt + 9, "]]>");
                Complicate();
            } else if (rest.startsWith("<?")) {
                end = Skip(lt + 2, "?>");
                if (end >= 0 && stack_.empty() && IsTrailer(p_.sliced(lt + 2, end - 2 - (lt + 2)))) {
                    trailer_ = lt;
                    paddingFrom_ = lastTextFrom_;
                }
                Complicate();
            } else if (rest.startsWith("</")) {
                end = EndTag(lt + 2);
            } else if (rest.startsWith("<!")) {
                return false;  // a DTD: entities we will not expand
            } else {
                end = StartTag(lt + 1);
            }
            if (end < 0)
                return false;
            i = textFrom = end;
        }
        return stack_.empty() && sawElement_;
    }

    const std::vector<TEdit>& Edits() const { return edits_; }
    // Where the "<?xpacket end=...?>" trailer starts, or -1; the whitespace
    // padding before it is [PaddingFrom(), Trailer()).
    qsizetype Trailer() const { return trailer_; }
    qsizetype PaddingFrom() const
    {
        for (qsizetype k = paddingFrom_; k < trailer_; ++k)
            if (!IsXmlSpace(p_[k]))
                return trailer_;  // not padding but stray text: none to use
        return paddingFrom_;
    }

private:
    struct TBinding {
        QByteArrayView prefix, uri;  // empty prefix: the default namespace
    };
    struct TElement {
        QByteArrayView name;
        std::size_t bindings;  // bindings_ in force below this element
        bool rdfRoot = false;
        bool topDescription = false;  // rdf:Description right under rdf:RDF
        TXmpField field = TXmpField::None;
        bool simple = true;  // only text so far
        qsizetype contentFrom = 0;
    };

    // The position after `close`, searching from `from`, or -1.
    qsizetype Skip(qsizetype from, QByteArrayView close) const
    {
        const qsizetype at = p_.indexOf(close, from);
        return at < 0 ? -1 : at + close.size();
    }

    static bool IsTrailer(QByteArrayView pi)
    {
        if (!pi.startsWith("xpacket") || pi.size() == 7 || !IsXmlSpace(pi[7]))
            return false;
        qsizetype k = 7;
        while (k < pi.size() && IsXmlSpace(pi[k]))
            ++k;
        return pi.sliced(k).startsWith("end");
    }

    // The element being filled has more than text in it.
    void Complicate()
    {
        if (!stack_.empty())
            stack_.back().simple = false;
    }

    qsizetype SkipSpace(qsizetype k) const
    {
        while (k < p_.size() && IsXmlSpace(p_[k]))
            ++k;
        return k;
    }

    qsizetype NameEnd(qsizetype k) const
    {
        while (k < p_.size() && !EndsName(p_[k]))
            ++k;
        return k;
    }

    // The namespace of a prefixed name (an attribute without a prefix has
    // none; an element without one takes the default).
    QByteArrayView Resolve(QByteArrayView qname, bool element, QByteArrayView& local) const
    {
        const qsizetype colon = qname.indexOf(':');
        const QByteArrayView prefix = colon < 0 ? QByteArrayView() : qname.first(colon);
        local = colon < 0 ? qname : qname.sliced(colon + 1);
        if (colon < 0 && !element)
            return {};
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
            if (it->prefix == prefix)
                return it->uri;
        return {};
    }

    qsizetype StartTag(qsizetype k)
    {
        const qsizetype nameEnd = NameEnd(k);
        if (nameEnd == k)
            return -1;
        const QByteArrayView name = p_.sliced(k, nameEnd - k);
        struct TAttribute {
            QByteArrayView name;
            qsizetype from, to;
        };
        std::vector<TAttribute> attributes;
        const std::size_t outerBindings = bindings_.size();
        k = nameEnd;
        bool empty = false;
        for (;;) {
            const qsizetype before = k;
            k = SkipSpace(k);
            if (k >= p_.size())
                return -1;
            if (p_[k] == '>')
                break;
            if (p_[k] == '/') {
                if (k + 1 >= p_.size() || p_[k + 1] != '>')
                    return -1;
                empty = true;
                ++k;
                break;
            }
            if (k == before)  // attributes are separated by space
                return -1;
            const qsizetype attrEnd = NameEnd(k);
            if (attrEnd == k)
                return -1;
            const QByteArrayView attr = p_.sliced(k, attrEnd - k);
            k = SkipSpace(attrEnd);
            if (k >= p_.size() || p_[k] != '=')
                return -1;
            k = SkipSpace(k + 1);
            if (k >= p_.size() || (p_[k] != '"' && p_[k] != '\''))
                return -1;
            const qsizetype close = p_.indexOf(p_[k], k + 1);
            if (close < 0 || p_.sliced(k + 1, close - k - 1).contains('<'))
                return -1;
            if (attr == "xmlns")
                bindings_.push_back({QByteArrayView(), p_.sliced(k + 1, close - k - 1)});
            else if (attr.startsWith("xmlns:"))
                bindings_.push_back({attr.sliced(6), p_.sliced(k + 1, close - k - 1)});
            else
                attributes.push_back({attr, k + 1, close});
            k = close + 1;
        }
        ++k;  // past '>'
        sawElement_ = true;
        Complicate();

        TElement element{name, bindings_.size()};
        QByteArrayView local;
        const QByteArrayView ns = Resolve(name, true, local);
        const TElement* parent = stack_.empty() ? nullptr : &stack_.back();
        element.rdfRoot = ns == kRdfNamespace && local == "RDF";
        element.topDescription = ns == kRdfNamespace && local == "Description" && parent && parent->rdfRoot;
        if (element.topDescription) {
            // Simple properties written as attributes of the description.
            for (const TAttribute& a : attributes) {
                QByteArrayView attrLocal;
                const TXmpField field = XmpFieldOf(Resolve(a.name, false, attrLocal), attrLocal);
                if (field != TXmpField::None)
                    edits_.push_back({a.from, a.to, field});
            }
        }
        if (parent && parent->topDescription)
            element.field = XmpFieldOf(ns, local);
        element.contentFrom = k;
        if (empty)
            bindings_.resize(outerBindings);
        else
            stack_.push_back(element);
        return k;
    }

    qsizetype EndTag(qsizetype k)
    {
        const qsizetype nameEnd = NameEnd(k);
        const qsizetype close = SkipSpace(nameEnd);
        if (stack_.empty() || close >= p_.size() || p_[close] != '>' || p_.sliced(k, nameEnd - k) != stack_.back().name)
            return -1;
        const TElement& element = stack_.back();
        // <tiff:Orientation>6</tiff:Orientation>: the text is the value.
        if (element.field != TXmpField::None && element.simple)
            edits_.push_back({element.contentFrom, k - 2, element.field});
        stack_.pop_back();
        bindings_.resize(stack_.empty() ? 0 : stack_.back().bindings);
        return close + 1;
    }

    QByteArrayView p_;
    std::vector<TBinding> bindings_;
    std::vector<TElement> stack_;
    std::vector<TEdit> edits_;
    bool sawElement_ = false;
    qsizetype lastTextFrom_ = 0, lastTextTo_ = 0;
    qsizetype trailer_ = -1, paddingFrom_ = -1;
};

// The packet with its pixel properties set for a file of width x height
// (tiff:Orientation 1: the pixels are written upright), or a null array
// when nothing needs changing or the packet cannot be edited safely.
//
// The packet keeps its size where it can, as XMP padding is meant to be
// used: a longer value takes bytes from the whitespace before the
// "<?xpacket end" trailer, a shorter one gives them back to it. Without
// padding (or not enough of it) the packet grows or shrinks.
QByteArray TruthfulXmp(QByteArrayView packet, int width, int height)
{
    TXmpScanner scanner(packet);
    if (!scanner.Scan() || scanner.Edits().empty())
        return {};
    const QByteArray w = QByteArray::number(width), h = QByteArray::number(height), one("1");
    const auto valueOf = [&](TXmpField field) -> const QByteArray& {
        return field == TXmpField::Orientation ? one : field == TXmpField::Width ? w : h;
    };
    std::vector<TXmpScanner::TEdit> edits = scanner.Edits();
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    bool changed = false;
    qsizetype grown = 0;
    for (const TXmpScanner::TEdit& e : edits) {
        const QByteArray& value = valueOf(e.field);
        changed = changed || packet.sliced(e.from, e.to - e.from) != value;
        grown += value.size() - (e.to - e.from);
    }
    if (!changed)
        return {};

    // Padding [padFrom, trailer) is resized to newPadding bytes, keeping
    // its last byte (the line end before the trailer, as a rule).
    const qsizetype trailer = scanner.Trailer();
    const qsizetype padFrom = trailer < 0 ? -1 : scanner.PaddingFrom();
    const qsizetype padding = trailer < 0 ? 0 : trailer - padFrom;
    qsizetype newPadding = padding;
    if (padding > 0 && padding - grown >= 1)
        newPadding = padding - grown;

    QByteArray out;
    out.reserve(packet.size() + grown + (newPadding - padding));
    qsizetype at = 0;
    for (const TXmpScanner::TEdit& e : edits) {
        out.append(packet.sliced(at, e.from - at));
        out.append(valueOf(e.field));
        at = e.to;
    }
    if (newPadding == padding) {
        out.append(packet.sliced(at));
    } else {
        out.append(packet.sliced(at, padFrom - at));
        if (newPadding < padding) {
            out.append(packet.sliced(padFrom, newPadding - 1));
        } else {
            out.append(packet.sliced(padFrom, padding - 1));
            out.append(QByteArray(newPadding - padding, ' '));
        }
        out.append(packet.sliced(trailer - 1));
    }
    return out;
}

QByteArrayView XmpPacket(const TMarkerSegment& xmp)
{
    return QByteArrayView(xmp.data).sliced(kXmpSignature.size());
}

// The ICC chunks' profile bytes in sequence order, or empty when they do
// not assemble. Views into the segments, nothing copied.
std::vector<QByteArrayView> IccPieces(const std::vector<TMarkerSegment>& segments)
{
    std::array<QByteArrayView, 256> bySequence{};
    int count = 0;
    int seen = 0;
    qsizetype total = 0;
    for (const TMarkerSegment& s : segments) {
        if (KindOf(s) != TKind::Icc)
            continue;
        const auto* head = reinterpret_cast<const std::uint8_t*>(s.data.constData());
        const int sequence = head[12];
        const int chunks = head[13];
        if (chunks == 0 || (count != 0 && chunks != count) || sequence < 1 || sequence > chunks ||
            !bySequence[static_cast<std::size_t>(sequence)].isNull())
            return {};
        count = chunks;
        bySequence[static_cast<std::size_t>(sequence)] = QByteArrayView(s.data).sliced(kIccHeader);
        total += s.data.size() - kIccHeader;
        ++seen;
    }
    if (seen == 0 || seen != count || total < kIccProfileHeader)
        return {};
    return std::vector<QByteArrayView>(bySequence.begin() + 1, bySequence.begin() + 1 + count);
}

// Header bytes 16-19, which may straddle chunks.
TIccColourSpace ColourSpaceOf(const std::vector<QByteArrayView>& pieces)
{
    if (pieces.empty())
        return TIccColourSpace::None;
    char space[4];
    qsizetype at = 0;  // position in the assembled profile
    int got = 0;
    for (const QByteArrayView piece : pieces) {
        for (qsizetype i = 0; i < piece.size() && got < 4; ++i, ++at)
            if (at >= 16)
                space[got++] = piece[i];
        if (got == 4)
            break;
    }
    const QByteArrayView name(space, 4);
    if (name == "RGB ")
        return TIccColourSpace::Rgb;
    if (name == "GRAY")
        return TIccColourSpace::Gray;
    if (name == "CMYK")
        return TIccColourSpace::Cmyk;
    return TIccColourSpace::Other;
}

bool KeepsIcc(TIccColourSpace profile, TSourceColour source)
{
    return profile == TIccColourSpace::Rgb && source == TSourceColour::Rgb;
}

}  // namespace

TJpegMetadata TJpegMetadata::FromJpeg(QByteArrayView file)
{
    TJpegMetadata result;
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(file[i]); };
    if (file.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return result;
    qsizetype i = 2;
    for (;;) {
        // Like libjpeg's next_marker: skip anything up to a 0xFF, then any
        // fill bytes, then the marker code.
        while (i < file.size() && byte(i) != 0xFF)
            ++i;
        while (i < file.size() && byte(i) == 0xFF)
            ++i;
        if (i >= file.size())
            break;
        const int marker = byte(i++);
        if (marker == 0xDA || marker == 0xD9)  // SOS, EOI: the metadata is over
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))  // no length field
            continue;
        if (i + 2 > file.size())
            break;
        const int length = byte(i) << 8 | byte(i + 1);
        if (length < 2 || i + length > file.size())
            break;
        if (IsKept(marker))
            result.Append(marker, file.sliced(i + 2, length - 2).toByteArray());
        i += length;
    }
    return result;
}

void TJpegMetadata::Append(int marker, QByteArray data)
{
    if (!IsKept(marker) || data.size() > MaxPayload)
        return;
    segments_.push_back({marker, std::move(data)});
}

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

QByteArray TJpegMetadata::IccProfile() const
{
    QByteArray profile;
    const std::vector<QByteArrayView> pieces = IccPieces(segments_);
    qsizetype total = 0;
    for (const QByteArrayView piece : pieces)
        total += piece.size();
    profile.reserve(total);
    for (const QByteArrayView piece : pieces)
        profile.append(piece);
    return profile;
}

TIccColourSpace TJpegMetadata::IccColourSpace() const
{
    return ColourSpaceOf(IccPieces(segments_));
}

std::vector<TMarkerSegment> TJpegMetadata::ForOutput(int width, int height, TSourceColour source) const
{
    const TMarkerSegment* exif = First(segments_, TKind::Exif);
    const TMarkerSegment* xmp = First(segments_, TKind::Xmp);
    const bool icc = KeepsIcc(IccColourSpace(), source);

    std::vector<TMarkerSegment> out;
    for (const TMarkerSegment& s : segments_) {
        switch (KindOf(s)) {
        case TKind::Exif:
            if (&s == exif) {
                const QByteArray tiff = TruthfulExif(s, width, height);
                if (!tiff.isEmpty())
                    out.push_back({MarkerApp1, QByteArray(kExifSignature.data(), kExifHeader) + tiff});
            }
            break;
        case TKind::Xmp:
            if (&s == xmp) {
                const QByteArray packet = TruthfulXmp(XmpPacket(s), width, height);
                // A packet that no longer fits one APP1 goes as it was.
                if (packet.isNull() || packet.size() > kMaxXmpPacket)
                    out.push_back(s);  // shared, not copied
                else
                    out.push_back({MarkerApp1, kXmpSignature.toByteArray() + packet});
            }
            break;
        case TKind::Icc:
            if (icc)
                out.push_back(s);
            break;
        case TKind::ExtendedXmp:
        case TKind::Iptc:
        case TKind::Comment:
            out.push_back(s);
            break;
        case TKind::Other:
            break;
        }
    }
    return out;
}

TPngMetadata TJpegMetadata::ForPng(int width, int height, TSourceColour source) const
{
    TPngMetadata png;
    if (KeepsIcc(IccColourSpace(), source))
        png.iccProfile = IccProfile();
    if (const TMarkerSegment* exif = First(segments_, TKind::Exif))
        png.exif = TruthfulExif(*exif, width, height);
    if (const TMarkerSegment* xmp = First(segments_, TKind::Xmp)) {
        png.xmp = TruthfulXmp(XmpPacket(*xmp), width, height);
        if (png.xmp.isNull())
            png.xmp = XmpPacket(*xmp).toByteArray();
        // iTXt text holds no NUL; some writers end the packet with one.
        while (png.xmp.endsWith('\0'))
            png.xmp.chop(1);
    }
    return png;
}

}  // namespace lumivast
