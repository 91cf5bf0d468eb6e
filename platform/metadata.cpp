// SPDX-License-Identifier: GPL-3.0-or-later
// TJpegMetadata: the marker walk over the JPEG (FromJpeg), the kinds of APP
// segment, the ICC chunks, and which segments ForOutput and ForPng write
// again. How a segment's contents are rewritten lives beside it, one concern
// a file: the EXIF block in metadata_exif.cpp (Orientation is there too, as
// it reads that block), the XMP packet in metadata_xmp.cpp. This file needs
// neither Exiv2 nor the XMP scanner; metadata_parts.h is what they share.
#include "platform/metadata.h"

#include "platform/metadata_parts.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumivast::metadata_detail {

namespace {

// The signatures that open the segments we carry over (EXIF's, which the
// EXIF code needs too, is in metadata_parts.h).
constexpr QByteArrayView kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr QByteArrayView kExtendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr QByteArrayView kIccSignature("ICC_PROFILE\0", 12);
// Signature, sequence number (1-based), chunk count.
constexpr qsizetype kIccHeader = 14;
// The fixed header every ICC profile starts with.
constexpr qsizetype kIccProfileHeader = 128;

// The main XMP packet must fit one APP1 after its signature.
constexpr qsizetype kMaxXmpPacket = TJpegMetadata::MaxPayload - kXmpSignature.size();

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

// Whether bytes are well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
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

const TMarkerSegment* First(const std::vector<TMarkerSegment>& segments, TKind kind)
{
    for (const TMarkerSegment& s : segments)
        if (KindOf(s) == kind)
            return &s;
    return nullptr;
}

}  // namespace lumivast::metadata_detail

namespace lumivast {

// The members below call the helpers above unqualified, as they did when
// all of them shared one file.
using namespace metadata_detail;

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

namespace {

// A profile cut into APP2 "ICC_PROFILE\0" payloads: at most 255 chunks of
// what one APP2 holds after its 14-byte header; none for a profile too short
// to be one or too long for 255 chunks.
std::vector<QByteArray> IccChunks(const QByteArray& icc)
{
    std::vector<QByteArray> result;
    constexpr qsizetype piece = TJpegMetadata::MaxPayload - kIccHeader;
    const qsizetype chunks = (icc.size() + piece - 1) / piece;
    if (icc.size() < kIccProfileHeader || chunks > 255)
        return result;
    for (qsizetype i = 0; i < chunks; ++i) {
        QByteArray chunk = kIccSignature.toByteArray();
        chunk.append(static_cast<char>(i + 1)).append(static_cast<char>(chunks));
        chunk.append(icc.mid(i * piece, piece));
        result.push_back(std::move(chunk));
    }
    return result;
}

}  // namespace

TJpegMetadata TJpegMetadata::FromBlocks(const QByteArray& exif, const QByteArray& xmp, const QByteArray& icc)
{
    TJpegMetadata result;
    if (!exif.isEmpty())
        result.Append(MarkerApp1, QByteArray(kExifSignature.data(), kExifHeader) + exif);
    if (!xmp.isEmpty())
        result.Append(MarkerApp1, kXmpSignature.toByteArray() + xmp);
    for (QByteArray& chunk : IccChunks(icc))
        result.Append(MarkerApp2, std::move(chunk));
    return result;
}

void TJpegMetadata::ReplaceIccProfile(const QByteArray& profile)
{
    std::vector<TMarkerSegment> kept;
    kept.reserve(segments_.size());
    std::size_t at = segments_.size();
    for (TMarkerSegment& s : segments_) {
        if (KindOf(s) == TKind::Icc) {
            at = std::min(at, kept.size());
            continue;
        }
        kept.push_back(std::move(s));
    }
    at = std::min(at, kept.size());
    std::vector<TMarkerSegment> chunks;
    for (QByteArray& chunk : IccChunks(profile))
        chunks.push_back({MarkerApp2, std::move(chunk)});
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(chunks.begin()),
                std::make_move_iterator(chunks.end()));
    segments_ = std::move(kept);
}

void TJpegMetadata::Append(int marker, QByteArray data)
{
    if (!IsKept(marker) || data.size() > MaxPayload)
        return;
    segments_.push_back({marker, std::move(data)});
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
        // iTXt text is UTF-8 by definition; a packet in another encoding
        // (or damaged) would make the PNG a lie, so it stays out.
        if (!IsUtf8(png.xmp))
            png.xmp.clear();
    }
    return png;
}

}  // namespace lumivast