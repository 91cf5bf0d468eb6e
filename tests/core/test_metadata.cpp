// SPDX-License-Identifier: GPL-3.0-or-later
// TJpegMetadata: reading a photo's marker segments, its orientation and
// ICC profile, and the metadata that goes into the files made from it.
// Every fixture is made here: pictures with libjpeg, EXIF, XMP and IPTC
// with Exiv2, the ICC profile by Qt.
#include "platform/bitmap.h"
#include "platform/jpegcodec.h"
#include "platform/metadata.h"
#include "platform/orientation.h"
#include "platform/pngimage.h"

#include "jpegfixtures.h"
#include "photofixtures.h"

#include <QColorSpace>
#include <QImage>
#include <QtTest>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <memory>

using namespace lumivast;

Q_DECLARE_METATYPE(lumivast::TSourceColour)
Q_DECLARE_METATYPE(lumivast::TIccColourSpace)

namespace {

using namespace photofixtures;

// A profile of `size` bytes declaring `space` (header bytes 16-19); only
// the header matters to the code under test.
QByteArray FakeProfile(int size, const char* space)
{
    QByteArray profile(size, '\x5A');
    profile[0] = char(size >> 24), profile[1] = char(size >> 16), profile[2] = char(size >> 8), profile[3] = char(size);
    profile.replace(16, 4, space, 4);
    return profile;
}

TJpegMetadata FromSegments(const std::vector<TMarkerSegment>& segments)
{
    TJpegMetadata metadata;
    for (const TMarkerSegment& s : segments)
        metadata.Append(s.marker, s.data);
    return metadata;
}

std::vector<int> Markers(const std::vector<TMarkerSegment>& segments)
{
    std::vector<int> markers;
    for (const TMarkerSegment& s : segments)
        markers.push_back(s.marker);
    return markers;
}

// A little-endian TIFF block laid out by hand, for the shapes Exiv2 never
// writes (a tag twice, odd types, values between IFD1 and its thumbnail).
// Tables and values are appended in the order the test asks for them.
struct TTiffWriter {
    struct TEntry {
        std::uint16_t tag, type;
        std::uint32_t count;
        QByteArray value;  // the value's bytes; more than 4 go out of line
    };
    QByteArray b = QByteArray("II*\0\x08\0\0\0", 8);
    // Where the value or offset field of each entry of the last tables is.
    std::vector<std::pair<qsizetype, QByteArray>> pending;

    static QByteArray U16(std::uint32_t v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8 & 0xFF); }
    static QByteArray U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
    void Set32(qsizetype at, std::uint32_t v) { b.replace(at, 4, U32(v)); }
    std::uint32_t End() const { return std::uint32_t(b.size()); }

    // Appends a table; returns where each entry's value field is, and where
    // its next-IFD offset is (last). Out-of-line values wait for Values().
    std::vector<qsizetype> Table(const std::vector<TEntry>& entries)
    {
        std::vector<qsizetype> fields;
        b += U16(std::uint32_t(entries.size()));
        for (const TEntry& e : entries) {
            b += U16(e.tag) + U16(e.type) + U32(e.count);
            fields.push_back(b.size());
            if (e.value.size() <= 4)
                b += e.value + QByteArray(4 - e.value.size(), '\0');
            else {
                pending.emplace_back(b.size(), e.value);
                b += U32(0);
            }
        }
        fields.push_back(b.size());
        b += U32(0);
        return fields;
    }
    // Appends the out-of-line values of the tables so far.
    void Values()
    {
        for (const auto& [field, value] : pending) {
            Set32(field, End());
            b += value;
        }
        pending.clear();
    }
};

QByteArray Rational(std::uint32_t numerator, std::uint32_t denominator)
{
    return TTiffWriter::U32(numerator) + TTiffWriter::U32(denominator);
}

// Every value of a tag in the block as Exiv2 lists them (a tag stored twice
// is listed twice).
QStringList ExifValues(const QByteArray& tiff, const char* key)
{
    QStringList values;
    const Exiv2::ExifData exif = DecodeExif(tiff);
    for (const Exiv2::Exifdatum& d : exif)
        if (d.key() == key)
            values << QString::fromStdString(d.toString());
    return values;
}

}  // namespace

class TestMetadata : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        InitExiv2();
        QVERIFY(SrgbProfile().size() > 128);
    }

    // The walk keeps every APPn and COM in file order, byte for byte, the
    // encoder's JFIF first; a file cut inside a segment keeps those before.
    void segmentsFromTheFile()
    {
        const TPhoto photo = MakePhoto();
        const TJpegMetadata metadata = TJpegMetadata::FromJpeg(photo.jpeg);
        QCOMPARE(int(metadata.Segments().size()), int(photo.segments.size()) + 1);
        QCOMPARE(metadata.Segments()[0].marker, TJpegMetadata::MarkerApp0);
        QVERIFY(metadata.Segments()[0].data.startsWith(QByteArray("JFIF\0", 5)));
        for (std::size_t i = 0; i < photo.segments.size(); ++i) {
            QCOMPARE(metadata.Segments()[i + 1].marker, photo.segments[i].marker);
            QCOMPARE(metadata.Segments()[i + 1].data, photo.segments[i].data);
        }

        const qsizetype xmpAt = photo.jpeg.indexOf(kXmpHead);
        QCOMPARE(TJpegMetadata::FromJpeg(QByteArrayView(photo.jpeg).first(xmpAt + 40)).Segments().size(), 2u);
        QVERIFY(TJpegMetadata::FromJpeg(QByteArray("not a JPEG at all")).Empty());
        QVERIFY(TJpegMetadata::FromJpeg(QByteArray()).Empty());
        // Stray bytes before a marker are skipped, as libjpeg skips them.
        QByteArray stray = photo.jpeg;
        stray.insert(2, "junk");
        QCOMPARE(TJpegMetadata::FromJpeg(stray).Segments().size(), metadata.Segments().size());
    }

    void orientation_data()
    {
        QTest::addColumn<QList<QByteArray>>("exifBlocks");  // APP1 payloads
        QTest::addColumn<int>("expected");
        const auto tagged = [](auto value, Exiv2::ByteOrder order = Exiv2::littleEndian) {
            Exiv2::ExifData exif;
            exif["Exif.Image.Make"] = std::string("Lumicam");
            exif["Exif.Image.Orientation"] = value;
            return ExifSegment(ExifTiff(exif, order)).data;
        };
        for (int tag = 1; tag <= 8; ++tag)
            QTest::addRow("%d", tag) << QList<QByteArray>{tagged(uint16_t(tag))} << tag;
        QTest::newRow("8, big-endian") << QList<QByteArray>{tagged(uint16_t(8), Exiv2::bigEndian)} << 8;
        QTest::newRow("6 as LONG") << QList<QByteArray>{tagged(uint32_t(6))} << 6;
        QTest::newRow("0") << QList<QByteArray>{tagged(uint16_t(0))} << 1;
        QTest::newRow("9") << QList<QByteArray>{tagged(uint16_t(9))} << 1;
        QTest::newRow("65535") << QList<QByteArray>{tagged(uint16_t(65535))} << 1;
        QTest::newRow("no EXIF") << QList<QByteArray>{} << 1;
        Exiv2::ExifData noTag;
        noTag["Exif.Image.Make"] = std::string("Lumicam");
        QTest::newRow("no tag") << QList<QByteArray>{ExifSegment(ExifTiff(noTag)).data} << 1;
        Exiv2::ExifData text;
        text.add(Exiv2::ExifKey("Exif.Image.Orientation"), Exiv2::Value::create(Exiv2::asciiString).get());
        text["Exif.Image.Orientation"].setValue("6");
        QTest::newRow("as text") << QList<QByteArray>{ExifSegment(ExifTiff(text)).data} << 1;
        QTest::newRow("unreadable") << QList<QByteArray>{kExifHead + "II*\0 not an IFD at all"} << 1;
        QTest::newRow("header only") << QList<QByteArray>{kExifHead} << 1;
        QTest::newRow("cut before the IFD") << QList<QByteArray>{tagged(uint16_t(6)).left(6 + 10)} << 1;
        // Readers take the first EXIF block; so do we.
        QTest::newRow("second block ignored")
            << QList<QByteArray>{ExifSegment(ExifTiff(noTag)).data, tagged(uint16_t(6))} << 1;
    }
    void orientation()
    {
        QFETCH(QList<QByteArray>, exifBlocks);
        QFETCH(int, expected);
        TJpegMetadata metadata;
        metadata.Append(TJpegMetadata::MarkerApp0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
        for (const QByteArray& block : exifBlocks)
            metadata.Append(TJpegMetadata::MarkerApp1, block);
        QCOMPARE(metadata.Orientation(), expected);
    }

    // The four-quadrant picture stored under each tag, the tag written by
    // Exiv2 into the JPEG file: read, decoded and turned, it is upright.
    void quadrantsUpright_data()
    {
        QTest::addColumn<int>("tag");
        for (int tag = 1; tag <= 8; ++tag)
            QTest::addRow("%d", tag) << tag;
    }
    void quadrantsUpright()
    {
        QFETCH(int, tag);
        const int width = 48, height = 32;  // upright
        const QByteArray file = TaggedQuadrants(tag, width, height);

        const int orientation = TJpegMetadata::FromJpeg(file).Orientation();
        QCOMPARE(orientation, tag);
        TJpegDecodeResult decoded = DecodeJpeg(file, TJpegDecodeOptions{});
        QVERIFY(!decoded.error);
        // The upright size is known from the header alone.
        QCOMPARE(OrientedSize(decoded.header.width, decoded.header.height, orientation).width, width);
        QCOMPARE(OrientedSize(decoded.header.width, decoded.header.height, orientation).height, height);
        TBitmap upright = std::move(decoded.bitmap);
        ApplyOrientation(upright, orientation);
        QCOMPARE(upright.Width(), width);
        QCOMPARE(upright.Height(), height);
        const QString wrong = NotUpright(upright);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The metadata written into a 40 x 30 JPEG made from the photo, read
    // back by Exiv2 and Qt from the finished file.
    void forOutputTellsTheTruth()
    {
        const TPhoto photo = MakePhoto();
        const TJpegMetadata source = TJpegMetadata::FromJpeg(photo.jpeg);
        const std::vector<TMarkerSegment> out = source.ForOutput(40, 30, TSourceColour::Rgb);

        // Order kept; JFIF, MPF and Adobe gone.
        const std::vector<int> expected{0xE1, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xED, 0xFE};
        QCOMPARE(Markers(out), expected);
        // What is written as it was is the source's bytes themselves, shared.
        const std::vector<TMarkerSegment>& in = source.Segments();
        QVERIFY(out[2].data.isSharedWith(in[3].data));  // extended XMP
        QVERIFY(out[3].data.isSharedWith(in[5].data));  // ICC chunks
        QVERIFY(out[5].data.isSharedWith(in[7].data));
        QVERIFY(out[6].data.isSharedWith(in[8].data));   // IPTC
        QVERIFY(out[7].data.isSharedWith(in[10].data));  // comment

        const QByteArray file = WithSegments(jpegfixtures::Encode(jpegfixtures::Pattern(40, 30)), out);
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        QCOMPARE(ExifValue(exif, "Exif.Image.Orientation"), QStringLiteral("1"));
        QCOMPARE(ExifValue(exif, "Exif.Photo.PixelXDimension"), QStringLiteral("40"));
        QCOMPARE(ExifValue(exif, "Exif.Photo.PixelYDimension"), QStringLiteral("30"));
        QVERIFY(!HasThumbnail(exif));
        QCOMPARE(ExifValue(exif, "Exif.Image.Make"), QStringLiteral("Lumicam"));
        QCOMPARE(ExifValue(exif, "Exif.Image.Model"), QStringLiteral("LX-1"));
        QCOMPARE(ExifValue(exif, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2026:05:04 10:11:12"));
        QCOMPARE(ExifValue(exif, "Exif.GPSInfo.GPSLatitude"), QStringLiteral("59/1 54/1 3012/100"));
        QCOMPARE(ExifValue(exif, "Exif.GPSInfo.GPSLongitudeRef"), QStringLiteral("E"));

        const Exiv2::XmpData& xmp = image->xmpData();
        QCOMPARE(XmpValue(xmp, "Xmp.tiff.Orientation"), QStringLiteral("1"));
        QCOMPARE(XmpValue(xmp, "Xmp.exif.PixelXDimension"), QStringLiteral("40"));
        QCOMPARE(XmpValue(xmp, "Xmp.exif.PixelYDimension"), QStringLiteral("30"));
        QCOMPARE(XmpValue(xmp, "Xmp.xmp.Rating"), QStringLiteral("4"));
        QCOMPARE(XmpValue(xmp, "Xmp.dc.title"), QStringLiteral("lang=\"x-default\" Harbour at dawn"));
        QCOMPARE(IptcValue(image->iptcData(), "Iptc.Application2.Caption"), QStringLiteral("Boats in the morning"));

        QCOMPARE(TJpegMetadata::FromJpeg(file).IccProfile(), photo.profile);
        QCOMPARE(QImage::fromData(file).colorSpace(), QColorSpace(QColorSpace::SRgb));
        // Written again, the file's metadata needs no more correcting.
        QCOMPARE(TJpegMetadata::FromJpeg(file).Orientation(), 1);
    }

    void iccAssembly_data()
    {
        QTest::addColumn<QString>("chunks");  // sequence/count of each APP2, in file order
        QTest::addColumn<int>("profileSize");
        QTest::addColumn<bool>("assembles");
        QTest::newRow("three in order") << "1/3 2/3 3/3" << 3000 << true;
        QTest::newRow("three out of order") << "3/3 1/3 2/3" << 3000 << true;
        QTest::newRow("one") << "1/1" << 700 << true;
        QTest::newRow("one missing") << "1/3 3/3" << 3000 << false;
        QTest::newRow("one twice") << "1/3 2/3 2/3 3/3" << 3000 << false;
        QTest::newRow("counts differ") << "1/3 2/2 3/3" << 3000 << false;
        QTest::newRow("sequence 0") << "0/2 1/2 2/2" << 3000 << false;
        QTest::newRow("count 0") << "1/0" << 3000 << false;
        QTest::newRow("sequence past count") << "1/2 3/2" << 3000 << false;
        QTest::newRow("shorter than a header") << "1/1" << 100 << false;
    }
    void iccAssembly()
    {
        QFETCH(QString, chunks);
        QFETCH(int, profileSize);
        QFETCH(bool, assembles);
        const QByteArray profile = FakeProfile(profileSize, "RGB ");
        const QStringList list = chunks.split(u' ');
        const qsizetype step = (profile.size() + list.size() - 1) / list.size();
        std::vector<TMarkerSegment> segments{{TJpegMetadata::MarkerCom, "before"}};
        for (const QString& chunk : list) {
            const int sequence = chunk.section(u'/', 0, 0).toInt(), count = chunk.section(u'/', 1, 1).toInt();
            segments.push_back(IccChunk(sequence, count, profile.mid(std::max(0, sequence - 1) * step, step)));
        }
        const TJpegMetadata metadata = FromSegments(segments);
        QCOMPARE(metadata.IccProfile(), assembles ? profile : QByteArray());
        QCOMPARE(metadata.IccColourSpace(), assembles ? TIccColourSpace::Rgb : TIccColourSpace::None);
        const std::vector<TMarkerSegment> out = metadata.ForOutput(10, 10, TSourceColour::Rgb);
        QCOMPARE(int(out.size()), assembles ? int(segments.size()) : 1);
        QVERIFY(metadata.ForPng(10, 10, TSourceColour::Rgb).iccProfile == metadata.IccProfile());
    }

    // A profile describes the stored pixels; only an RGB source written as
    // RGB keeps an RGB profile true.
    void iccKeptOnlyForRgb_data()
    {
        QTest::addColumn<QByteArray>("space");
        QTest::addColumn<TSourceColour>("source");
        QTest::addColumn<TIccColourSpace>("declared");
        QTest::addColumn<bool>("kept");
        QTest::newRow("RGB, RGB source") << QByteArray("RGB ") << TSourceColour::Rgb << TIccColourSpace::Rgb << true;
        QTest::newRow("RGB, grey source") << QByteArray("RGB ") << TSourceColour::Gray << TIccColourSpace::Rgb << false;
        QTest::newRow("GRAY, grey source")
            << QByteArray("GRAY") << TSourceColour::Gray << TIccColourSpace::Gray << false;
        QTest::newRow("CMYK, CMYK source")
            << QByteArray("CMYK") << TSourceColour::Cmyk << TIccColourSpace::Cmyk << false;
        QTest::newRow("GRAY, RGB source") << QByteArray("GRAY") << TSourceColour::Rgb << TIccColourSpace::Gray << false;
        QTest::newRow("Lab, RGB source") << QByteArray("Lab ") << TSourceColour::Rgb << TIccColourSpace::Other << false;
    }
    void iccKeptOnlyForRgb()
    {
        QFETCH(QByteArray, space);
        QFETCH(TSourceColour, source);
        QFETCH(TIccColourSpace, declared);
        QFETCH(bool, kept);
        std::vector<TMarkerSegment> segments = IccChunks(FakeProfile(1000, space.constData()), 2);
        segments.push_back({TJpegMetadata::MarkerCom, "kept"});
        const TJpegMetadata metadata = FromSegments(segments);
        QCOMPARE(metadata.IccColourSpace(), declared);
        QCOMPARE(int(metadata.ForOutput(8, 8, source).size()), kept ? 3 : 1);
        QCOMPARE(metadata.ForPng(8, 8, source).iccProfile.isEmpty(), !kept);
    }

    // However the block is rewritten (in place by us, in place or rebuilt
    // by Exiv2), the result is corrected, and the source's bytes, which
    // other copies of the metadata share, stay as they were. Pixel sizes a
    // block never stated are not added.
    void exifRewrittenEitherWay_data()
    {
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<bool>("dimensions");
        QTest::addColumn<int>("orientationCount");
        QTest::newRow("camera's shape") << true << true << 1;
        QTest::newRow("camera's shape, no thumbnail") << false << true << 1;
        QTest::newRow("two orientation values") << false << true << 2;
        QTest::newRow("no pixel dimensions") << true << false << 1;
    }
    void exifRewrittenEitherWay()
    {
        QFETCH(bool, thumbnail);
        QFETCH(bool, dimensions);
        QFETCH(int, orientationCount);
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = std::string("Lumicam");
        Exiv2::UShortValue orientation;
        for (int i = 0; i < orientationCount; ++i)
            orientation.value_.push_back(8);
        exif.add(Exiv2::ExifKey("Exif.Image.Orientation"), &orientation);
        if (dimensions) {
            exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
            exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
        } else {
            exif["Exif.Photo.DateTimeOriginal"] = std::string("2026:05:04 10:11:12");
        }
        if (thumbnail) {
            const QByteArray small = jpegfixtures::Encode(jpegfixtures::Pattern(16, 12));
            Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(small.constData()),
                                                    long(small.size()));
        }
        const TJpegMetadata metadata = FromSegments({ExifSegment(ExifTiff(exif))});
        const QByteArray before = metadata.Segments()[0].data;
        const QByteArray copy(before.constData(), before.size());
        for (int round = 0; round < 2; ++round) {
            const std::vector<TMarkerSegment> out = metadata.ForOutput(300, 200, TSourceColour::Rgb);
            QCOMPARE(out.size(), 1u);
            const Exiv2::ExifData written = DecodeExif(out[0].data.mid(kExifHead.size()));
            QCOMPARE(ExifValue(written, "Exif.Image.Orientation"), QStringLiteral("1"));
            QCOMPARE(ExifValue(written, "Exif.Photo.PixelXDimension"),
                     dimensions ? QStringLiteral("300") : QStringLiteral("<none>"));
            QCOMPARE(ExifValue(written, "Exif.Photo.PixelYDimension"),
                     dimensions ? QStringLiteral("200") : QStringLiteral("<none>"));
            QCOMPARE(ExifValue(written, "Exif.Image.Make"), QStringLiteral("Lumicam"));
            QVERIFY(!HasThumbnail(written));
            QCOMPARE(metadata.ForPng(300, 200, TSourceColour::Rgb).exif, out[0].data.mid(kExifHead.size()));
        }
        QCOMPARE(before, copy);
        QCOMPARE(metadata.Orientation(), 8);
    }

    // A camera's block (every field to change present, the thumbnail last)
    // is changed in place without Exiv2: the makernote and every other byte
    // stay where they were, and the thumbnail is cut off the end.
    void exifChangedInPlace()
    {
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = std::string("Lumicam");
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
        exif["Exif.Photo.PixelYDimension"] = uint16_t(3000);
        QByteArray note("LUMICAM\0", 8);
        for (int i = 0; i < 300; ++i)
            note.append(char(i * 31 + 7));
        Exiv2::DataValue noteValue(reinterpret_cast<const Exiv2::byte*>(note.constData()), long(note.size()));
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &noteValue);
        const QByteArray small = jpegfixtures::Encode(jpegfixtures::Pattern(16, 12));
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(small.constData()),
                                                long(small.size()));
        const QByteArray tiff = ExifTiff(exif);
        const qsizetype noteAt = tiff.indexOf(note);
        QVERIFY(noteAt > 0);
        QVERIFY(tiff.endsWith(small));

        const TJpegMetadata metadata = FromSegments({ExifSegment(tiff)});
        QCOMPARE(metadata.Orientation(), 6);
        const QByteArray out = metadata.ForOutput(300, 200, TSourceColour::Rgb)[0].data.mid(kExifHead.size());
        QVERIFY(out.size() <= tiff.size() - small.size());
        QCOMPARE(out.mid(noteAt, note.size()), note);
        const Exiv2::ExifData written = DecodeExif(out);
        QCOMPARE(ExifValue(written, "Exif.Image.Orientation"), QStringLiteral("1"));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelXDimension"), QStringLiteral("300"));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelYDimension"), QStringLiteral("200"));
        QCOMPARE(ExifValue(written, "Exif.Image.Make"), QStringLiteral("Lumicam"));
        QVERIFY(!HasThumbnail(written));
        QVERIFY(out.indexOf(small.left(64)) < 0);
    }

    // Shapes of a block that the in-place patch meets in files from odd
    // writers; each corrected where it is, nothing else moved:
    //   - a tag stored twice in one IFD: every entry gets the new value,
    //     whichever a reader takes;
    //   - Orientation as BYTE or RATIONAL (6/1): read as 6, as other
    //     readers read it, and written 1 in its own type;
    //   - the EXIF IFD's values stored between IFD1's table and its
    //     thumbnail: IFD1 and the thumbnail are cleared, those values stay.
    void exifOddShapesCorrected_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<int>("orientation");  // what the source says
        QTest::addColumn<QByteArray>("kept");  // bytes that must survive in place

        using E = TTiffWriter::TEntry;
        const QByteArray thumbnail = jpegfixtures::Encode(jpegfixtures::Pattern(16, 12));
        const QByteArray comment = QByteArray("ASCII\0\0\0", 8) + "Shot from the ridge at first light";
        // IFD0 with orientation entries, an EXIF IFD with pixel entries,
        // IFD1 with its thumbnail; the EXIF IFD's values go where `late`
        // says: before IFD1 or between IFD1's values and the thumbnail.
        const auto block = [&](const std::vector<E>& orientation, const std::vector<E>& pixels, bool late) {
            TTiffWriter w;
            std::vector<E> ifd0{{0x010F, 2, 8, QByteArray("Lumicam\0", 8)}};
            ifd0.insert(ifd0.end(), orientation.begin(), orientation.end());
            ifd0.push_back({0x8769, 4, 1, TTiffWriter::U32(0)});
            const std::vector<qsizetype> t0 = w.Table(ifd0);
            w.Values();
            w.Set32(t0[t0.size() - 2], w.End());
            std::vector<E> exif{{0x9286, 7, std::uint32_t(comment.size()), comment}};
            exif.insert(exif.end(), pixels.begin(), pixels.end());
            w.Table(exif);
            if (!late)
                w.Values();
            const auto pendingExif = w.pending;
            w.pending.clear();
            w.Set32(t0.back(), w.End());
            const std::vector<qsizetype> t1 = w.Table({{0x0103, 3, 1, TTiffWriter::U16(6)},
                                                       {0x011A, 5, 1, Rational(72, 1)},
                                                       {0x0201, 4, 1, TTiffWriter::U32(0)},
                                                       {0x0202, 4, 1, TTiffWriter::U32(thumbnail.size())}});
            w.Values();
            w.pending = pendingExif;
            w.Values();
            w.Set32(t1[2], w.End());
            w.b += thumbnail;
            return w.b;
        };
        const std::vector<E> six{{0x0112, 3, 1, TTiffWriter::U16(6)}};
        const std::vector<E> pixels{{0xA002, 4, 1, TTiffWriter::U32(4000)}, {0xA003, 4, 1, TTiffWriter::U32(3000)}};
        QTest::newRow("plain") << block(six, pixels, false) << 6 << comment;
        QTest::newRow("values between IFD1 and its thumbnail") << block(six, pixels, true) << 6 << comment;
        QTest::newRow("Orientation twice") << block({six[0], six[0]}, pixels, true) << 6 << comment;
        QTest::newRow("pixel sizes twice")
            << block(six, {pixels[0], pixels[0], pixels[1], pixels[1]}, false) << 6 << comment;
        QTest::newRow("Orientation as BYTE")
            << block({{0x0112, 1, 1, QByteArray(1, '\x06')}}, pixels, false) << 6 << comment;
        QTest::newRow("Orientation as RATIONAL")
            << block({{0x0112, 5, 1, Rational(6, 1)}}, pixels, false) << 6 << comment;
        QTest::newRow("Orientation as RATIONAL 12/2")
            << block({{0x0112, 5, 1, Rational(12, 2)}}, pixels, true) << 6 << comment;
        QTest::newRow("Orientation as RATIONAL 13/2")
            << block({{0x0112, 5, 1, Rational(13, 2)}}, pixels, false) << 1 << comment;
    }
    void exifOddShapesCorrected()
    {
        QFETCH(QByteArray, tiff);
        QFETCH(int, orientation);
        QFETCH(QByteArray, kept);
        const TJpegMetadata metadata = FromSegments({ExifSegment(tiff)});
        QCOMPARE(metadata.Orientation(), orientation);
        const QByteArray out = metadata.ForOutput(300, 200, TSourceColour::Rgb)[0].data.mid(kExifHead.size());
        const qsizetype keptAt = tiff.indexOf(kept);
        QCOMPARE(out.mid(keptAt, kept.size()), kept);
        for (const QString& value : ExifValues(out, "Exif.Image.Orientation"))
            QCOMPARE(value.split(QLatin1Char('/')).first(), QStringLiteral("1"));
        QCOMPARE(ExifValues(out, "Exif.Photo.PixelXDimension"),
                 QStringList(ExifValues(tiff, "Exif.Photo.PixelXDimension").size(), QStringLiteral("300")));
        QCOMPARE(ExifValues(out, "Exif.Photo.PixelYDimension"),
                 QStringList(ExifValues(tiff, "Exif.Photo.PixelYDimension").size(), QStringLiteral("200")));
        QCOMPARE(ExifValue(DecodeExif(out), "Exif.Photo.UserComment"),
                 ExifValue(DecodeExif(tiff), "Exif.Photo.UserComment"));
        QVERIFY(!HasThumbnail(DecodeExif(out)));
        QVERIFY(out.indexOf(QByteArray("\xFF\xD8\xFF", 3)) < 0);
        // Written once, the orientation reads 1 from then on.
        QCOMPARE(FromSegments({ExifSegment(out)}).Orientation(), 1);
    }

    // Nine Orientation values stored over the block's own header: written
    // in place, the new value would overwrite the header and the block say
    // nothing at all. What is written says Orientation 1 and the new size.
    void exifValuesOverTheHeader()
    {
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = std::string("Lumicam");
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
        QByteArray tiff = ExifTiff(exif);
        const QByteArray entry("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12);
        QVERIFY(tiff.contains(entry));
        tiff.replace(entry, QByteArray("\x12\x01\x03\x00\x09\x00\x00\x00\x03\x00\x00\x00", 12));

        const std::vector<TMarkerSegment> out =
            FromSegments({ExifSegment(tiff)}).ForOutput(300, 200, TSourceColour::Rgb);
        QCOMPARE(out.size(), 1u);
        const Exiv2::ExifData written = DecodeExif(out[0].data.mid(kExifHead.size()));
        QCOMPARE(ExifValue(written, "Exif.Image.Orientation"), QStringLiteral("1"));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelXDimension"), QStringLiteral("300"));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelYDimension"), QStringLiteral("200"));
        QCOMPARE(ExifValue(written, "Exif.Image.Make"), QStringLiteral("Lumicam"));
    }

    // A maker note whose offsets count from a base it was moved off (as an
    // editor that moves it without fixing them leaves it), in blocks that
    // lack a field the output corrects. Whatever is missing, the note keeps
    // every byte and its place, so each reader finds in it what it found
    // before; nothing missing is added (no Orientation means 1 already),
    // and a block without an EXIF IFD gets none.
    void makerNoteKeptByteForByte_data()
    {
        QTest::addColumn<bool>("orientation");
        QTest::addColumn<bool>("pixels");
        QTest::addColumn<bool>("thumbnail");
        QTest::newRow("no Orientation") << false << true << false;
        QTest::newRow("no pixel sizes") << true << false << false;
        QTest::newRow("neither, a thumbnail") << false << false << true;
    }
    void makerNoteKeptByteForByte()
    {
        QFETCH(bool, orientation);
        QFETCH(bool, pixels);
        QFETCH(bool, thumbnail);
        using E = TTiffWriter::TEntry;
        TTiffWriter w;
        std::vector<E> ifd0{{0x010F, 2, 6, QByteArray("Canon\0", 6)},
                            {0x0110, 2, 18, QByteArray("Canon EOS Lumi 5\0\0", 18)}};
        if (orientation)
            ifd0.push_back({0x0112, 3, 1, TTiffWriter::U16(6)});
        ifd0.push_back({0x8769, 4, 1, TTiffWriter::U32(0)});
        const std::vector<qsizetype> t0 = w.Table(ifd0);
        w.Values();
        w.Set32(t0[t0.size() - 2], w.End());
        // The note: two entries, their values after its table, their
        // offsets counted from 40 bytes before where it lies.
        constexpr int noteSize = 2 + 2 * 12 + 4 + 8 + 16;
        std::vector<E> exif{{0x9000, 7, 4, QByteArray("0231")}};
        if (pixels)
            exif.insert(exif.end(), {{0xA002, 4, 1, TTiffWriter::U32(4000)}, {0xA003, 4, 1, TTiffWriter::U32(3000)}});
        exif.push_back({0x927C, 7, noteSize, QByteArray(noteSize, '\0')});
        const std::vector<qsizetype> te = w.Table(exif);
        w.Values();
        const qsizetype field = te[te.size() - 2];
        const qsizetype noteAt = qsizetype(static_cast<std::uint8_t>(w.b[field])) |
                                 qsizetype(static_cast<std::uint8_t>(w.b[field + 1])) << 8;
        const std::uint32_t base = std::uint32_t(noteAt) - 40;
        QByteArray note = TTiffWriter::U16(2) + TTiffWriter::U16(0x0001) + TTiffWriter::U16(3) + TTiffWriter::U32(4) +
                          TTiffWriter::U32(base + 30) + TTiffWriter::U16(0x0006) + TTiffWriter::U16(2) +
                          TTiffWriter::U32(16) + TTiffWriter::U32(base + 38) + TTiffWriter::U32(0);
        note += TTiffWriter::U16(1) + TTiffWriter::U16(2) + TTiffWriter::U16(3) + TTiffWriter::U16(4);
        note += QByteArray("Lumi image type\0", 16);
        QCOMPARE(note.size(), noteSize);
        w.b.replace(noteAt, noteSize, note);
        if (thumbnail) {
            const QByteArray small = jpegfixtures::Encode(jpegfixtures::Pattern(16, 12));
            w.Set32(t0.back(), w.End());
            const std::vector<qsizetype> t1 = w.Table({{0x0103, 3, 1, TTiffWriter::U16(6)},
                                                       {0x0201, 4, 1, TTiffWriter::U32(0)},
                                                       {0x0202, 4, 1, TTiffWriter::U32(std::uint32_t(small.size()))}});
            w.Set32(t1[1], w.End());
            w.b += small;
        }
        const QByteArray tiff = w.b;

        const QByteArray out =
            FromSegments({ExifSegment(tiff)}).ForOutput(300, 200, TSourceColour::Rgb)[0].data.mid(kExifHead.size());
        QCOMPARE(out.mid(noteAt, noteSize), note);
        const Exiv2::ExifData before = DecodeExif(tiff), after = DecodeExif(out);
        for (const Exiv2::Exifdatum& d : before)
            if (d.groupName().rfind("Canon", 0) == 0)
                QCOMPARE(ExifValue(after, d.key().c_str()), QString::fromStdString(d.toString()));
        QCOMPARE(ExifValue(after, "Exif.Image.Orientation"),
                 orientation ? QStringLiteral("1") : QStringLiteral("<none>"));
        QCOMPARE(ExifValue(after, "Exif.Photo.PixelXDimension"),
                 pixels ? QStringLiteral("300") : QStringLiteral("<none>"));
        QCOMPARE(ExifValue(after, "Exif.Photo.PixelYDimension"),
                 pixels ? QStringLiteral("200") : QStringLiteral("<none>"));
        QCOMPARE(ExifValue(after, "Exif.Image.Model"), QStringLiteral("Canon EOS Lumi 5"));
        QVERIFY(!HasThumbnail(after));
    }

    // A block without an EXIF IFD gets none: one made for the pixel sizes
    // alone would lack the tags EXIF requires of it (ExifVersion and the
    // rest), a fault the source did not have. Patched or through Exiv2.
    void noExifIfdMade_data()
    {
        QTest::addColumn<int>("orientations");
        QTest::newRow("patched") << 1;
        QTest::newRow("through Exiv2") << 2;  // Orientation stored twice
    }
    void noExifIfdMade()
    {
        QFETCH(int, orientations);
        TTiffWriter w;
        w.Table({{0x010F, 2, 8, QByteArray("Lumicam\0", 8)},
                 {0x0112, 3, std::uint32_t(orientations), TTiffWriter::U32(0x00060006)},
                 {0x011A, 5, 1, Rational(300, 1)}});
        w.Values();
        const TJpegMetadata metadata = FromSegments({ExifSegment(w.b)});
        QCOMPARE(metadata.Orientation(), 6);
        const QByteArray out = metadata.ForOutput(300, 200, TSourceColour::Rgb)[0].data.mid(kExifHead.size());
        const Exiv2::ExifData written = DecodeExif(out);
        QCOMPARE(ExifValue(written, "Exif.Image.Orientation"), QStringLiteral("1"));
        QCOMPARE(ExifValue(written, "Exif.Image.Make"), QStringLiteral("Lumicam"));
        QCOMPARE(ExifValue(written, "Exif.Image.XResolution"), QStringLiteral("300/1"));
        QVERIFY(std::none_of(written.begin(), written.end(),
                             [](const Exiv2::Exifdatum& d) { return d.groupName() == "Photo"; }));
        QCOMPARE(ExifValue(written, "Exif.Image.ExifTag"), QStringLiteral("<none>"));
    }

    // The focal-plane resolutions follow the pixels, so that the sensor's
    // size the EXIF states (pixels over resolution, what every 35 mm
    // equivalent is worked out from) stays the source's. A camera's
    // denominator (the sensor's size) is kept where the numerator comes
    // out whole; an output turned a quarter swaps the two. The same
    // whether the block is patched or goes through Exiv2.
    void focalPlaneFollowsThePixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("exiv2");
        QTest::addColumn<bool>("insideNote");  // the values lie within the maker note's stated length
        for (const bool exiv2 : {false, true}) {
            const QString way = exiv2 ? QStringLiteral(", through Exiv2") : QString();
            QTest::newRow(qPrintable(QStringLiteral("smaller") + way)) << 800 << 600 << "800000/223"
                                                                       << "200000/167" << exiv2 << false;
            QTest::newRow(qPrintable(QStringLiteral("turned") + way)) << 600 << 800 << "200000/167"
                                                                      << "800000/223" << exiv2 << false;
            QTest::newRow(qPrintable(QStringLiteral("not whole") + way)) << 333 << 250 << "333000/223"
                                                                         << "250000/501" << exiv2 << false;
        }
        QTest::newRow("inside the maker note's length") << 800 << 600 << "800000/223"
                                                        << "200000/167" << false << true;
    }
    void focalPlaneFollowsThePixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, exiv2);
        QFETCH(bool, insideNote);
        TTiffWriter w;
        // Orientation stored twice is a shape the patch leaves to Exiv2.
        const std::uint32_t orientations = exiv2 ? 2 : 1;
        const std::vector<qsizetype> t0 = w.Table({{0x010F, 2, 8, QByteArray("Lumicam\0", 8)},
                                                   {0x0112, 3, orientations, TTiffWriter::U32(0x00010001)},
                                                   {0x8769, 4, 1, TTiffWriter::U32(0)}});
        w.Values();
        w.Set32(t0[2], w.End());
        const QByteArray note = QByteArray("LUMICAM\0", 8) + QByteArray(24, '\x5A');
        // The maker note's values first, then the two resolutions right
        // after it: 4000 x 3000 pixels on a sensor of 0.223 x 0.501 inch.
        const std::vector<qsizetype> te = w.Table({{0x927C, 7, std::uint32_t(note.size()), note},
                                                   {0xA002, 4, 1, TTiffWriter::U32(4000)},
                                                   {0xA003, 4, 1, TTiffWriter::U32(3000)},
                                                   {0xA20E, 5, 1, Rational(4000000, 223)},
                                                   {0xA20F, 5, 1, Rational(1000000, 167)},
                                                   {0xA210, 3, 1, TTiffWriter::U16(2)}});
        w.Values();
        if (insideNote)
            w.Set32(te[0] - 4, std::uint32_t(note.size() + 16));
        const qsizetype noteAt = w.b.indexOf(note);
        const QByteArray stated = w.b.mid(noteAt, note.size() + (insideNote ? 16 : 0));
        const QByteArray tiff = w.b;

        const QByteArray out = FromSegments({ExifSegment(tiff)})
                                   .ForOutput(width, height, TSourceColour::Rgb)[0]
                                   .data.mid(kExifHead.size());
        const Exiv2::ExifData written = DecodeExif(out);
        QCOMPARE(ExifValue(written, "Exif.Photo.FocalPlaneXResolution"), x);
        QCOMPARE(ExifValue(written, "Exif.Photo.FocalPlaneYResolution"), y);
        QCOMPARE(ExifValue(written, "Exif.Photo.FocalPlaneResolutionUnit"), QStringLiteral("2"));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelXDimension"), QString::number(width));
        QCOMPARE(ExifValue(written, "Exif.Photo.PixelYDimension"), QString::number(height));
        if (!exiv2)
            QCOMPARE(out.mid(noteAt, stated.size()), stated);
    }

    // EXIF Exiv2 cannot read, or that makes it throw, is left out; the
    // XMP, profile and comment still go along, and nothing throws.
    void hostileExifDropped_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QByteArray noise(300, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("noise") << noise;
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("no byte order") << QByteArray("XX*\0\x08\0\0\0\0\0", 10);
        QTest::newRow("IFD past the end") << QByteArray("II*\0\0\xFF\xFF\x7F", 8);
        QTest::newRow("huge entry count") << QByteArray("II*\0\x08\0\0\0\xFF\xFF\x12\x01\x03\0", 14);
    }
    void hostileExifDropped()
    {
        QFETCH(QByteArray, tiff);
        Exiv2::XmpData xmp;
        xmp["Xmp.tiff.Orientation"] = "8";
        const QByteArray profile = FakeProfile(400, "RGB ");
        std::vector<TMarkerSegment> segments{ExifSegment(tiff), XmpSegment(xmp)};
        for (const TMarkerSegment& chunk : IccChunks(profile, 2))
            segments.push_back(chunk);
        segments.push_back({TJpegMetadata::MarkerCom, "kept"});
        const TJpegMetadata metadata = FromSegments(segments);

        QCOMPARE(metadata.Orientation(), 1);
        const std::vector<TMarkerSegment> out = metadata.ForOutput(20, 10, TSourceColour::Rgb);
        QCOMPARE(Markers(out), (std::vector<int>{0xE1, 0xE2, 0xE2, 0xFE}));
        QVERIFY(out[0].data.startsWith(kXmpHead));
        QCOMPARE(XmpValue(DecodeXmp(out[0].data.mid(kXmpHead.size())), "Xmp.tiff.Orientation"), QStringLiteral("1"));
        const TPngMetadata png = metadata.ForPng(20, 10, TSourceColour::Rgb);
        QVERIFY(png.exif.isEmpty());
        QVERIFY(!png.xmp.isEmpty());
        QCOMPARE(png.iccProfile, profile);
    }

    // The packet is corrected in its own text: only the values of the
    // pixel properties change, every other byte stays, the padding gives or
    // takes what the values need, and a packet that cannot be followed to
    // its end goes unchanged. A null `expected` means "the source's bytes".
    void xmpCorrectedInItsText_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("exiv2Reads");  // Exiv2 reads the source, so it must read the result
        const QByteArray head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                                "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
        const QByteArray tail = "</rdf:RDF>\n</x:xmpmeta>";
        const QByteArray exifNs = " xmlns:exif='http://ns.adobe.com/exif/1.0/'";
        const QByteArray tiffNs = " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
        // Element form, every IFD's tags written into one description, so
        // the same property twice: the shape Exiv2 refuses.
        const auto duplicated = [&](const char* w, const char* h, const char* o) {
            QByteArray d = " <rdf:Description rdf:about=''" + exifNs + tiffNs + ">\n";
            for (int ifd = 0; ifd < 2; ++ifd)
                d += QByteArray("  <exif:Make>Lumicam</exif:Make>\n  <tiff:Orientation>") + o +
                     "</tiff:Orientation>\n  <exif:PixelXDimension>" + w +
                     "</exif:PixelXDimension>\n"
                     "  <exif:PixelYDimension>" +
                     h + "</exif:PixelYDimension>\n";
            return head + d + " </rdf:Description>\n" + tail;
        };
        // Attribute form, in a second description, with other properties
        // around the ones to change.
        const auto attributes = [&](const char* w, const char* h, const char* o) {
            return head + " <rdf:Description rdf:about=''" + tiffNs + " tiff:Make='Lumicam' tiff:ImageWidth='" + w +
                   "'\n   tiff:ImageLength=\"" + h + "\" tiff:Orientation = '" + o + "'/>\n" +
                   " <rdf:Description rdf:about=''" + exifNs + " exif:PixelXDimension=\"" + w +
                   "\" exif:ExposureTime='1/250'>\n  <exif:PixelYDimension>" + h +
                   "</exif:PixelYDimension>\n </rdf:Description>\n" + tail;
        };
        const auto packet = [](const QByteArray& body, qsizetype padding, const char* end = "w") {
            return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n" + body +
                   (padding < 0 ? QByteArray() : "\n" + QByteArray(padding, ' ') + "\n") + "<?xpacket end='" + end +
                   "'?>";
        };
        // The padding takes up what the values lose or gain.
        const auto padded = [&](const QByteArray& before, const QByteArray& after, qsizetype padding,
                                const char* end = "w") {
            return std::pair{packet(before, padding, end), packet(after, padding + before.size() - after.size(), end)};
        };
        const auto row = [](const char* name, const std::pair<QByteArray, QByteArray>& pair, bool exiv2Reads) {
            QTest::newRow(name) << pair.first << pair.second << exiv2Reads;
        };
        row("duplicate nodes, elements", padded(duplicated("4000", "3000", "6"), duplicated("40", "30", "1"), 200),
            false);
        row("attributes", padded(attributes("4000", "3000", "8"), attributes("40", "30", "1"), 200), true);
        row("values grow into the padding", padded(attributes("4", "3", "1"), attributes("40", "30", "1"), 100), true);
        // Fewer bytes of padding than the values grow by: the packet grows.
        QTest::newRow("padding too small")
            << packet(attributes("4", "3", "1"), 2) << packet(attributes("40", "30", "1"), 2) << true;
        QTest::newRow("no padding") << packet(duplicated("4000", "3000", "6"), -1)
                                    << packet(duplicated("40", "30", "1"), -1) << false;
        QTest::newRow("no packet wrapper") << attributes("4000", "3000", "6") << attributes("40", "30", "1") << true;
        row("read-only packet", padded(attributes("4000", "3000", "6"), attributes("40", "30", "1"), 10, "r"), true);
        const QByteArray huge(30000, '9');
        row("huge value", padded(duplicated(huge.constData(), "3000", "6"), duplicated("40", "30", "1"), 10), false);

        // Any prefix may name the namespace; a prefix bound elsewhere is
        // another namespace.
        const auto prefixed = [&](const char* w) {
            return head + " <rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' e:PixelXDimension='" + w +
                   "'>\n  <exif:PixelXDimension xmlns:exif='urn:not-exif'>4000</exif:PixelXDimension>\n"
                   " </rdf:Description>\n" +
                   tail;
        };
        // (Exiv2 would take the foreign "exif" for the real one from then on.)
        QTest::newRow("prefixes") << prefixed("4000") << prefixed("40") << false;

        // Look-alikes that are no properties stay as they are.
        const QByteArray lookalikes =
            head + " <rdf:Description" + exifNs + tiffNs +
            ">\n"
            "  <!-- <exif:PixelXDimension>4000</exif:PixelXDimension> -->\n"
            "  <exif:UserComment>exif:PixelXDimension=\"4000\" tiff:Orientation='6'</exif:UserComment>\n"
            "  <exif:MakerNote><![CDATA[<exif:PixelYDimension>3000</exif:PixelYDimension>]]></exif:MakerNote>\n"
            "  <tiff:Orientation/>\n"
            "  <exif:PixelXDimension rdf:parseType='Resource'><rdf:value>4000</rdf:value></exif:PixelXDimension>\n"
            "  <xmpMM:Pantry xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'><rdf:Bag><rdf:li>\n"
            "   <rdf:Description tiff:ImageWidth='4000'><tiff:ImageLength>3000</tiff:ImageLength></rdf:Description>\n"
            "  </rdf:li></rdf:Bag></xmpMM:Pantry>\n"
            " </rdf:Description>\n" +
            tail;
        QTest::newRow("look-alikes") << packet(lookalikes, 20) << QByteArray() << true;
        QTest::newRow("already true") << packet(attributes("40", "30", "1"), 20) << QByteArray() << true;
        QTest::newRow("nothing to correct")
            << packet(head + " <rdf:Description" + exifNs + " exif:ExposureTime='1/250'/>\n" + tail, 20) << QByteArray()
            << true;

        // Not well-formed: nothing can be trusted, so nothing is changed.
        const QByteArray good = packet(duplicated("4000", "3000", "6"), 50);
        QTest::newRow("cut off") << good.first(good.indexOf("</rdf:Description>")) << QByteArray() << false;
        QTest::newRow("cut inside a tag") << good.first(good.indexOf("PixelYDimension>")) << QByteArray() << false;
        QTest::newRow("unterminated comment")
            << QByteArray(good).replace("<rdf:RDF", "<!-- <rdf:RDF") << QByteArray() << false;
        QTest::newRow("mismatched end tag")
            << QByteArray(good).replace("</exif:Make>", "</exif:Model>") << QByteArray() << false;
        QTest::newRow("unquoted attribute")
            << QByteArray(good).replace("rdf:about=''", "rdf:about=x") << QByteArray() << false;
        QTest::newRow("a DTD") << "<!DOCTYPE x [<!ENTITY w '4000'>]>\n" + good << QByteArray() << false;
        // The padding before the trailer is not after the values: a splice
        // there would cut the packet inside an attribute.
        QTest::newRow("trailer before the content")
            << "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n" + QByteArray(50, ' ') +
                   "\n<?xpacket end='w'?>\n" + attributes("4000", "3000", "6")
            << QByteArray() << false;
        QTest::newRow("trailer between two roots")
            << good + "\n" + attributes("4000", "3000", "6") << QByteArray() << false;
        QTest::newRow("no XML at all") << QByteArray("\x01\x02 not XML \x7F") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    }
    void xmpCorrectedInItsText()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        QFETCH(bool, exiv2Reads);
        const bool unchanged = expected.isNull();
        const TJpegMetadata metadata =
            FromSegments({{TJpegMetadata::MarkerApp1, kXmpHead + packet}, {TJpegMetadata::MarkerCom, "kept"}});

        const std::vector<TMarkerSegment> out = metadata.ForOutput(40, 30, TSourceColour::Rgb);
        QCOMPARE(Markers(out), (std::vector<int>{0xE1, 0xFE}));
        if (unchanged)
            QVERIFY(out[0].data.isSharedWith(metadata.Segments()[0].data));
        QCOMPARE(out[0].data, kXmpHead + (unchanged ? packet : expected));
        QCOMPARE(metadata.ForPng(40, 30, TSourceColour::Rgb).xmp, unchanged ? packet : expected);
        // Corrected once, there is nothing left to correct.
        QVERIFY(FromSegments({out[0]}).ForOutput(40, 30, TSourceColour::Rgb)[0].data.isSharedWith(out[0].data));
        // What Exiv2 could read before, it reads after, with the new values.
        if (exiv2Reads) {
            Exiv2::XmpData before, after;
            QCOMPARE(Exiv2::XmpParser::decode(before, Text(packet)), 0);
            QCOMPARE(Exiv2::XmpParser::decode(after, Text(out[0].data.mid(kXmpHead.size()))), 0);
            QCOMPARE(after.count(), before.count());
            for (const auto& [key, value] :
                 {std::pair{"Xmp.exif.PixelXDimension", "40"}, std::pair{"Xmp.exif.PixelYDimension", "30"},
                  std::pair{"Xmp.tiff.ImageWidth", "40"}, std::pair{"Xmp.tiff.ImageLength", "30"},
                  std::pair{"Xmp.tiff.Orientation", "1"}})
                if (XmpValue(before, key) != QStringLiteral("<none>") && !unchanged)
                    QCOMPARE(XmpValue(after, key), QString::fromLatin1(value));
        }
    }

    // A PNG's iTXt holds UTF-8 only: a packet in another encoding, or with
    // broken sequences, stays out of the PNG; the JPEG carries it as it was.
    void xmpNotUtf8NeverInPng_data()
    {
        QTest::addColumn<QByteArray>("text");  // a value inside the packet
        QTest::addColumn<bool>("inPng");
        QTest::newRow("UTF-8") << QByteArray("Caf\xC3\xA9 \xF0\x9F\x93\xB7") << true;
        QTest::newRow("Latin-1") << QByteArray("Caf\xE9") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80") << false;
        QTest::newRow("sequence cut short") << QByteArray("a\xE2\x82 b") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("a\xF4\x90\x80\x80") << false;
    }
    void xmpNotUtf8NeverInPng()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, inPng);
        const QByteArray packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                  "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                                  "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:source='" +
                                  text + "'/></rdf:RDF></x:xmpmeta>";
        const TJpegMetadata metadata = FromSegments({{TJpegMetadata::MarkerApp1, kXmpHead + packet}});
        QCOMPARE(metadata.ForOutput(40, 30, TSourceColour::Rgb)[0].data, kXmpHead + packet);
        QCOMPARE(metadata.ForPng(40, 30, TSourceColour::Rgb).xmp, inPng ? packet : QByteArray());
    }

    // Some writers end the packet with a NUL; a JPEG keeps it, a PNG's
    // iTXt text cannot hold one.
    void xmpEndingInNul()
    {
        const QByteArray packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                  "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                                  "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:PixelXDimension='4000'/>"
                                  "</rdf:RDF></x:xmpmeta>";
        QByteArray corrected = packet;
        corrected.replace("'4000'", "'40'");
        const TJpegMetadata metadata = FromSegments({{TJpegMetadata::MarkerApp1, kXmpHead + packet + '\0'}});
        QCOMPARE(metadata.ForOutput(40, 30, TSourceColour::Rgb)[0].data, kXmpHead + corrected + '\0');
        QCOMPARE(metadata.ForPng(40, 30, TSourceColour::Rgb).xmp, corrected);
    }

    // A real camera's shape end to end: Exiv2 refuses the packet, yet the
    // JPEG and the PNG written from the photo carry it, corrected, and the
    // extended XMP goes into the JPEG untouched.
    void xmpExiv2RefusesIsKept()
    {
        const QByteArray packet =
            "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
            " <rdf:Description xmlns:exif='http://ns.adobe.com/exif/1.0/'>\n"
            "  <exif:Make>Lumicam</exif:Make>\n  <exif:Make>Lumicam</exif:Make>\n"
            "  <exif:PixelXDimension>5640</exif:PixelXDimension>\n"
            "  <exif:PixelYDimension>3172</exif:PixelYDimension>\n"
            " </rdf:Description>\n"
            " <rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/>\n"
            "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='r'?>";
        Exiv2::XmpData refused;
        QVERIFY(Exiv2::XmpParser::decode(refused, Text(packet)) != 0);
        // Four bytes shorter: the line end before the trailer is padding,
        // and takes them up.
        QByteArray expected = packet;
        expected.replace(">5640<", ">48<").replace(">3172<", ">32<").replace("\n<?xpacket end", "    \n<?xpacket end");

        const TMarkerSegment extended{TJpegMetadata::MarkerApp1, kExtendedXmpHead + QByteArray(32, 'A') +
                                                                     QByteArray("\0\0\0\x10\0\0\0\0", 8) +
                                                                     "<x:xmpmeta>extended part</x:xmpmeta>"};
        const QByteArray source = WithSegments(jpegfixtures::Encode(jpegfixtures::Pattern(48, 32)),
                                               {{TJpegMetadata::MarkerApp1, kXmpHead + packet}, extended});
        const TJpegMetadata metadata = TJpegMetadata::FromJpeg(source);
        const QByteArray file = WithSegments(jpegfixtures::Encode(jpegfixtures::Pattern(48, 32)),
                                             metadata.ForOutput(48, 32, TSourceColour::Rgb));
        const TJpegMetadata written = TJpegMetadata::FromJpeg(file);
        QCOMPARE(int(written.Segments().size()), 3);  // the encoder's JFIF, then ours
        QCOMPARE(written.Segments()[1].data, kXmpHead + expected);
        QCOMPARE(written.Segments()[2].data, extended.data);

        TPNGObject writer;
        writer.Assign(jpegfixtures::Pattern(48, 32));
        writer.SetMetadata(metadata.ForPng(48, 32, TSourceColour::Rgb));
        QCOMPARE(QImage::fromData(writer.SaveToBytes(), "PNG").text(QStringLiteral("XML:com.adobe.xmp")),
                 QString::fromUtf8(expected));
    }

    // The PNG's pieces: the profile, the EXIF as bare TIFF, the XMP, all
    // true for the new size; written by the PNG writer and read back.
    void forPngTellsTheTruth()
    {
        const TPhoto photo = MakePhoto();
        const TPngMetadata png = TJpegMetadata::FromJpeg(photo.jpeg).ForPng(30, 40, TSourceColour::Rgb);
        QCOMPARE(png.iccProfile, photo.profile);
        QVERIFY(png.exif.startsWith(QByteArray("II*\0", 4)));
        const Exiv2::ExifData exif = DecodeExif(png.exif);
        QCOMPARE(ExifValue(exif, "Exif.Image.Orientation"), QStringLiteral("1"));
        QCOMPARE(ExifValue(exif, "Exif.Photo.PixelXDimension"), QStringLiteral("30"));
        QCOMPARE(ExifValue(exif, "Exif.Photo.PixelYDimension"), QStringLiteral("40"));
        QCOMPARE(ExifValue(exif, "Exif.GPSInfo.GPSLatitudeRef"), QStringLiteral("N"));
        QVERIFY(!HasThumbnail(exif));
        const Exiv2::XmpData xmp = DecodeXmp(png.xmp);
        QCOMPARE(XmpValue(xmp, "Xmp.tiff.Orientation"), QStringLiteral("1"));
        QCOMPARE(XmpValue(xmp, "Xmp.exif.PixelYDimension"), QStringLiteral("40"));
        QCOMPARE(XmpValue(xmp, "Xmp.xmp.Rating"), QStringLiteral("4"));

        TPNGObject writer;
        writer.Assign(jpegfixtures::Pattern(30, 40));
        writer.SetMetadata(png);
        const QImage read = QImage::fromData(writer.SaveToBytes(), "PNG");
        QCOMPARE(read.size(), QSize(30, 40));
        QCOMPARE(read.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }

    // A 12 MB profile in 193 chunks: assembled once for a PNG, and for a
    // JPEG passed on without a single copy.
    void largeProfileNeverCopied()
    {
        const QByteArray profile = FakeProfile(12 * 1024 * 1024, "RGB ");
        const std::vector<TMarkerSegment> chunks = IccChunks(profile, 193);
        QVERIFY(chunks.front().data.size() <= TJpegMetadata::MaxPayload);
        const TJpegMetadata metadata = FromSegments(chunks);
        const std::vector<TMarkerSegment> out = metadata.ForOutput(100, 100, TSourceColour::Rgb);
        QCOMPARE(out.size(), chunks.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            QVERIFY(out[i].data.isSharedWith(metadata.Segments()[i].data));
        QCOMPARE(metadata.ForPng(100, 100, TSourceColour::Rgb).iccProfile, profile);
    }
};

QTEST_MAIN(TestMetadata)
#include "test_metadata.moc"
