// SPDX-License-Identifier: GPL-3.0-or-later
// Reading location back: in blocks (LocationIn) and in a written file
// (LocationInFile). The file is read twice over, by Exiv2 as another
// program would read it and by our own container readers, so that a
// segment one of them passes over (a second EXIF block, an XMP packet the
// toolkit refuses) is still seen.
#include "platform/metadataedit.h"

#include "platform/metadataedit_parts.h"
#include "platform/pictureformat.h"

#include <QFile>

#include <string>

namespace lumivast {

using namespace metadataedit_detail;

namespace {

void Add(QStringList& found, const QString& where)
{
    if (!found.contains(where))
        found << where;
}

void ExifLocation(const Exiv2::ExifData& exif, QStringList& found)
{
    for (const Exiv2::Exifdatum& d : exif)
        if (IsExifLocation(d)) {
            Add(found, QStringLiteral("EXIF GPS"));
            return;
        }
}

void XmpLocation(const Exiv2::XmpData& xmp, QStringList& found)
{
    for (const Exiv2::Xmpdatum& d : xmp)
        if (IsXmpLocation(d)) {
            std::string tag = d.tagName();
            tag = tag.substr(0, tag.find_first_of("[/"));
            Add(found,
                QStringLiteral("XMP %1:%2").arg(QString::fromStdString(d.groupName()), QString::fromStdString(tag)));
        }
}

void IptcLocation(const Exiv2::IptcData& iptc, QStringList& found)
{
    for (const Exiv2::Iptcdatum& d : iptc)
        if (IsIptcLocation(d))
            Add(found, QStringLiteral("IPTC %1").arg(QString::fromStdString(d.tagName())));
}

void XmpPacketLocation(const QByteArray& packet, QStringList& found)
{
    if (packet.isEmpty())
        return;
    Exiv2::XmpData xmp;
    if (DecodeXmp(packet, xmp))
        XmpLocation(xmp, found);
    else if (MentionsLocation(packet))
        Add(found, QStringLiteral("XMP that cannot be read, naming a location field"));
}

// Exiv2's view of the file, as any reader of it would have it.
void Exiv2Location(const QByteArray& file, QStringList& found)
{
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        if (!image.get())
            return;
        image->readMetadata();
        ExifLocation(image->exifData(), found);
        IptcLocation(image->iptcData(), found);
        XmpPacketLocation(QByteArray::fromStdString(image->xmpPacket()), found);
    } catch (...) {
        // A format Exiv2 does not read: our own readers below still do.
    }
}

// Every EXIF, XMP and Photoshop segment of a JPEG, the later ones too.
void JpegSegmentsLocation(const QByteArray& file, QStringList& found)
{
    const TJpegMetadata metadata = TJpegMetadata::FromJpeg(file);
    QByteArray irb, extended;
    for (const TMarkerSegment& s : metadata.Segments()) {
        const QByteArrayView data(s.data);
        if (s.marker == TJpegMetadata::MarkerApp1 && data.startsWith(QByteArrayView("Exif\0", 5))) {
            TMetadataBlocks blocks;
            blocks.exif = s.data.mid(6);
            for (const QString& where : LocationIn(blocks))
                Add(found, where);
        } else if (s.marker == TJpegMetadata::MarkerApp1 &&
                   data.startsWith(QByteArrayView("http://ns.adobe.com/xap/1.0/\0", 29))) {
            XmpPacketLocation(s.data.mid(29), found);
        } else if (s.marker == TJpegMetadata::MarkerApp1 &&
                   data.startsWith(QByteArrayView("http://ns.adobe.com/xmp/extension/\0", 35))) {
            extended += data.sliced(35);
        } else if (s.marker == TJpegMetadata::MarkerApp13 && data.startsWith(kPhotoshopSignature)) {
            irb += data.sliced(kPhotoshopSignature.size());
        }
    }
    if (!irb.isEmpty()) {
        TMetadataBlocks blocks;
        blocks.iptc = IptcOfIrb(irb);
        for (const QString& where : LocationIn(blocks))
            Add(found, where);
        // Its other resources as text (an XMP copy, 0x0424); the IPTC's
        // values are the photographer's words and may name anything.
        QByteArray rest = irb;
        if (!blocks.iptc.isEmpty())
            rest.replace(blocks.iptc, QByteArray());
        if (MentionsLocation(rest))
            Add(found, QStringLiteral("Photoshop resources naming a location field"));
    }
    if (MentionsLocation(extended))
        Add(found, QStringLiteral("extended XMP naming a location field"));
}

}  // namespace

QStringList LocationIn(const TMetadataBlocks& blocks)
{
    EnsureExiv2Ready();
    QStringList found;
    if (!blocks.exif.isEmpty()) {
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(blocks.exif.constData()),
                                      std::uint32_t(blocks.exif.size()));
            ExifLocation(exif, found);
        } catch (...) {
            Add(found, QStringLiteral("EXIF that cannot be read"));
        }
    }
    XmpPacketLocation(blocks.xmp, found);
    if (!blocks.iptc.isEmpty()) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(blocks.iptc.constData()),
                                      std::uint32_t(blocks.iptc.size())) == 0)
            IptcLocation(iptc, found);
        else
            Add(found, QStringLiteral("IPTC that cannot be read"));
    }
    return found;
}

QStringList LocationInFile(const QString& path)
{
    EnsureExiv2Ready();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable file")};
    const QByteArray bytes = file.readAll();
    QStringList found;
    Exiv2Location(bytes, found);
    const std::optional<TPictureFormat> format = SniffPictureFormat(bytes);
    if (format == TPictureFormat::Jpeg) {
        JpegSegmentsLocation(bytes, found);
    } else if (format) {
        const TPictureHeaderResult header = ReadPictureHeader(*format, bytes);
        if (!header.error) {
            TMetadataBlocks blocks;
            blocks.exif = header.header.exif;
            blocks.xmp = header.header.xmp;
            for (const QString& where : LocationIn(blocks))
                Add(found, where);
        }
    }
    return found;
}

}  // namespace lumivast
