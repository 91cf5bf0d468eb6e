// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets, made here from our own
// fixtures: make_seeds <folder> fills <folder>/fuzz_jpeg,
// <folder>/fuzz_settings and <folder>/fuzz_metadata. Small pictures of every
// coding variant lumivast reads, each behind a few option prefixes
// (fuzzsupport.h), settings records from the defaults to the odd ones, and
// a camera's metadata (EXIF, XMP, ICC, IPTC made with Exiv2 and Qt) in each
// of fuzz_metadata's body forms.
#include "fuzzsupport.h"

#include "app/settings.h"
#include "formatfixtures.h"
#include "jpegfixtures.h"
#include "photofixtures.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdio>

#include <exiv2/exiv2.hpp>

using namespace lumivast;
using jpegfixtures::Cmyk;
using jpegfixtures::Options;
using jpegfixtures::Space;

namespace {

// Returns true only when the file opens, is truncated and takes every byte; a short write counts
// as a failure, and main then stops with exit code 1.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An application segment (APPn) right after the start marker.
QByteArray WithSegment(const QByteArray& jpeg, int marker, const QByteArray& payload)
{
    // The length field counts its own two bytes, big-endian: the 2006-byte Exif payload below
    // gives 2008, written as 0x07 0xD8. The segment is spliced in after the first two bytes, the
    // start marker.
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    const int length = static_cast<int>(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QList<QByteArray> Pictures()
{
    // Starts from Options' defaults and applies one change, so each encoding below differs from
    // the plain one only in the fields its lambda sets.
    const auto with = [](auto change) {
        Options o;
        change(o);
        return o;
    };
    const lumivast::TBitmap pattern = jpegfixtures::Pattern(32, 24);
    QList<QByteArray> pictures;
    pictures << jpegfixtures::Encode(pattern);
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaH = o.lumaV = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaV = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.lumaH = 1; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.progressive = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.restartInterval = 2; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.arithmetic = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.arithmetic = o.progressive = true; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.space = Space::Gray; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) {
                                         o.space = Space::Gray;
                                         o.progressive = true;
                                     }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.space = Space::RGB; }));
    pictures << jpegfixtures::Encode(pattern, with([](Options& o) { o.quality = 5; }));
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::Plain);
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::Adobe);
    pictures << jpegfixtures::EncodeCmykFill(16, 16, 10, 200, 30, 40, Cmyk::AdobeYcck);
    // Sizes from 1 x 1 to strongly non-square ones, all with default options.
    for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {17, 9}, {3, 40}, {64, 48}, {200, 2}})
        pictures << jpegfixtures::Encode(jpegfixtures::Pattern(w, h));

    // The last six pictures are variants of this default encoding: large APP1 and APP2 segments,
    // trailing bytes, a missing end marker, a cut scan and a changed header size. With them there
    // are 27 pictures.
    const QByteArray plain = pictures.first();
    pictures << WithSegment(plain, 0xE1, QByteArray("Exif\0\0", 6) + QByteArray(2000, 'e'));
    pictures << WithSegment(plain, 0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(1000, 'i'));
    pictures << plain + QByteArray("trailing bytes after the end");
    pictures << plain.left(plain.size() - 2);             // no end marker
    pictures << plain.left(plain.size() * 2 / 3);         // cut off in the scan
    pictures << jpegfixtures::WithSize(plain, 640, 480);  // a header bigger than its scan
    return pictures;
}

// Option prefixes that between them reach every command and option.
QList<QByteArray> Prefixes()
{
    // Each prefix is OptionBytes long. Byte 7 gives the quality as value % 100 + 1: 0x0A in the
    // fourth prefix gives 11, and 0x59 in the first gives 90. Bytes 1 and 2 give the size: 0x00
    // 0x96 is 150.
    return {
        QByteArray("\x00\x00\x00\x00\x00\x00\x00\x59\x00\x00", 10),  // load and decode only
        QByteArray("\x88\x00\x50\x3D\x09\xF3\x0B\x31\x02\x01", 10),  // Max 80, strip, simple, caption, stars, turn
        QByteArray("\x61\x00\x64\x7E\x12\x10\x1D\x4A\x03\x02", 10),  // Half, Width 100, ragged, PNG, both turns
        QByteArray("\xCE\x00\x96\x00\x1B\xE0\x05\x0A\x04\x03", 10),  // Percent 150, strip, quality 11
        QByteArray("\x14\x00\x63\x2B\x2C\x30\x14\x63\x05\x04", 10),  // Height 99, ragged, right caption
    };
}

// Same layout as WithSegment's segment, returned alone so MetadataSeeds can chain several before
// splicing them into a file.
QByteArray Segment(int marker, const QByteArray& payload)
{
    const int length = static_cast<int>(payload.size()) + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

// The byte order follows the orientation's parity: odd values encode little-endian and even ones
// big-endian, so 3 is little-endian and 6 and 8 are big-endian. With thumbnail set, an 8 x 8
// quality-20 JPEG is embedded as the Exif thumbnail.
QByteArray ExifTiff(std::uint16_t orientation, bool thumbnail)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Orientation"] = orientation;
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2026:05:04 10:11:12");
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(4000);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(3000);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("59/1 54/1 3012/100");
    if (thumbnail) {
        const QByteArray small = jpegfixtures::Encode(jpegfixtures::Pattern(8, 8), {.quality = 20});
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(small.constData()),
                                                static_cast<long>(small.size()));
    }
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, orientation % 2 ? Exiv2::littleEndian : Exiv2::bigEndian, exif);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
}

// Serialized by Exiv2 in compact form with no padding, unlike the hand-written packet below.
QByteArray XmpPacket()
{
    Exiv2::XmpData xmp;
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "4000";
    xmp["Xmp.tiff.ImageLength"] = "3000";
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0);
    return QByteArray::fromStdString(packet);
}

// A packet as old exporters wrote it: every IFD's tags in one description,
// so properties repeat (Exiv2 refuses it), elements and attributes, a
// comment, a nested description and padding.
QByteArray HandWrittenXmpPacket()
{
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           " <rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'\n"
           "   xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:ImageWidth='4000' tiff:ImageLength=\"3000\">\n"
           "  <!-- <tiff:Orientation>6</tiff:Orientation> -->\n"
           "  <tiff:Orientation>6</tiff:Orientation>\n  <tiff:Orientation>6</tiff:Orientation>\n"
           "  <exif:PixelXDimension>4000</exif:PixelXDimension>\n"
           "  <exif:PixelYDimension>3000</exif:PixelYDimension>\n"
           "  <xmpMM:Pantry xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'><rdf:Bag><rdf:li>\n"
           "   <rdf:Description tiff:ImageWidth='10'/></rdf:li></rdf:Bag></xmpMM:Pantry>\n"
           " </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" +
           QByteArray(200, ' ') + "\n<?xpacket end='w'?>";
}

// fuzz_metadata's seeds: option bytes, then a body (fuzzsupport.h).
QList<QByteArray> MetadataSeeds()
{
    // The byte counts are explicit because both heads contain zero bytes: the 28-character
    // namespace plus its zero makes 29, and "Exif" plus two zeros makes 6.
    const QByteArray exifHead("Exif\0\0", 6), xmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray tiff = ExifTiff(6, true), xmp = XmpPacket();
    QList<QByteArray> iccChunks;
    // Rounding the step up makes three chunks cover the whole profile: a 100-byte profile gives
    // step 34 and chunks of 34, 34 and 32. Each chunk carries its sequence number 1 to 3 and the
    // count 3.
    const qsizetype step = (profile.size() + 2) / 3;
    for (int i = 0; i < 3; ++i)
        iccChunks << QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(3) + profile.mid(i * step, step);

    QByteArray segments = Segment(0xE1, exifHead + tiff) + Segment(0xE1, xmpHead + xmp);
    for (const QByteArray& chunk : iccChunks)
        segments += Segment(0xE2, chunk);
    // The explicit length of 32 is the 14 bytes of the first literal, with its zero, plus the 18
    // of the second, so the embedded zeros do not cut the payload short.
    segments += Segment(0xED, QByteArray("Photoshop 3.0\0"
                                         "8BIM\x04\x04\0\0\0\0\0\x06\x1C\x02\x78\0\x01x",
                                         32));
    // A COM segment; the photo then carries APP1 twice, APP2 three times, APP13 and COM ahead of
    // the encoded scan.
    segments += Segment(0xFE, "a comment");
    const QByteArray plain = jpegfixtures::Encode(jpegfixtures::Pattern(16, 16));
    const QByteArray photo = plain.left(2) + segments + plain.mid(2);

    // The list form: kind, length, payload.
    const auto listed = [](int kind, const QByteArray& payload) {
        const int length = static_cast<int>(payload.size());
        return QByteArray(1, char(kind)) + char(length >> 8) + char(length & 0xFF) + payload;
    };
    QByteArray list = listed(1, exifHead + ExifTiff(3, false)) + listed(1, xmpHead + xmp);
    // The ICC chunks go out in the order 2, 1, 3, so they do not arrive in sequence-number order.
    for (const QByteArray& chunk : {iccChunks[1], iccChunks[0], iccChunks[2]})
        list += listed(2, chunk);
    list += listed(0x10, "comment");

    // Bytes 1 to 4 are width - 1 and height - 1: 0x0027 and 0x001D make rgbSmall 40 x 30, greyWide
    // is 0x07FF + 1 = 2048 wide and 1 high, and cmykTall is 1 wide and 0x1000 + 1 = 4097 high.
    const QByteArray rgbSmall("\x00\x00\x27\x00\x1D", 5), greyWide("\x05\x07\xFF\x00\x00", 5),
        cmykTall("\x09\x00\x00\x10\x00", 5);
    return {
        rgbSmall + photo,
        greyWide + photo,
        cmykTall + photo,
        QByteArray("\x01\x01\x00\x00\x63", 5) + list,
        QByteArray("\x02\x00\x63\x00\x63", 5) + tiff,
        QByteArray("\x06\x00\x10\x00\x20", 5) + ExifTiff(8, false),
        QByteArray("\x03\x00\x10\x00\x20", 5) + xmp,
        QByteArray("\x03\x01\x00\x00\x02", 5) + HandWrittenXmpPacket(),
    };
}

// Seven records in all. The second keeps the defaults only for the fields not set below; Border at
// -9, for example, lies under the -1 floor fuzz_settings checks after ClampForControls.
QList<QByteArray> SettingsRecords()
{
    QList<QByteArray> records;
    const auto bytes = [](const TSettingsRecord& r) {
        const TSettingsBytes b = EncodeSettings(r);
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    };
    TSettingsRecord r = DefaultSettings();
    records << bytes(r);
    r.Size = 5000;
    r.BorderWidth = -3;
    r.Quality = 0;
    r.Fit = 7;
    r.Border = -9;
    r.CaptionPosition = 3;
    r.NameMode = -1;
    r.FrameColor = clWindowText;
    records << bytes(r);
    r = DefaultSettings();
    // The font fields are written straight into the stored LOGFONTA bytes, the form
    // FontFromLogFont reads and ToLogFont must give back.
    WriteInt32(r.Font.data() + logfont::Height, 40);  // a cell height
    WriteInt32(r.Font.data() + logfont::Weight, 900);
    r.Font[logfont::Italic] = 1;
    r.Font[logfont::Underline] = 1;
    r.Font[logfont::PitchAndFamily] = 1;
    records << bytes(r);
    // With no zero byte in the face name, fuzz_settings expects FontFromLogFont to make no font
    // for this record.
    r = DefaultSettings();
    std::fill(r.Font.begin() + logfont::FaceName, r.Font.end(), 'A');  // face without its zero byte
    records << bytes(r);
    // An empty file, a 30-byte file shorter than a record, which the reader pads with zeros, and a
    // full default record followed by 50 bytes past its end.
    records << QByteArray() << QByteArray(30, '\x01') << bytes(DefaultSettings()) + QByteArray(50, '\xFF');
    return records;
}

// The other formats' seeds: each decoder's kinds of file, small, with
// metadata and an orientation where the format has them.
QList<QByteArray> OtherFormatSeeds(const char* format)
{
    using namespace formatfixtures;
    // Names other than heif, webp and tiff fall through to the PNG seeds; main passes only those
    // three and png, and each gets four seeds.
    const TSamples rgb = Gradient(12, 9, 3, 8), rgba = Gradient(12, 9, 4, 8);
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Orientation"] = uint16_t(6);
    // The orientation 6 is given both as a field and inside the Exif block, which carries the same
    // value.
    const TMetadata tagged{.orientation = 6,
                           .exif = photofixtures::ExifTiff(exif),
                           .xmp = "<x:xmpmeta/>",
                           .icc = photofixtures::SrgbProfile()};
    const QByteArray name(format);
    QList<QByteArray> seeds;
    if (name == "heif") {
        seeds << Heif(rgb) << Heif(rgba, {.lossless = false}) << Heif(rgb, tagged);
        // A copy of tagged with avif set, so the fourth HEIF seed differs from the third only
        // there.
        TMetadata av1 = tagged;
        av1.avif = true;
        seeds << Heif(rgb, av1);
    } else if (name == "webp") {
        seeds << Webp(rgb) << Webp(rgba) << Webp(rgb, {.lossless = false}) << Webp(rgb, tagged);
    } else if (name == "tiff") {
        seeds << Tiff(rgb) << Tiff(rgba, tagged) << Tiff(Gradient(12, 9, 1, 16))
              << Tiff(Gradient(12, 9, 4, 8), {}, true);
    } else {
        seeds << Png(rgb) << Png(rgba) << Png(Gradient(12, 9, 1, 16)) << Png(Gradient(12, 9, 4, 16));
    }
    return seeds;
}

}  // namespace

// Exits with 2 on wrong usage, with 1 on any folder, encoding or write failure, and with 0 after
// printing the count.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    fuzzsupport::StartGuiApplication("make_seeds");
    const QString top = QString::fromLocal8Bit(argv[1]);
    const QString jpegFolder = top + "/fuzz_jpeg/", settingsFolder = top + "/fuzz_settings/",
                  metadataFolder = top + "/fuzz_metadata/";
    if (!QDir().mkpath(jpegFolder) || !QDir().mkpath(settingsFolder) || !QDir().mkpath(metadataFolder))
        return 1;
    // Called once, before MetadataSeeds serializes XMP with Exiv2.
    Exiv2::XmpParser::initialize();

    const QList<QByteArray> pictures = Pictures();
    const QList<QByteArray> prefixes = Prefixes();
    int written = 0;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (pictures[i].isEmpty())
            return 1;  // jpegfixtures has said why
        // Each picture behind two of the prefixes, in turn.
        for (qsizetype k = 0; k < 2; ++k) {
            // Picture i goes behind prefixes i % 5 and (i + 2) % 5, as seed-i-0 and seed-i-1:
            // picture 4 gets prefixes 4 and 1. The 27 pictures give 54 files.
            const QByteArray& prefix = prefixes[(i + k * 2) % prefixes.size()];
            if (!Write(jpegFolder + QStringLiteral("seed-%1-%2").arg(i).arg(k), prefix + pictures[i]))
                return 1;
            ++written;
        }
    }
    const QList<QByteArray> records = SettingsRecords();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!Write(settingsFolder + QStringLiteral("seed-%1").arg(i), records[i]))
            return 1;
        ++written;
    }
    const QList<QByteArray> metadata = MetadataSeeds();
    for (qsizetype i = 0; i < metadata.size(); ++i) {
        if (!Write(metadataFolder + QStringLiteral("seed-%1").arg(i), metadata[i]))
            return 1;
        ++written;
    }
    for (const char* format : {"heif", "webp", "tiff", "png"}) {
        // The folder is created only after that format's seeds are built; an empty seed also ends
        // the run with 1.
        const QString folder = top + QStringLiteral("/fuzz_%1/").arg(QLatin1String(format));
        const QList<QByteArray> seeds = OtherFormatSeeds(format);
        if (!QDir().mkpath(folder))
            return 1;
        for (qsizetype i = 0; i < seeds.size(); ++i) {
            if (seeds[i].isEmpty() || !Write(folder + QStringLiteral("seed-%1").arg(i), seeds[i]))
                return 1;
            ++written;
        }
    }
    // When every step succeeds this prints 85: 54 JPEG, 7 settings, 8 metadata and 16 seeds for
    // the other formats.
    std::printf("%d seeds in %s\n", written, argv[1]);
    return 0;
}
