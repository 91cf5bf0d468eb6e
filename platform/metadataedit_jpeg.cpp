// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata rules inside a JPEG: the blocks taken out of their APP
// segments, edited by EditMetadataBlocks and put back
// (EditJpegSegments), for the segments an encoder writes and for a whole
// file whose scans are kept as they are (EditJpegFile). The Photoshop IRB
// around the IPTC is read and rebuilt by Exiv2.
#include "platform/metadataedit.h"

#include "platform/jpegcodec.h"
#include "platform/metadataedit_parts.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace lumivast {

using namespace metadataedit_detail;

namespace {

constexpr QByteArrayView kExifSignature("Exif\0\0", 6);
constexpr QByteArrayView kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr QByteArrayView kExtendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr QByteArrayView kMpfSignature("MPF\0", 4);

enum class TSegmentKind { Exif, Xmp, ExtendedXmp, Photoshop, OtherApp13, Comment, Jfif, Adobe, Mpf, Icc, Other };

TSegmentKind KindOf(const TMarkerSegment& s)
{
    const QByteArrayView data(s.data);
    switch (s.marker) {
    case TJpegMetadata::MarkerApp0:
        return data.startsWith(QByteArrayView("JFIF\0", 5)) ? TSegmentKind::Jfif : TSegmentKind::Other;
    case TJpegMetadata::MarkerApp1:
        if (data.startsWith(kExifSignature.first(5)))
            return TSegmentKind::Exif;
        if (data.startsWith(kXmpSignature))
            return TSegmentKind::Xmp;
        if (data.startsWith(kExtendedXmpSignature))
            return TSegmentKind::ExtendedXmp;
        return TSegmentKind::Other;
    case TJpegMetadata::MarkerApp2:
        if (data.startsWith(QByteArrayView("ICC_PROFILE\0", 12)))
            return TSegmentKind::Icc;
        return data.startsWith(kMpfSignature) ? TSegmentKind::Mpf : TSegmentKind::Other;
    case TJpegMetadata::MarkerApp13:
        return data.startsWith(kPhotoshopSignature) ? TSegmentKind::Photoshop : TSegmentKind::OtherApp13;
    case 0xEE:
        return data.startsWith("Adobe") ? TSegmentKind::Adobe : TSegmentKind::Other;
    case TJpegMetadata::MarkerCom:
        return TSegmentKind::Comment;
    default:
        return TSegmentKind::Other;
    }
}

// The IRB cut into APP13 segments, each with the signature in front.
std::vector<TMarkerSegment> PhotoshopSegments(const QByteArray& irb)
{
    std::vector<TMarkerSegment> out;
    const qsizetype piece = TJpegMetadata::MaxPayload - kPhotoshopSignature.size();
    for (qsizetype at = 0; at < irb.size(); at += piece)
        out.push_back({TJpegMetadata::MarkerApp13, kPhotoshopSignature.toByteArray() + irb.mid(at, piece)});
    return out;
}

// The Photoshop IRB with its IPTC replaced by iim (none: removed); Minimal
// keeps nothing else of it.
QByteArray IrbWithIptc(const QByteArray& irb, const QByteArray& iim, bool alone)
{
    try {
        Exiv2::IptcData iptc;
        if (!iim.isEmpty() && Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(iim.constData()),
                                                        std::uint32_t(iim.size())) != 0)
            return {};
        const Exiv2::DataBuf out =
            alone ? Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc)
                  : Exiv2::Photoshop::setIptcIrb(reinterpret_cast<const Exiv2::byte*>(irb.constData()),
                                                 long(irb.size()), iptc);
        return QByteArray(reinterpret_cast<const char*>(out.pData_), static_cast<qsizetype>(out.size_));
    } catch (...) {
        return {};
    }
}

bool SameSegments(const std::vector<TMarkerSegment>& a, const std::vector<TMarkerSegment>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TMarkerSegment& x, const TMarkerSegment& y) {
        return x.marker == y.marker && x.data == y.data;
    });
}

void PutSegment(QByteArray& out, int marker, QByteArrayView data)
{
    const qsizetype length = data.size() + 2;
    out.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    out.append(data);
}

}  // namespace

std::vector<TMarkerSegment> EditJpegSegments(const std::vector<TMarkerSegment>& segments, const TMetadataEdit& edit)
{
    if (!edit.Changes())
        return segments;
    EnsureExiv2Ready();
    const bool keepAll = edit.Rule == TMetadataRule::KeepAll;
    const bool minimal = edit.Rule == TMetadataRule::Minimal;

    const TMarkerSegment* exif = nullptr;
    const TMarkerSegment* xmp = nullptr;
    QByteArray irb;  // every Photoshop APP13 in order, as readers join them
    bool hasIrb = false;
    QByteArray extended;
    for (const TMarkerSegment& s : segments) {
        switch (KindOf(s)) {
        case TSegmentKind::Exif:
            if (!exif && s.data.size() >= kExifSignature.size())
                exif = &s;
            break;
        case TSegmentKind::Xmp:
            if (!xmp)
                xmp = &s;
            break;
        case TSegmentKind::Photoshop:
            irb += QByteArrayView(s.data).sliced(kPhotoshopSignature.size());
            hasIrb = true;
            break;
        case TSegmentKind::ExtendedXmp:
            extended += QByteArrayView(s.data).sliced(kExtendedXmpSignature.size());
            break;
        default:
            break;
        }
    }
    TMetadataBlocks blocks;
    if (exif)
        blocks.exif = exif->data.sliced(kExifSignature.size());
    if (xmp)
        blocks.xmp = xmp->data.sliced(kXmpSignature.size());
    if (hasIrb)
        blocks.iptc = IptcOfIrb(irb);
    const TMetadataBlocks edited = EditMetadataBlocks(blocks, edit);

    std::optional<TMarkerSegment> newExif, newXmp;
    if (!edited.exif.isEmpty() && edited.exif != blocks.exif)
        newExif = TMarkerSegment{TJpegMetadata::MarkerApp1, kExifSignature.toByteArray() + edited.exif};
    if (!edited.xmp.isEmpty() && edited.xmp != blocks.xmp) {
        // A packet that no longer fits one segment: the old one where it may
        // stay, else none.
        if (kXmpSignature.size() + edited.xmp.size() <= TJpegMetadata::MaxPayload)
            newXmp = TMarkerSegment{TJpegMetadata::MarkerApp1, kXmpSignature.toByteArray() + edited.xmp};
        else if (keepAll && xmp)
            newXmp = *xmp;
    }
    // The IRB is made again when its IPTC changes, and with nothing but the
    // IPTC under Minimal or when its other resources (an XMP copy, 0x0424)
    // name a location field.
    bool irbAlone = minimal || !hasIrb;
    if (hasIrb && edit.Rule == TMetadataRule::NoLocation && MentionsLocation(IrbWithIptc(irb, {}, false)))
        irbAlone = true;
    const bool irbChanged = edited.iptc != blocks.iptc || (hasIrb && irbAlone);
    std::vector<TMarkerSegment> newIrb;
    if (irbChanged && (!edited.iptc.isEmpty() || hasIrb))
        newIrb = PhotoshopSegments(IrbWithIptc(irb, edited.iptc, irbAlone));
    const bool extendedGoes = minimal || (edit.Rule == TMetadataRule::NoLocation && MentionsLocation(extended));

    std::vector<TMarkerSegment> out;
    out.reserve(segments.size() + 3);
    bool leading = true;  // still among the APP0 segments that open the file
    bool irbPlaced = false;
    const auto placeNew = [&] {
        // Blocks that were not there before go right after the APP0s.
        if (!exif && newExif)
            out.push_back(*newExif);
        if (!xmp && newXmp)
            out.push_back(*newXmp);
        if (!hasIrb && !newIrb.empty()) {
            out.insert(out.end(), newIrb.begin(), newIrb.end());
            irbPlaced = true;
        }
    };
    for (const TMarkerSegment& s : segments) {
        if (leading && s.marker != TJpegMetadata::MarkerApp0) {
            leading = false;
            placeNew();
        }
        switch (KindOf(s)) {
        case TSegmentKind::Exif:
            if (&s == exif) {
                if (edited.exif == blocks.exif)
                    out.push_back(s);
                else if (newExif)
                    out.push_back(*newExif);
            } else if (keepAll) {
                out.push_back(s);
            }
            break;
        case TSegmentKind::Xmp:
            if (&s == xmp) {
                if (edited.xmp == blocks.xmp)
                    out.push_back(s);
                else if (newXmp)
                    out.push_back(*newXmp);
            } else if (keepAll) {
                out.push_back(s);
            }
            break;
        case TSegmentKind::ExtendedXmp:
            if (!extendedGoes)
                out.push_back(s);
            break;
        case TSegmentKind::Photoshop:
            if (!irbChanged)
                out.push_back(s);
            else if (!irbPlaced) {
                out.insert(out.end(), newIrb.begin(), newIrb.end());
                irbPlaced = true;
            }
            break;
        case TSegmentKind::OtherApp13:
            // Not Photoshop's: nothing we can read, so nothing we may pass on
            // where location is to go.
            if (keepAll)
                out.push_back(s);
            break;
        case TSegmentKind::Comment:
        case TSegmentKind::Mpf:
        case TSegmentKind::Other:
            if (!minimal)
                out.push_back(s);
            break;
        case TSegmentKind::Jfif:
        case TSegmentKind::Adobe:
        case TSegmentKind::Icc:
            // What the decoder needs, and the colour profile.
            out.push_back(s);
            break;
        }
    }
    if (leading)
        placeNew();
    return out;
}

QByteArray EditJpegFile(const QByteArray& jpeg, const TMetadataEdit& edit)
{
    if (!edit.Changes())
        return jpeg;
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return jpeg;
    // The segments before the first scan: APPn and COM to edit, the others
    // (tables, frame) kept in their order.
    std::vector<TMarkerSegment> segments;
    std::vector<qsizetype> segmentOffsets;
    QByteArray tables;
    qsizetype scan = -1;
    for (qsizetype i = 2; i + 4 <= jpeg.size();) {
        if (byte(i) != 0xFF)
            return jpeg;  // not a marker where one must be: left as it is
        const int marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA) {
            scan = i;
            break;
        }
        const qsizetype length = byte(i + 2) << 8 | byte(i + 3);
        if (length < 2 || i + 2 + length > jpeg.size())
            return jpeg;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            segments.push_back({marker, jpeg.mid(i + 4, length - 2)});
            segmentOffsets.push_back(i);
        } else {
            tables += QByteArrayView(jpeg).sliced(i, 2 + length);
        }
        i += 2 + length;
    }
    if (scan < 0)
        return jpeg;
    TJpegLayout layout;
    WalkJpegLayout(jpeg, layout);
    const qsizetype end = layout.end > scan ? layout.end : jpeg.size();
    const bool hasTail = end < jpeg.size();

    const std::vector<TMarkerSegment> edited = EditJpegSegments(segments, edit);
    if (SameSegments(edited, segments) && (edit.Rule == TMetadataRule::KeepAll || !hasTail))
        return jpeg;

    // The MPF segment points at the images after the end marker by their
    // distance from itself.
    const auto build = [&](bool keepMpf, qsizetype* mpfAt) {
        QByteArray out;
        out.reserve(jpeg.size());
        out.append(jpeg.first(2));
        for (const TMarkerSegment& s : edited) {
            const bool mpf = s.marker == TJpegMetadata::MarkerApp2 && s.data.startsWith(kMpfSignature);
            if (mpf && !keepMpf)
                continue;
            if (mpf && mpfAt && *mpfAt < 0)
                *mpfAt = out.size();
            PutSegment(out, s.marker, s.data);
        }
        out.append(tables);
        out.append(QByteArrayView(jpeg).sliced(scan, end - scan));
        return out;
    };
    if (edit.Rule != TMetadataRule::KeepAll || !hasTail)
        return build(edit.Rule == TMetadataRule::KeepAll, nullptr);
    qsizetype newMpf = -1;
    QByteArray out = build(true, &newMpf);
    qsizetype oldMpf = -1;
    for (std::size_t k = 0; k < segments.size() && oldMpf < 0; ++k)
        if (segments[k].marker == TJpegMetadata::MarkerApp2 && segments[k].data.startsWith(kMpfSignature))
            oldMpf = segmentOffsets[k];
    if (newMpf >= 0 && oldMpf >= 0 && end - oldMpf == out.size() - newMpf)
        return out.append(QByteArrayView(jpeg).sliced(end));
    return build(false, nullptr);
}

}  // namespace lumivast
