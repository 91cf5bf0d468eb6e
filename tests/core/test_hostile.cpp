// SPDX-License-Identifier: GPL-3.0-or-later
// Real-world and hostile JPEG files, below the window: what loads and shows
// the same pixels as a plain file, what is refused and with which message,
// cut-off files at every length, and results too large to allocate.
#include "imaging/FrameBMP.h"
#include "imaging/caption.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"
#include "platform/jpegmessages.h"

#include "coresupport.h"
#include "hostilejpegs.h"
#include "jpegfixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <functional>

#include <jerror.h>

using namespace lumivast;
using jpegfixtures::Cmyk;
using jpegfixtures::Options;
using jpegfixtures::Segment;
using testsupport::Decoded;
using testsupport::SameBitmap;

namespace {

// ---- editing the markers of a JPEG file

QByteArray MakeSegment(int marker, const QByteArray& payload)
{
    const qsizetype length = payload.size() + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + payload;
}

// segments put right after the start marker, where cameras put theirs.
QByteArray WithSegments(const QByteArray& jpeg, const QByteArray& segments)
{
    return jpeg.left(2) + segments + jpeg.mid(2);
}

Segment FindSegment(const QByteArray& jpeg, int marker)
{
    for (const Segment& s : jpegfixtures::MarkerSegments(jpeg))
        if (s.marker == marker)
            return s;
    qWarning("no segment %02X", marker);
    return Segment{};
}

// The file with every segment of that marker taken out.
QByteArray WithoutSegments(QByteArray jpeg, int marker)
{
    const QList<Segment> segments = jpegfixtures::MarkerSegments(jpeg);
    for (auto s = segments.rbegin(); s != segments.rend(); ++s)
        if (s->marker == marker)
            jpeg.remove(s->offset - 2, s->payload.size() + 4);
    return jpeg;
}

// The file with one segment's payload changed in place (same length) and
// possibly its marker.
QByteArray EditSegment(QByteArray jpeg, int marker, const std::function<void(QByteArray&)>& edit, int newMarker = -1)
{
    const Segment s = FindSegment(jpeg, marker);
    QByteArray payload = s.payload;
    edit(payload);
    jpeg.replace(s.offset + 2, payload.size(), payload);
    if (newMarker >= 0)
        jpeg[s.offset - 1] = char(newMarker);
    return jpeg;
}

// Every 8-bit quantisation table rewritten with 16-bit entries of the same
// values, as some cameras store them.
QByteArray WithSixteenBitTables(const QByteArray& jpeg)
{
    QByteArray out = jpeg.left(2);
    for (const Segment& s : jpegfixtures::MarkerSegments(jpeg)) {
        if (s.marker != 0xDB) {
            out += jpeg.mid(s.offset - 2, s.payload.size() + 4);
            continue;
        }
        QByteArray wide;
        for (qsizetype i = 0; i + 65 <= s.payload.size(); i += 65) {
            wide.append(char(0x10 | (s.payload[i] & 0x0F)));
            for (int k = 1; k <= 64; ++k)
                wide.append('\0').append(s.payload[i + k]);
        }
        out += MakeSegment(0xDB, wide);
    }
    const Segment scan = jpegfixtures::MarkerSegments(jpeg).last();
    return out + jpeg.mid(scan.offset + scan.payload.size() + 2);
}

// The end of the first scan header: cut before it, a file has no picture.
qsizetype FirstScanStart(const QByteArray& jpeg)
{
    const Segment scan = jpegfixtures::MarkerSegments(jpeg).last();
    return scan.offset + 2 + scan.payload.size();
}

// ---- pictures

QString CodecError(int code)
{
    return QStringLiteral("JPEG error #%1").arg(code);
}

QByteArray Plain()
{
    return jpegfixtures::Encode(jpegfixtures::Pattern(48, 32));
}

QByteArray PlainWith(const std::function<void(Options&)>& change)
{
    Options o;
    change(o);
    return jpegfixtures::Encode(jpegfixtures::Pattern(48, 32), o);
}

QByteArray Icc(int part, int parts, int size)
{
    return QByteArray("ICC_PROFILE\0", 12) + char(part) + char(parts) + QByteArray(size, char('a' + part));
}

enum class Stage { Load, Decode };

}  // namespace

Q_DECLARE_METATYPE(Stage)

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void samePixelsAsThePlainFile_data();
    void samePixelsAsThePlainFile();
    void refusedWithTheCodecsMessage_data();
    void refusedWithTheCodecsMessage();
    void sizeLimitBoundary();
    void outOfProportionRefusedAtLoad_data();
    void outOfProportionRefusedAtLoad();
    void costBoundaries_data();
    void costBoundaries();
    void cutOffAtEveryLength_data();
    void cutOffAtEveryLength();
    void progressiveCutInsideTablesShowsEarlierScans();
    void fitToNothingIsNeverEncoded();
    void resultTooLargeIsOutOfMemory_data();
    void resultTooLargeIsOutOfMemory();
    void processTooLargeKeepsThePicture();
    void hugeCaptionFontsStayOnThePicture_data();
    void hugeCaptionFontsStayOnThePicture();
};

// What cameras, phones and editors add or vary around the same picture:
// none of it may change a pixel.
void TestHostile::samePixelsAsThePlainFile_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("reference");

    const QByteArray plain = Plain();
    const QByteArray exif = MakeSegment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(65527, 'x'));
    const QByteArray xmp = MakeSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray(30000, '<'));
    const QByteArray icc =
        MakeSegment(0xE2, Icc(1, 3, 65000)) + MakeSegment(0xE2, Icc(2, 3, 65000)) + MakeSegment(0xE2, Icc(3, 3, 9000));
    QTest::newRow("EXIF segment of 64 KB") << WithSegments(plain, exif) << plain;
    QTest::newRow("EXIF, XMP and an ICC profile in three parts") << WithSegments(plain, exif + xmp + icc) << plain;
    QTest::newRow("comments") << WithSegments(plain, MakeSegment(0xFE, QByteArray(40000, 'c'))) << plain;
    QTest::newRow("text after the end") << plain + QByteArray("\r\n-- appended by an uploader --\r\n") << plain;
    QTest::newRow("64 KB of zeros after the end") << plain + QByteArray(65536, '\0') << plain;
    QTest::newRow("another JPEG after the end") << plain + jpegfixtures::Encode(jpegfixtures::Pattern(16, 16)) << plain;
    QTest::newRow("no end marker") << plain.left(plain.size() - 2) << plain;
    QByteArray filled = plain;
    filled.replace("\xFF\xDB", QByteArray("\xFF\xFF\xFF\xDB", 4));
    QTest::newRow("fill bytes before markers") << filled << plain;
    QTest::newRow("16-bit quantisation tables") << WithSixteenBitTables(plain) << plain;
    // libjpeg supplies the standard tables, which are the ones our encoder
    // used, so the pixels are the same.
    QTest::newRow("no Huffman tables (motion JPEG)") << WithoutSegments(plain, 0xC4) << plain;
    QTest::newRow("restart marker after every block") << PlainWith([](Options& o) { o.restartInterval = 1; }) << plain;
    QTest::newRow("progressive") << PlainWith([](Options& o) { o.progressive = true; }) << plain;
    QTest::newRow("arithmetic coding") << PlainWith([](Options& o) { o.arithmetic = true; }) << plain;

    // Inverted CMYK as editors write it, in the forms they use.
    std::vector<std::uint8_t> inks;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            inks.insert(inks.end(),
                        {std::uint8_t(255 - 6 * x), std::uint8_t(255 - 10 * y), 200, std::uint8_t(255 - 3 * x)});
    const QByteArray adobe = jpegfixtures::EncodeCmyk(inks, 40, 24, Cmyk::Adobe);
    const QByteArray ycck = jpegfixtures::EncodeCmyk(inks, 40, 24, Cmyk::AdobeYcck);
    Options progressive;
    progressive.progressive = true;
    Options restarts;
    restarts.restartInterval = 2;
    QTest::newRow("Adobe CMYK, progressive")
        << jpegfixtures::EncodeCmyk(inks, 40, 24, Cmyk::Adobe, progressive) << adobe;
    QTest::newRow("Adobe YCCK, restart markers")
        << jpegfixtures::EncodeCmyk(inks, 40, 24, Cmyk::AdobeYcck, restarts) << ycck;
    QTest::newRow("Adobe YCCK with EXIF and ICC") << WithSegments(ycck, exif + icc) << ycck;
}

void TestHostile::samePixelsAsThePlainFile()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, reference);
    QVERIFY(!jpeg.isEmpty() && !reference.isEmpty());
    TJPEGImage picture;
    picture.LoadFromBytes(jpeg);
    const TBitmap expected = Decoded(reference);
    QCOMPARE(picture.Width(), expected.Width());
    QCOMPARE(picture.Height(), expected.Height());
    QVERIFY(SameBitmap(picture.Bitmap(), expected));
    // Unedited, the file is kept as it came, extra bytes and all.
    QCOMPARE(picture.JpegData(), jpeg);
}

// Variants libjpeg cannot decode, and damage it cannot get past: a message,
// at load when the header shows it, else at the first decode.
void TestHostile::refusedWithTheCodecsMessage_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QString>("message");

    const QByteArray plain = Plain();
    const auto precision = [](int bits) { return [bits](QByteArray& frame) { frame[0] = char(bits); }; };
    QTest::newRow("12-bit samples") << EditSegment(plain, 0xC0, precision(12), 0xC1) << Stage::Load
                                    << CodecError(JERR_BAD_PRECISION);
    QTest::newRow("16-bit samples") << EditSegment(plain, 0xC0, precision(16), 0xC1) << Stage::Load
                                    << CodecError(JERR_BAD_PRECISION);
    QTest::newRow("lossless") << EditSegment(
                                     plain, 0xC0, [](QByteArray&) {}, 0xC3)
                              << Stage::Load << CodecError(JERR_SOF_UNSUPPORTED);
    QTest::newRow("hierarchical") << EditSegment(
                                         plain, 0xC0, [](QByteArray&) {}, 0xC5)
                                  << Stage::Load << CodecError(JERR_SOF_UNSUPPORTED);
    QTest::newRow("65000 x 65000 in a tiny file") << jpegfixtures::WithSize(plain, 65000, 65000) << Stage::Load
                                                  << QStringLiteral("JPEG image too large (65000 x 65000 pixels)");
    QTest::newRow("no picture, start and end only")
        << QByteArray("\xFF\xD8\xFF\xD9", 4) << Stage::Load << CodecError(JERR_NO_IMAGE);
    QTest::newRow("scan without frame") << WithoutSegments(plain, 0xC0) << Stage::Load << CodecError(JERR_SOS_NO_SOF);
    // Component 1's sampling byte: after precision, height, width, count and
    // the component's id.
    QTest::newRow("sampling factor 0") << EditSegment(plain, 0xC0, [](QByteArray& f) { f[7] = 0x01; }) << Stage::Load
                                       << CodecError(JERR_BAD_SAMPLING);
    QTest::newRow("no quantisation tables")
        << WithoutSegments(plain, 0xDB) << Stage::Decode << CodecError(JERR_NO_QUANT_TABLE);
    // The scan asks for Huffman tables 3, which nothing defines.
    QTest::newRow("undefined Huffman table") << EditSegment(plain, 0xDA, [](QByteArray& scan) { scan[2] = 0x33; })
                                             << Stage::Decode << CodecError(JERR_NO_HUFF_TABLE);
}

void TestHostile::refusedWithTheCodecsMessage()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(Stage, stage);
    QFETCH(QString, message);
    TJPEGImage picture;
    const QByteArray previous = Plain();
    picture.LoadFromBytes(previous);
    try {
        picture.LoadFromBytes(jpeg);
        QCOMPARE(stage, Stage::Decode);
        picture.EnsureBitmap();
        QFAIL("decoded");
    } catch (const EJPEG& e) {
        QCOMPARE(e.Message(), message);
    }
    if (stage == Stage::Load) {
        QCOMPARE(picture.JpegData(), previous);
    } else {
        // Still a picture with its size; every later use fails the same way.
        QVERIFY(!picture.HasBitmap());
        QCOMPARE(picture.Width(), 48);
        QVERIFY_THROWS_EXCEPTION(EJPEG, picture.EnsureBitmap());
    }
}

// The pixel limit is a count of pixels, not a side: exactly MaxPixels loads
// (nothing is decoded here) when its data pays for them, one row more is
// refused at load.
void TestHostile::sizeLimitBoundary()
{
    static_assert(TJPEGImage::MaxPixels == 50000LL * 5000);
    const qsizetype paid = TJPEGImage::MaxPixels / JpegPixelsPerByte + 1;
    TJPEGImage picture;
    picture.LoadFromBytes(hostilejpegs::WithDataBytes(jpegfixtures::WithSize(Plain(), 50000, 5000), paid));
    QCOMPARE(picture.Width(), 50000);
    QCOMPARE(picture.Height(), 5000);
    try {
        picture.LoadFromBytes(hostilejpegs::WithDataBytes(jpegfixtures::WithSize(Plain(), 50000, 5001), paid));
        QFAIL("loaded");
    } catch (const EJPEG& e) {
        QCOMPARE(e.Message(), QStringLiteral("JPEG image too large (50000 x 5001 pixels)"));
    }
    QCOMPARE(picture.Height(), 5000);
}

// Files of a few KB whose decode would take most of a minute and gigabytes
// (hostilejpegs.h): refused at load, from their markers, before anything
// is decoded; the message names the file and what is out of proportion.
void TestHostile::outOfProportionRefusedAtLoad_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QString>("message");
    for (const hostilejpegs::Case& c : hostilejpegs::Cases()) {
        TJpegLayout layout;
        WalkJpegLayout(c.bytes, layout);
        QVERIFY(c.bytes.size() < 20000);
        QVERIFY(layout.scans <= JpegMaxScans);
        const QString size = QStringLiteral("%1 x %2 pixels").arg(layout.width).arg(layout.height);
        const QString data = QStringLiteral("from %1 bytes of image data").arg(layout.dataBytes);
        QTest::newRow(qPrintable(c.name))
            << c.bytes
            << (c.tooCostly ? QStringLiteral("%1: JPEG data has too many scans for its size (%2 scans of %3 %4)")
                                  .arg(c.name, QString::number(layout.scans), size, data)
                            : QStringLiteral("%1: JPEG image too large for its data (%2 %3)").arg(c.name, size, data));
    }
}

void TestHostile::outOfProportionRefusedAtLoad()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QString, message);
    TJPEGImage picture;
    picture.LoadFromBytes(Plain());
    const std::uint64_t before = picture.ContentId();
    try {
        picture.LoadFromBytes(jpeg);
        QFAIL("loaded");
    } catch (const EJpegFailure& e) {
        QCOMPARE(JpegErrorMessage(QString(QTest::currentDataTag()), e.Error()), message);
    }
    QCOMPARE(picture.ContentId(), before);
}

// Where the bounds lie: any file may have JpegFreePixels pixels and
// JpegFreeBlockScans block scans; beyond them each byte of scan data pays
// for JpegPixelsPerByte pixels and JpegBlockScansPerByte block scans. Only
// the header is read here.
void TestHostile::costBoundaries_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("kind");  // TJpegError::Kind

    using Kind = TJpegError::Kind;
    static_assert(JpegFreePixels == 8000LL * 8000);
    const QByteArray plain = Plain();
    const auto dataOf = [](const QByteArray& jpeg) {
        TJpegLayout layout;
        WalkJpegLayout(jpeg, layout);
        return layout;
    };
    const QByteArray free = jpegfixtures::WithSize(plain, 8000, 8000);
    const QByteArray over = jpegfixtures::WithSize(plain, 8000, 8001);
    const qsizetype overData = dataOf(over).dataBytes;
    const qsizetype pays = (8000LL * 8001 + JpegPixelsPerByte - 1) / JpegPixelsPerByte;
    QTest::newRow("free pixels") << free << int(Kind::None);
    QTest::newRow("one row more") << over << int(Kind::TooLittleData);
    QTest::newRow("one row more, paid") << hostilejpegs::WithDataBytes(over, pays - overData) << int(Kind::None);
    QTest::newRow("one row more, a byte short")
        << hostilejpegs::WithDataBytes(over, pays - overData - 1) << int(Kind::TooLittleData);

    const QByteArray progressive = PlainWith([](Options& o) { o.progressive = true; });
    const QByteArray scans = hostilejpegs::WithScans(jpegfixtures::WithSize(progressive, 4000, 4000), 500);
    const TJpegLayout layout = dataOf(scans);
    const qsizetype scansPay = (layout.blockScans + JpegBlockScansPerByte - 1) / JpegBlockScansPerByte;
    QTest::newRow("16 MP, 500 scans") << scans << int(Kind::TooCostly);
    QTest::newRow("16 MP, 500 scans, paid")
        << hostilejpegs::WithDataBytes(scans, scansPay - layout.dataBytes) << int(Kind::None);
    QTest::newRow("16 MP, 500 scans, a byte short")
        << hostilejpegs::WithDataBytes(scans, scansPay - layout.dataBytes - 1) << int(Kind::TooCostly);
    QTest::newRow("16 MP, 200 scans") << hostilejpegs::WithScans(jpegfixtures::WithSize(progressive, 4000, 4000), 200)
                                      << int(Kind::None);
}

void TestHostile::costBoundaries()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, kind);
    TJPEGImage picture;
    try {
        picture.LoadFromBytes(jpeg);
        QCOMPARE(int(TJpegError::Kind::None), kind);
        QVERIFY(!picture.HasBitmap());
    } catch (const EJpegFailure& e) {
        QCOMPARE(int(e.Error().kind), kind);
    }
}

void TestHostile::cutOffAtEveryLength_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::newRow("baseline") << Plain();
    QTest::newRow("restart markers") << PlainWith([](Options& o) { o.restartInterval = 2; });
    QTest::newRow("Adobe YCCK") << jpegfixtures::EncodeCmykFill(24, 16, 10, 200, 30, 40, Cmyk::AdobeYcck);
    QTest::newRow("progressive") << PlainWith([](Options& o) { o.progressive = true; });
    QTest::newRow("arithmetic progressive") << PlainWith([](Options& o) { o.arithmetic = o.progressive = true; });
}

// A photo cut off at any byte: refused at load when the cut leaves no scan
// to read; otherwise it loads and shows what the file held at full size,
// libjpeg filling in the rest. Never a crash, never a wrong size.
void TestHostile::cutOffAtEveryLength()
{
    QFETCH(QByteArray, jpeg);
    const qsizetype scan = FirstScanStart(jpeg);
    const TBitmap whole = Decoded(jpeg);
    for (qsizetype length = 0; length < jpeg.size(); ++length) {
        const QString where = QStringLiteral("cut at %1 of %2").arg(length).arg(jpeg.size());
        TJPEGImage picture;
        try {
            picture.LoadFromBytes(jpeg.left(length));
        } catch (const EJPEG&) {
            QVERIFY2(length < scan, qPrintable(where));
            continue;
        }
        QVERIFY2(length >= scan, qPrintable(where));
        QCOMPARE(picture.Width(), whole.Width());
        try {
            const TBitmap& shown = picture.Bitmap();
            QCOMPARE(shown.Width(), whole.Width());
            QCOMPARE(shown.Height(), whole.Height());
        } catch (const EJPEG& e) {
            QFAIL(qPrintable(where + QStringLiteral(": ") + e.Message()));
        }
    }
}

// Cut off inside the tables that open a later scan, a progressive photo
// shows exactly the scans before them, as if the file ended there.
void TestHostile::progressiveCutInsideTablesShowsEarlierScans()
{
    const QByteArray jpeg = PlainWith([](Options& o) { o.progressive = true; });
    const qsizetype table = jpeg.indexOf("\xFF\xC4", FirstScanStart(jpeg));
    QVERIFY(table > 0);
    const TBitmap earlier = Decoded(jpeg.left(table) + "\xFF\xD9");
    for (const qsizetype into : {1, 2, 5, 9}) {
        TJPEGImage picture;
        picture.LoadFromBytes(jpeg.left(table + into));
        QVERIFY(SameBitmap(picture.Bitmap(), earlier));
    }
    QVERIFY(!SameBitmap(earlier, Decoded(jpeg)));
}

// A fit that rounds a side down to 0 (Width 99 for a 6500 x 10 panorama,
// no text strip) leaves pixels of no area. Encoding them is the codec's
// error; it must never become an empty file.
void TestHostile::fitToNothingIsNeverEncoded()
{
    TJPEGImage picture;
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(6500, 10)));
    ProcessPicture(picture, 99, FitMode::Width, BorderType::None, 0, false, clWhite);
    QCOMPARE(picture.Width(), 99);
    QCOMPARE(picture.Height(), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            picture.EnsureJpegData();
            QFAIL("encoded");
        } catch (const EJPEG& e) {
            QCOMPARE(e.Message(), CodecError(JERR_EMPTY_IMAGE));
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("out.jpg");
    QVERIFY_THROWS_EXCEPTION(EJPEG, picture.SaveToFile(path));
    QVERIFY(!QFile::exists(path));
}

void TestHostile::resultTooLargeIsOutOfMemory_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("wide");  // 32-bit
    // Just over 2 GiB, in both layouts, and far over.
    QTest::newRow("24-bit, 30000 x 23861") << 30000 << 23861 << false;
    QTest::newRow("32-bit, 23171 x 23171") << 23171 << 23171 << true;
    QTest::newRow("24-bit, 65500 x 65500") << 65500 << 65500 << false;
}

// Refused before anything is asked of the system, so the refusal is
// immediate and the machine keeps its memory.
void TestHostile::resultTooLargeIsOutOfMemory()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, wide);
    const TPixelFormat format = wide ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, TBitmap(width, height, format));
    TBitmap bitmap(16, 16, format);
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, bitmap.SetSize(width, height));
    QCOMPARE(bitmap.Width(), 16);
}

// ... and so is a Process whose result would be too large: Percent 3000 of
// a 1000 x 1000 photo asks for 2.7 GB. The picture stays as it was and the
// next, sensible Process works.
void TestHostile::processTooLargeKeepsThePicture()
{
    const TBitmap pattern = jpegfixtures::Pattern(1000, 1000);
    TJPEGImage picture;
    picture.LoadFromBytes(jpegfixtures::Encode(pattern));
    const TBitmap before = picture.Bitmap();
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                             ProcessPicture(picture, 3000, FitMode::Percent, BorderType::Simple, 15, true, clWhite));
    QVERIFY(SameBitmap(picture.Bitmap(), before));
    ProcessPicture(picture, 500, FitMode::Max, BorderType::Simple, 15, true, clWhite);
    QCOMPARE(picture.Width(), 500);
    QCOMPARE(picture.Height(), 530);
}

void TestHostile::hugeCaptionFontsStayOnThePicture_data()
{
    QTest::addColumn<int>("fontHeight");
    QTest::newRow("3000-pixel characters") << -3000;
    QTest::newRow("16384-pixel characters, the largest a settings file may hold") << -16384;
    QTest::newRow("16384-pixel cell") << 16384;
}

// A full block in a font far larger than the picture: its lowest part
// covers the picture, and drawing it costs no more than the picture does
// (it used to cost a layer the size of the whole glyph: gigabytes).
void TestHostile::hugeCaptionFontsStayOnThePicture()
{
    QFETCH(int, fontHeight);
    TFont font;
    font.Name = QStringLiteral("DejaVu Sans");  // has the full block
    font.Height = fontHeight;
    font.Color = clBlack;
    TBitmap bitmap(120, 90);
    bitmap.Canvas().Brush.Color = clWhite;
    bitmap.Canvas().FillRect(TRect{0, 0, 120, 90});
    DrawCaption(bitmap, QStringLiteral("\u2588"), font, 0, 0, true, false);
    QCOMPARE(bitmap.Width(), 120);
    int black = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            black += bitmap.Pixel(x, y) == clBlack;
    QVERIFY2(black > 120 * 90 / 2, qPrintable(QString::number(black)));
}

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
