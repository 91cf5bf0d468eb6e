// SPDX-License-Identifier: GPL-3.0-or-later
// TJPEGImage: loading, sizes at each scale, decoding of every colour form,
// re-encoding, the EXIF orientation and the metadata carried into every
// encoding, and what a failed or hostile load leaves behind; and the codec
// under it reporting its failures as data.
#include "platform/exceptions.h"
#include "platform/fileio.h"
#include "platform/jpegcodec.h"
#include "platform/jpegimage.h"
#include "platform/stageclock.h"

#include "coresupport.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>

using namespace lumivast;
using jpegfixtures::Cmyk;
using jpegfixtures::Options;
using jpegfixtures::Space;
using testsupport::Decoded;

// QTest data columns and QFETCH only take types known to the meta-type system, so each enum and
// struct used as a column is declared here.
Q_DECLARE_METATYPE(lumivast::TJPEGScale)
Q_DECLARE_METATYPE(jpegfixtures::Options)
Q_DECLARE_METATYPE(lumivast::TJpegRead)
Q_DECLARE_METATYPE(lumivast::TJpegError::Kind)
Q_DECLARE_METATYPE(lumivast::TSourceColour)

namespace {

// Averages the absolute difference per colour channel over all pixels, so the result lies in
// 0..255. Example: two 2 x 2 bitmaps that differ only by 3 in one pixel's red give 3 / (3 * 4) =
// 0.25.
double MeanAbsDiff(const TBitmap& a, const TBitmap& b)
{
    // Bitmaps of different sizes get a huge value, so every "< 3", "< 4" or "== 0.0" check on them
    // fails instead of reading past a row.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            // Shifts 0, 8 and 16 pick the three colour bytes of a TColor; the fourth byte is never
            // compared.
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(((p >> shift) & 0xFF) - ((q >> shift) & 0xFF));
        }
    // Divides by three channels times the pixel count, so the figure is a per-sample mean.
    return sum / (3.0 * a.Width() * a.Height());
}

// Each pixel the mean of a d x d block (clipped at the edges).
TBitmap BoxShrink(const TBitmap& source, int d)
{
    // Sides round up, as the reduced decodes do: 75 wide at d = 4 gives 19 columns, the last one
    // averaging source columns 72..74 only.
    TBitmap shrunk((source.Width() + d - 1) / d, (source.Height() + d - 1) / d);
    for (int y = 0; y < shrunk.Height(); ++y)
        for (int x = 0; x < shrunk.Width(); ++x)
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0, count = 0;
                // Both loops stop at the source's edge, and count counts only the samples actually
                // read, so edge blocks average fewer pixels instead of dividing by d * d.
                for (int sy = y * d; sy < std::min(source.Height(), (y + 1) * d); ++sy)
                    for (int sx = x * d; sx < std::min(source.Width(), (x + 1) * d); ++sx, ++count)
                        sum += source.ScanLine(sy)[3 * sx + channel];
                // Rounded integer mean: a sum of 10 over 4 samples gives (10 + 2) / 4 = 3.
                shrunk.ScanLine(y)[3 * x + channel] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
    return shrunk;
}

// Builds a one-colour bitmap for colour checks; a flat area keeps lossy coding close to the exact
// value.
TBitmap Flat(int width, int height, int r, int g, int b)
{
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, r | g << 8 | b << 16);
    return bitmap;
}

// libjpeg's quality scaling of the example tables of the JPEG standard, in
// the zigzag order a DQT segment stores them, with baseline's 255 cap.
QByteArray ExpectedTable(int which, int quality)
{
    // Both example tables are written in natural row-major order; zigzag below reorders them into
    // the order a DQT segment stores.
    static const int luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int chroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // zigzag[i] is the row-major position of the i-th stored coefficient: i = 2 gives 8, the first
    // entry of the second row, which is 12 in the luma table.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // libjpeg's scaling factor in percent: quality 75 gives 200 - 150 = 50, quality 10 gives 500,
    // quality 100 gives 0.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QByteArray table(1, static_cast<char>(which));  // precision 0 (8-bit), table number
    for (int i = 0; i < 64; ++i) {
        // Table 0 is the luma table; any other number takes the chroma table.
        const int base = (which == 0 ? luma : chroma)[zigzag[i]];
        // At quality 75 the first luma entry becomes (16 * 50 + 50) / 100 = 8. The bounds matter
        // at both ends: quality 100 gives 0, raised to 1, and quality 1 gives 800, cut to 255.
        table.append(static_cast<char>(qBound(1, (base * scale + 50) / 100, 255)));
    }
    // Returns the 65-byte block a DQT payload holds per table, so two of them concatenated compare
    // directly with QuantTables().
    return table;
}

}  // namespace

// QtTest runs each private slot as a test; a slot named X_data fills rows that X then reads one at
// a time with QFETCH.
class TestJpegImage : public QObject {
    Q_OBJECT

private slots:
    void reportedSize_data();
    void reportedSize();
    void decodedSizeMatchesReported_data();
    void decodedSizeMatchesReported();
    void decodesEveryCodingVariant_data();
    void decodesEveryCodingVariant();
    void decodedColours_data();
    void decodedColours();
    void greyscaleIs24BitWithEqualChannels();
    void uneditedSaveIsByteIdentical();
    void reencodeIsBaselineAtQuality_data();
    void reencodeIsBaselineAtQuality();
    void progressiveFlag_data();
    void progressiveFlag();
    void thirtyTwoBitPixelsEncodeLikeTwentyFour();
    void failedLoadKeepsPicture_data();
    void failedLoadKeepsPicture();
    void cutOffPhotoShowsReadableHead();
    void tooManyScansRefused();
    void failedDecodeIsRemembered();
    void boundedRead_data();
    void boundedRead();
    void eighthFromTheDcScans_data();
    void eighthFromTheDcScans();
    void editThenScaleChangeDecodesTheEdit();
    void assignFromPicture();
    void offeredDecodeAtItsScaleOnly();
    void recompressWithoutPixelsEmptiesData();
    void sizeCannotBeSet();
    void unicodeFileName();
    void codecDecodeResult_data();
    void codecDecodeResult();
    void codecEncodeFailureIsData();
    // QtTest calls initTestCase once before every other slot, whatever its place in this list.
    void initTestCase();
    void orientationApplied_data();
    void orientationApplied();
    void encodingCarriesMetadata();
    void taggedOneEncodesLikeUntagged();
    void profileKeptOnlyForRgbSource_data();
    void profileKeptOnlyForRgbSource();
    void corruptExifDroppedEncodingSucceeds();
};

// Expected sizes round up at each scale and never reach zero; the rows below show it.
void TestJpegImage::reportedSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<TJPEGScale>("scale");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    QTest::newRow("4000x3000 full") << 4000 << 3000 << TJPEGScale::jsFullSize << 4000 << 3000;
    QTest::newRow("4000x3000 half") << 4000 << 3000 << TJPEGScale::jsHalf << 2000 << 1500;
    // An odd side rounds up: 4001 / 2 = 2000.5, reported as 2001.
    QTest::newRow("4001x3001 half") << 4001 << 3001 << TJPEGScale::jsHalf << 2001 << 1501;
    QTest::newRow("4001x3001 quarter") << 4001 << 3001 << TJPEGScale::jsQuarter << 1001 << 751;
    // 3001 / 8 = 375.125 rounds up to 376.
    QTest::newRow("4001x3001 eighth") << 4001 << 3001 << TJPEGScale::jsEighth << 501 << 376;
    // A side smaller than the divisor still reports 1 pixel, never 0.
    QTest::newRow("7x1 eighth") << 7 << 1 << TJPEGScale::jsEighth << 1 << 1;
}

// Sizes come from the header alone: these headers lie about the tiny scan
// behind them, and nothing is decoded.
void TestJpegImage::reportedSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(TJPEGScale, scale);
    TJPEGImage picture;
    // WithSize rewrites only the frame header's size over an 8 x 8 encoding, so the sizes can be
    // large while the file stays tiny.
    picture.LoadFromBytes(jpegfixtures::WithSize(jpegfixtures::Encode(jpegfixtures::Pattern(8, 8)), width, height));
    // The scale is set before asking for sizes, so Width and Height are the reduced ones, derived
    // from the header.
    picture.SetDecodeScale(scale);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedHeight);
    QCOMPARE(picture.Width(), expectedWidth);
    QCOMPARE(picture.Height(), expectedHeight);
    // No bitmap after reading the sizes proves that Width and Height did not decode.
    QVERIFY(!picture.HasBitmap());
}

void TestJpegImage::decodedSizeMatchesReported_data()
{
    QTest::addColumn<TJPEGScale>("scale");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("divisor");
    // Each entry is a row-name prefix, the scale and the divisor that BoxShrink uses to build the
    // reference.
    const std::tuple<const char*, TJPEGScale, int> scales[] = {{"full", TJPEGScale::jsFullSize, 1},
                                                               {"half", TJPEGScale::jsHalf, 2},
                                                               {"quarter", TJPEGScale::jsQuarter, 4},
                                                               {"eighth", TJPEGScale::jsEighth, 8}};
    // Every scale is run on a baseline and a progressive encoding of the same picture.
    for (const auto& [name, scale, divisor] : scales) {
        QTest::addRow("%s baseline", name) << scale << false << divisor;
        QTest::addRow("%s progressive", name) << scale << true << divisor;
    }
}

// The sizes are read before Bitmap() is called, so the header-derived sizes are then checked
// against what the decode really produced.
void TestJpegImage::decodedSizeMatchesReported()
{
    QFETCH(TJPEGScale, scale);
    QFETCH(bool, progressive);
    QFETCH(int, divisor);
    Options options;
    options.progressive = progressive;
    TJPEGImage picture;
    // 75 x 41 is odd on both sides and not a multiple of 8, so each reduced size exercises the
    // rounding: at 1/8 it is 10 x 6.
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(75, 41), options));
    picture.SetDecodeScale(scale);
    const int width = picture.Width();
    const int height = picture.Height();
    const TBitmap& bitmap = picture.Bitmap();
    QCOMPARE(bitmap.Width(), width);
    QCOMPARE(bitmap.Height(), height);
    QCOMPARE(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Reduced decodes show the picture averaged over d x d blocks.
    const double diff = MeanAbsDiff(bitmap, BoxShrink(jpegfixtures::Pattern(75, 41), divisor));
    // Tolerance of 4 in 0..255 allows lossy coding and scaled-IDCT rounding but not a wrong scale
    // or shift.
    QVERIFY2(diff < 4, qPrintable(QString::number(diff)));
}

void TestJpegImage::decodesEveryCodingVariant_data()
{
    QTest::addColumn<Options>("options");
    // Builds an Options from the defaults with one change applied; the generic lambda accepts each
    // differently typed lambda below.
    const auto with = [](auto change) {
        Options o;
        change(o);
        return o;
    };
    QTest::newRow("baseline 4:2:0") << Options{};
    // Sampling factors of 1 on both axes give the luma plane no more samples than chroma, which
    // the row names as 4:4:4; the default rows are 4:2:0.
    QTest::newRow("4:4:4") << with([](Options& o) { o.lumaH = o.lumaV = 1; });
    QTest::newRow("4:2:2") << with([](Options& o) { o.lumaV = 1; });
    QTest::newRow("4:4:0") << with([](Options& o) { o.lumaH = 1; });
    QTest::newRow("progressive") << with([](Options& o) { o.progressive = true; });
    QTest::newRow("restart markers") << with([](Options& o) { o.restartInterval = 3; });
    QTest::newRow("arithmetic") << with([](Options& o) { o.arithmetic = true; });
    QTest::newRow("arithmetic progressive") << with([](Options& o) { o.arithmetic = o.progressive = true; });
    QTest::newRow("RGB without transform") << with([](Options& o) { o.space = Space::RGB; });
}

void TestJpegImage::decodesEveryCodingVariant()
{
    QFETCH(Options, options);
    // 61 x 45 does not fill whole MCUs, so partial edge blocks are decoded as well.
    const TBitmap pattern = jpegfixtures::Pattern(61, 45);
    const QByteArray jpeg = jpegfixtures::Encode(pattern, options);
    QVERIFY(!jpeg.isEmpty());
    const TBitmap decoded = Decoded(jpeg);
    QCOMPARE(decoded.PixelFormat(), TPixelFormat::pf24bit);
    // MeanAbsDiff is computed a second time only to print the value when the check fails.
    QVERIFY2(MeanAbsDiff(decoded, pattern) < 3, qPrintable(QString::number(MeanAbsDiff(decoded, pattern))));
}

void TestJpegImage::decodedColours_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    Options best;
    // Quality 100 keeps a flat colour within the ±3 tolerance that decodedColours allows.
    best.quality = 100;
    Options rgb = best;
    rgb.space = Space::RGB;
    Options grey = best;
    grey.space = Space::Gray;
    using jpegfixtures::EncodeCmykFill;
    QTest::newRow("YCbCr") << jpegfixtures::Encode(Flat(16, 16, 200, 40, 90), best) << 200 << 40 << 90;
    QTest::newRow("RGB") << jpegfixtures::Encode(Flat(16, 16, 30, 220, 140), rgb) << 30 << 220 << 140;
    QTest::newRow("grey") << jpegfixtures::Encode(Flat(16, 16, 120, 120, 120), grey) << 120 << 120 << 120;
    // Plain CMYK samples are ink: 255 is full ink.
    QTest::newRow("CMYK cyan") << EncodeCmykFill(16, 16, 255, 0, 0, 0, Cmyk::Plain, best) << 0 << 255 << 255;
    QTest::newRow("CMYK black") << EncodeCmykFill(16, 16, 0, 0, 0, 255, Cmyk::Plain, best) << 0 << 0 << 0;
    QTest::newRow("CMYK white") << EncodeCmykFill(16, 16, 0, 0, 0, 0, Cmyk::Plain, best) << 255 << 255 << 255;
    // Each channel is the paper left by its ink, darkened by the black: red = 255 * (255 - 64) /
    // 255 = 191, green = (255 - 128) * 191 / 255 ≈ 95, blue = 191.
    QTest::newRow("CMYK half magenta, quarter black")
        << EncodeCmykFill(16, 16, 0, 128, 0, 64, Cmyk::Plain, best) << 191 << 95 << 191;
    // With an Adobe marker the same inks are stored inverted.
    QTest::newRow("Adobe CMYK cyan") << EncodeCmykFill(16, 16, 0, 255, 255, 255, Cmyk::Adobe, best) << 0 << 255 << 255;
    // Inverted, 127 stored means 128 of black ink, leaving 255 - 128 = 127 in each channel.
    QTest::newRow("Adobe CMYK half black")
        << EncodeCmykFill(16, 16, 255, 255, 255, 127, Cmyk::Adobe, best) << 127 << 127 << 127;
    QTest::newRow("Adobe CMYK white") << EncodeCmykFill(16, 16, 255, 255, 255, 255, Cmyk::Adobe, best) << 255 << 255
                                      << 255;
    // YCCK stores the same inverted inks after a colour transform of their CMY part, so the
    // expected colours match the Adobe CMYK rows.
    QTest::newRow("Adobe YCCK cyan") << EncodeCmykFill(16, 16, 0, 255, 255, 255, Cmyk::AdobeYcck, best) << 0 << 255
                                     << 255;
    QTest::newRow("Adobe YCCK magenta") << EncodeCmykFill(16, 16, 255, 0, 255, 255, Cmyk::AdobeYcck, best) << 255 << 0
                                        << 255;
    QTest::newRow("Adobe YCCK yellow, half black")
        << EncodeCmykFill(16, 16, 255, 255, 0, 127, Cmyk::AdobeYcck, best) << 127 << 127 << 0;
}

void TestJpegImage::decodedColours()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QVERIFY(!jpeg.isEmpty());
    const TBitmap decoded = Decoded(jpeg);
    QCOMPARE(decoded.PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(decoded.Width(), 16);
    // The centre of the 16 x 16 square is read, away from its edges.
    const TColor c = decoded.Pixel(8, 8);
    // Unpacked in the same byte order that Flat packs.
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    const QString got = QStringLiteral("got %1 %2 %3").arg(r).arg(g).arg(b);
    // Each channel may be off by up to 3 for lossy coding and colour conversion.
    QVERIFY2(std::abs(r - red) <= 3 && std::abs(g - green) <= 3 && std::abs(b - blue) <= 3, qPrintable(got));
}

// A greyscale file decodes to 24-bit pixels whose three bytes are equal, not to a one-channel
// bitmap.
void TestJpegImage::greyscaleIs24BitWithEqualChannels()
{
    Options grey;
    grey.space = Space::Gray;
    const TBitmap decoded = Decoded(jpegfixtures::Encode(jpegfixtures::Pattern(50, 30), grey));
    QCOMPARE(decoded.PixelFormat(), TPixelFormat::pf24bit);
    QCOMPARE(decoded.Width(), 50);
    int distinct = 0;
    for (int y = 0; y < decoded.Height(); ++y)
        for (int x = 0; x < decoded.Width(); ++x) {
            const std::uint8_t* p = decoded.ScanLine(y) + 3 * x;
            QVERIFY(p[0] == p[1] && p[1] == p[2]);
            // Counts pixels that differ from the first one, so a decode that came out as one flat
            // grey also fails.
            distinct += p[0] != decoded.ScanLine(0)[0];
        }
    QVERIFY(distinct > 0);
}

// Decoding, at full size and then at a quarter, must leave the loaded bytes untouched, so an
// unedited save writes back exactly the file that was read.
void TestJpegImage::uneditedSaveIsByteIdentical()
{
    QTemporaryDir dir;
    // Restart markers and bytes after the end marker must survive as well.
    Options options;
    options.restartInterval = 2;
    // The text after the end marker must survive as well.
    const QByteArray source = jpegfixtures::Encode(jpegfixtures::Pattern(40, 24), options) + "trailing bytes";
    const QString in = dir.filePath("in.jpg");
    QVERIFY(testsupport::WriteAll(in, source));

    TJPEGImage picture;
    picture.LoadFromFile(in);
    picture.EnsureBitmap();
    // A scale change between the two decodes drops the first bitmap but must not touch the stored
    // bytes.
    picture.SetDecodeScale(TJPEGScale::jsQuarter);
    picture.EnsureBitmap();
    const QString out = dir.filePath("out.jpg");
    picture.SaveToFile(out);
    QCOMPARE(testsupport::ReadAll(out), source);
    QCOMPARE(picture.JpegData(), source);
}

void TestJpegImage::reencodeIsBaselineAtQuality_data()
{
    QTest::addColumn<int>("quality");  // 0: leave the quality a load gives
    QTest::addColumn<int>("expected");
    // The quality set before loading is replaced by the 90 a load gives, so 90 is expected here.
    QTest::newRow("after load") << 0 << 90;
    for (int q : {1, 10, 49, 50, 75, 100})
        QTest::addRow("quality %d", q) << q << q;
}

void TestJpegImage::reencodeIsBaselineAtQuality()
{
    QFETCH(int, quality);
    QFETCH(int, expected);
    TJPEGImage picture;
    picture.JpegQuality = 30;  // a load starts a new picture at 90
    Options source;
    source.quality = 60;
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(40, 40), source));
    const TBitmap pattern = jpegfixtures::Pattern(48, 32);
    // Assigning pixels makes the loaded bytes stale; JpegData() then encodes them with the
    // JpegQuality current at that moment, which is why the quality is set after this line.
    picture.Assign(pattern);
    if (quality)
        picture.JpegQuality = quality;

    const QByteArray data = picture.JpegData();
    // 0xC0 is the baseline frame marker, whatever the source's coding.
    QCOMPARE(jpegfixtures::SofMarker(data), 0xC0);
    // Both tables are compared with libjpeg's scaling of the standard tables: at quality 1 most
    // entries are at the 255 cap, at 100 every entry is 1.
    QCOMPARE(jpegfixtures::QuantTables(data), ExpectedTable(0, expected) + ExpectedTable(1, expected));
    QVERIFY(picture.HasBitmap());  // the pixels stay for the next edit
    // Below quality 50 the tables are too coarse for the pixel tolerance, so pixels are compared
    // only from 50 up.
    if (expected >= 50)
        QVERIFY(MeanAbsDiff(Decoded(data), pattern) < 4);
}

void TestJpegImage::progressiveFlag_data()
{
    QTest::addColumn<bool>("progressiveSource");
    QTest::addColumn<int>("setFlag");  // -1: leave the flag the load set
    QTest::addColumn<int>("expectedMarker");
    QTest::newRow("baseline source") << false << -1 << 0xC0;
    QTest::newRow("progressive source") << true << -1 << 0xC2;
    QTest::newRow("progressive source, flag cleared") << true << 0 << 0xC0;
    QTest::newRow("baseline source, flag set") << false << 1 << 0xC2;
}

void TestJpegImage::progressiveFlag()
{
    QFETCH(bool, progressiveSource);
    QFETCH(int, setFlag);
    QFETCH(int, expectedMarker);
    Options options;
    options.progressive = progressiveSource;
    TJPEGImage picture;
    // Starting from the opposite value proves that the load set the flag from the file.
    picture.ProgressiveEncoding = !progressiveSource;  // a load sets it from the file
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(32, 32), options));
    // ProgressiveDisplay reports how the loaded file itself is coded.
    QCOMPARE(picture.ProgressiveDisplay(), progressiveSource);
    QCOMPARE(picture.ProgressiveEncoding, progressiveSource);
    if (setFlag >= 0)
        picture.ProgressiveEncoding = setFlag;
    // Pixels are decoded first, because Recompress without pixels leaves empty data (see
    // recompressWithoutPixelsEmptiesData).
    picture.EnsureBitmap();
    // Re-encodes from the bitmap, so the frame marker follows ProgressiveEncoding: 0xC2
    // progressive, 0xC0 baseline.
    picture.Recompress();
    QCOMPARE(jpegfixtures::SofMarker(picture.JpegData()), expectedMarker);
}

// After a quarter turn the held pixels are 32-bit; the fourth byte must not
// leak into the encoding.
void TestJpegImage::thirtyTwoBitPixelsEncodeLikeTwentyFour()
{
    // The same pattern is held twice, as 24-bit and as 32-bit pixels.
    const TBitmap pattern = jpegfixtures::Pattern(33, 21);
    TBitmap wide = pattern;
    wide.SetPixelFormat(TPixelFormat::pf32bit);
    for (int y = 0; y < wide.Height(); ++y)
        for (int x = 0; x < wide.Width(); ++x)
            wide.ScanLine(y)[4 * x + 3] = static_cast<std::uint8_t>(x * 37 + y);

    TJPEGImage narrowPicture, widePicture;
    narrowPicture.Assign(pattern);
    // Moved in, so the picture keeps the 32-bit layout, as the next check confirms.
    widePicture.Assign(std::move(wide));
    QCOMPARE(widePicture.Bitmap().PixelFormat(), TPixelFormat::pf32bit);
    const QByteArray data = widePicture.JpegData();
    // Byte-identical encodings prove the fourth byte is ignored.
    QCOMPARE(data, narrowPicture.JpegData());
    QVERIFY(MeanAbsDiff(Decoded(data), pattern) < 4);
}

void TestJpegImage::failedLoadKeepsPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");  // written to the file; null: no file at all
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("message");  // the start of the expected message

    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(16, 16));
    const auto segments = jpegfixtures::MarkerSegments(jpeg);
    // The segment's offset points at its length field, so offset - 2 is the FF DA marker itself:
    // cutting there keeps every table but no scan.
    const qsizetype sos = segments.last().offset - 2;
    // Builds a real PNG in memory so that one row is a valid picture file of another format.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // Only the fixed prefix of the codec's message is compared, as the code number differs from
    // row to row.
    const QString codec = QStringLiteral("JPEG error #");
    QTest::newRow("empty file") << QByteArray("") << false << codec;
    QTest::newRow("text file") << QByteArray("Just some notes, not a photo.\n") << false << codec;
    QTest::newRow("PNG named .jpg") << png << false << codec;
    QTest::newRow("only the start marker") << jpeg.left(2) << false << codec;
    const auto frame = std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.marker == 0xC0; });
    // Keeps the frame's length field and its first two payload bytes, then stops.
    QTest::newRow("cut in the frame header") << jpeg.left(frame->offset + 4) << false << codec;
    QTest::newRow("cut before the first scan") << jpeg.left(sos) << false << codec;
    // Length, component count and three component selectors, then the end:
    // libjpeg would make up the rest of the scan header and carry on.
    QTest::newRow("cut in the scan header") << jpeg.left(segments.last().offset + 9) << false << codec;
    // 60000 x 60000 is 3.6 billion pixels, over TJPEGImage::MaxPixels, so the size message comes
    // before any codec error.
    QTest::newRow("huge header") << jpegfixtures::WithSize(jpeg, 60000, 60000) << false
                                 << QStringLiteral("JPEG image too large (60000 x 60000 pixels)");
    // 65535 x 16 is few pixels, so this refusal is the codec's own, worded as a codec error.
    QTest::newRow("side above 65500") << jpegfixtures::WithSize(jpeg, 65535, 16) << false << codec;
    QTest::newRow("zero height") << jpegfixtures::WithSize(jpeg, 16, 0) << false << codec;
    // A null array writes no file at all, while the empty array above writes a file of zero bytes.
    QTest::newRow("missing file") << QByteArray() << false << QStringLiteral("Cannot open file \"");
    // A folder under the file's name fails at opening, like a missing file.
    QTest::newRow("folder") << QByteArray() << true << QStringLiteral("Cannot open file \"");
}

void TestJpegImage::failedLoadKeepsPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    if (folder)
        QVERIFY(QDir(dir.path()).mkdir("photo.jpg"));
    else if (!bytes.isNull())
        QVERIFY(testsupport::WriteAll(path, bytes));

    // A previous picture is set up with non-default scale, quality and flag, so any of them
    // changing on a failed load shows.
    TJPEGImage picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    const QByteArray previous = jpegfixtures::Encode(jpegfixtures::Pattern(40, 30));
    picture.LoadFromBytes(previous);
    picture.SetDecodeScale(TJPEGScale::jsHalf);
    picture.EnsureBitmap();
    picture.JpegQuality = 55;
    picture.ProgressiveEncoding = true;
    // Notices from the setup are forgotten, so only those caused by the failed load are counted.
    changes = 0;

    try {
        picture.LoadFromFile(path);
        QFAIL("the load succeeded");
    } catch (const Exception& e) {
        QVERIFY2(e.Message().startsWith(message), qPrintable(e.Message()));
        // Codec failures come as EJPEG; open failures are another Exception type, told apart by
        // the message prefix.
        const bool codec = dynamic_cast<const EJPEG*>(&e) != nullptr;
        QCOMPARE(codec, !message.startsWith("Cannot open"));
    }
    QCOMPARE(changes, 0);
    QVERIFY(picture.HasBitmap());
    // The earlier 40 x 30 picture at half scale: 20 x 15.
    QCOMPARE(picture.Width(), 20);
    QCOMPARE(picture.Height(), 15);
    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsHalf);
    QCOMPARE(picture.JpegQuality, 55);
    QCOMPARE(picture.ProgressiveEncoding, true);
    QCOMPARE(picture.JpegData(), previous);
}

// A photo cut off part way through its scan loads, and the rows that were
// in the file decode as they would from the whole file.
void TestJpegImage::cutOffPhotoShowsReadableHead()
{
    Options options;
    // With 4:4:4 sampling an MCU row covers 8 pixel rows, so rows near the top come from the start
    // of the scan data.
    options.lumaH = options.lumaV = 1;
    const QByteArray whole = jpegfixtures::Encode(jpegfixtures::Pattern(64, 64), options);
    const qsizetype scan = jpegfixtures::MarkerSegments(whole).last().offset;
    // Keeps everything up to the scan header plus 60% of the bytes from there on.
    const QByteArray cut = whole.left(scan + (whole.size() - scan) * 6 / 10);

    TJPEGImage picture;
    picture.LoadFromBytes(cut);
    QCOMPARE(picture.Width(), 64);
    const TBitmap head = picture.Bitmap();
    const TBitmap full = Decoded(whole);
    QCOMPARE(head.Height(), 64);
    // The first 16 rows must match the whole file's decode exactly.
    for (int y = 0; y < 16; ++y)
        QVERIFY(std::memcmp(head.ScanLine(y), full.ScanLine(y), 64 * 3) == 0);
    // The last row differs, showing it was filled in and not read from the cut file.
    QVERIFY(std::memcmp(head.ScanLine(63), full.ScanLine(63), 64 * 3) != 0);
}

// A file of thousands of (repeated) scans is refused at load, from a count
// of its start-of-scan markers: nothing of it is decoded. Exactly MaxScans
// scans still load. Start-of-scan bytes inside another segment (an EXIF
// thumbnail) are not scans.
void TestJpegImage::tooManyScansRefused()
{
    Options options;
    options.progressive = true;
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(16, 16), options);
    // The last scan runs from its FF DA to just before the end marker; copies of it are appended
    // to inflate the scan count.
    const qsizetype lastScan = jpeg.lastIndexOf("\xFF\xDA");
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    const auto withScans = [&](int scans) {
        QByteArray hostile = jpeg.left(jpeg.size() - 2);
        // Counting starts from the scans the encoding already has, so the file ends up with
        // exactly the requested number.
        for (int count = jpeg.count("\xFF\xDA"); count < scans; ++count)
            hostile += scan;
        return hostile + "\xFF\xD9";
    };
    const QByteArray previous = jpegfixtures::Encode(jpegfixtures::Pattern(8, 8));
    TJPEGImage picture;
    picture.LoadFromBytes(previous);
    // The stage clock is switched on and reset so that any time spent decoding would show, and its
    // earlier state is restored afterwards.
    const bool clockWasOn = StageClockOn;
    StageClockOn = true;
    ResetStageClock();
    try {
        picture.LoadFromBytes(withScans(10000));
        QFAIL("loaded");
    } catch (const EJPEG& e) {
        QCOMPARE(e.Message(), QStringLiteral("JPEG data has more than 500 scans"));
    }
    // No decode time proves the refusal came from the marker count, before any decoding.
    QCOMPARE(StageClockTimes()[static_cast<int>(TStage::Decode)], 0);
    StageClockOn = clockWasOn;
    // The refused load leaves the previous picture's bytes in place.
    QCOMPARE(picture.JpegData(), previous);

    picture.LoadFromBytes(withScans(TJPEGImage::MaxScans));
    picture.EnsureBitmap();
    QCOMPARE(picture.Width(), 16);
    QByteArray thumbnailScans;
    // 600 four-byte start-of-scan lookalikes, 2400 bytes, giving a length field of 2402 for the
    // APP1 segment.
    for (int i = 0; i < 600; ++i)
        thumbnailScans += "\xFF\xDA\x00\x02";
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char((thumbnailScans.size() + 2) >> 8) +
                            char((thumbnailScans.size() + 2) & 0xFF) + thumbnailScans;
    // The fake markers sit inside the APP1 payload; the load and decode must succeed, so they are
    // not counted as scans.
    picture.LoadFromBytes(jpeg.left(2) + app1 + jpeg.mid(2));
    picture.EnsureBitmap();
}

// A decode that fails is remembered with its error for that scale until
// the content changes: asking again throws the same without decoding.
void TestJpegImage::failedDecodeIsRemembered()
{
    QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(48, 32));
    // Without its quantisation tables the header loads, the decode fails.
    for (const jpegfixtures::Segment& s : jpegfixtures::MarkerSegments(jpeg))
        if (s.marker == 0xDB) {
            // Removes marker, length and payload of the first DQT segment found.
            jpeg.remove(s.offset - 2, s.payload.size() + 4);
            // Stops after one removal, since later segments' offsets no longer match the shortened
            // data.
            break;
        }
    TJPEGImage picture;
    picture.LoadFromBytes(jpeg);
    const bool clockWasOn = StageClockOn;
    StageClockOn = true;
    QString first;
    // Three attempts: the first decodes and fails, the later ones must fail with the same message
    // without decoding.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ResetStageClock();
        try {
            picture.EnsureBitmap();
            QFAIL("decoded");
        } catch (const EJPEG& e) {
            if (attempt == 0)
                first = e.Message();
            QCOMPARE(e.Message(), first);
        }
        const std::int64_t decoding = StageClockTimes()[static_cast<int>(TStage::Decode)];
        // Decode time only on the first attempt proves the failure was remembered.
        QVERIFY2(attempt == 0 ? decoding > 0 : decoding == 0, qPrintable(QString::number(attempt)));
    }
    QCOMPARE(first, QStringLiteral("JPEG error #%1").arg(JERR_NO_QUANT_TABLE));
    // Another scale is another decode; a copy remembers too.
    ResetStageClock();
    TJPEGImage copy;
    // A copy made by Assign takes the remembered failure along, so it throws without any decode
    // time either.
    copy.Assign(picture);
    QVERIFY_THROWS_EXCEPTION(EJPEG, copy.EnsureBitmap());
    QCOMPARE(StageClockTimes()[static_cast<int>(TStage::Decode)], 0);
    // Another scale has no remembered result, so this failure comes from a real decode.
    picture.SetDecodeScale(TJPEGScale::jsHalf);
    QVERIFY_THROWS_EXCEPTION(EJPEG, picture.EnsureBitmap());
    QVERIFY(StageClockTimes()[static_cast<int>(TStage::Decode)] > 0);
    // New content forgets.
    picture.Assign(jpegfixtures::Pattern(8, 8));
    picture.Recompress();
    picture.SetDecodeScale(TJPEGScale::jsFullSize);
    picture.EnsureBitmap();
    StageClockOn = clockWasOn;
}

// A 2 x 2 photo followed by a long tail (a sparse file: no disk, no time):
// the picture keeps its bytes up to the end marker only and an unedited
// SAVE writes just those; a short tail is kept whole. A file with no end
// marker is all picture.
void TestJpegImage::boundedRead_data()
{
    QTest::addColumn<qint64>("tail");
    QTest::addColumn<bool>("kept");
    // 64 MB of zeros after the photo; the resize below adds them without writing them.
    QTest::newRow("64 MB tail, dropped") << qint64(64) * 1024 * 1024 << false;
    // The rows around MaxTailBytes pin the bound: one byte more is dropped, exactly the bound is
    // kept.
    QTest::newRow("tail just over the bound") << qint64(TJPEGImage::MaxTailBytes) + 1 << false;
    QTest::newRow("tail at the bound, kept") << qint64(TJPEGImage::MaxTailBytes) << true;
    QTest::newRow("1 KB tail, kept") << qint64(1024) << true;
}

void TestJpegImage::boundedRead()
{
    QFETCH(qint64, tail);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QByteArray photo = jpegfixtures::Encode(jpegfixtures::Pattern(2, 2));
    const QString in = dir.filePath("tail.jpg");
    QVERIFY(testsupport::WriteAll(in, photo));
    // Extending the file appends zero bytes after the photo's end marker.
    QVERIFY(QFile::resize(in, photo.size() + tail));

    TJPEGImage picture;
    picture.LoadFromFile(in);
    QCOMPARE(picture.Width(), 2);
    // A kept tail is read in full; a dropped one leaves the bytes up to the end marker.
    QCOMPARE(picture.JpegData().size(), kept ? photo.size() + tail : photo.size());
    QVERIFY(picture.JpegData().startsWith(photo));
    // Reading must not reserve more than 4 MiB beyond the file's full size, even when the tail is
    // dropped.
    QVERIFY(picture.JpegData().capacity() < photo.size() + tail + 4 * 1024 * 1024 + 1);
    const QString out = dir.filePath("out.jpg");
    picture.SaveToFile(out);
    // The saved file has the same length as the data held.
    QCOMPARE(QFileInfo(out).size(), kept ? photo.size() + tail : photo.size());
    picture.EnsureBitmap();
}

// At 1/8 a complete progressive file is decoded without the AC scans of
// the components libjpeg decodes from their DC alone (all of them, but the
// chroma of 4:2:0, whose AC libjpeg reads at 1/8 too). Either way the pixels are those of every scan (the reference:
// the file without its end marker, which is decoded whole).
void TestJpegImage::eighthFromTheDcScans_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    const TBitmap pattern = jpegfixtures::Pattern(203, 131);
    Options progressive;
    progressive.progressive = true;
    QTest::newRow("4:2:0") << jpegfixtures::Encode(pattern, progressive);
    Options full = progressive;
    full.lumaH = full.lumaV = 1;
    QTest::newRow("4:4:4") << jpegfixtures::Encode(pattern, full);
    Options arithmetic = progressive;
    arithmetic.arithmetic = true;
    QTest::newRow("arithmetic") << jpegfixtures::Encode(pattern, arithmetic);
    Options grey = progressive;
    grey.space = Space::Gray;
    QTest::newRow("greyscale") << jpegfixtures::Encode(pattern, grey);
    QTest::newRow("Adobe YCCK") << jpegfixtures::EncodeCmykFill(93, 61, 10, 200, 30, 40, Cmyk::AdobeYcck, progressive);
}

void TestJpegImage::eighthFromTheDcScans()
{
    QFETCH(QByteArray, jpeg);
    TJpegLayout layout;
    WalkJpegLayout(jpeg, layout);
    // The walk ends at the last byte, so the file is complete, end marker included.
    QVERIFY(layout.end == jpeg.size());
    QVERIFY(layout.dcScans < layout.scans);  // the shortcut applies
    TJpegDecodeOptions options;
    options.scaleDenominator = 8;
    // With the end marker present the codec may leave scans out at 1/8.
    const TJpegDecodeResult cut = DecodeJpeg(jpeg, options);
    // Without the end marker the codec decodes every scan, which gives the reference.
    const TJpegDecodeResult whole = DecodeJpeg(jpeg.chopped(2), options);
    QVERIFY(!cut.error && !whole.error);
    // scansLeftOut counts the scans the shortcut skipped; the reference skipped none.
    QVERIFY(cut.scansLeftOut > 0 && whole.scansLeftOut == 0);
    // Skipped scans are not reported as data running out.
    QVERIFY(!cut.ranOut);
    QCOMPARE(cut.bitmap.Width(), whole.bitmap.Width());
    // A mean difference of exactly 0 means the pixels are identical, not merely close.
    QCOMPARE(MeanAbsDiff(cut.bitmap, whole.bitmap), 0.0);
}

// An edit not yet encoded must survive a change of scale: the decode at the
// new scale reads the edit's encoding.
void TestJpegImage::editThenScaleChangeDecodesTheEdit()
{
    TJPEGImage picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(80, 60)));
    // A load is one change notice.
    QCOMPARE(changes, 1);
    picture.SetDecodeScale(TJPEGScale::jsHalf);
    picture.SetDecodeScale(TJPEGScale::jsHalf);
    // The second call asks for the scale already set, so it gives no further notice.
    QCOMPARE(changes, 2);

    picture.JpegQuality = 70;
    // Assigned pixels report their own size, 40 x 20, even though the decode scale is still half.
    picture.Assign(Flat(40, 20, 10, 200, 30));
    QCOMPARE(changes, 2);  // assigning is no change notice
    QCOMPARE(picture.Width(), 40);
    QCOMPARE(picture.JpegQuality, 70);
    QCOMPARE(picture.DecodeScale(), TJPEGScale::jsHalf);

    // The scale change drops the pixels and decodes the edit's encoding, made at quality 70, at a
    // quarter: 40 x 20 becomes 10 x 5.
    picture.SetDecodeScale(TJPEGScale::jsQuarter);
    QCOMPARE(changes, 3);
    QVERIFY(!picture.HasBitmap());
    QCOMPARE(picture.Width(), 10);
    QCOMPARE(picture.Height(), 5);
    // A pixel inside the 10 x 5 result still shows the assigned colour within ±3 (red 10, green
    // 200).
    const TColor c = picture.Bitmap().Pixel(5, 2);
    QVERIFY(std::abs(int(c & 0xFF) - 10) <= 3 && std::abs(int((c >> 8) & 0xFF) - 200) <= 3);
    // The first 65 bytes of the tables match luma at quality 70, proving the edit was encoded with
    // the quality set before the assignment.
    QCOMPARE(jpegfixtures::QuantTables(picture.JpegData()).left(65), ExpectedTable(0, 70));
}

// One decode for the copies of a loaded picture that decode at its scale
// (a recipe's outputs): those copies take its pixels without decoding; a
// copy at another scale, or a picture of other content, decodes its own.
void TestJpegImage::offeredDecodeAtItsScaleOnly()
{
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(120, 80));
    TJPEGImage loaded;
    loaded.LoadFromBytes(jpeg);
    // Gives a reference decode at a scale from a fresh copy of the loaded picture, with no offer
    // involved.
    const auto decodedAt = [&](TJPEGScale scale) {
        TJPEGImage own;
        own.Assign(loaded);
        own.SetDecodeScale(scale);
        return own.Bitmap();
    };
    TJPEGImage half;
    half.Assign(loaded);
    half.SetDecodeScale(TJPEGScale::jsHalf);
    half.EnsureBitmap();
    TJPEGImage offering;
    offering.Assign(loaded);
    // half's decoded pixels are handed to offering, and half no longer holds them.
    offering.OfferDecode(half);
    QVERIFY(!half.HasBitmap());  // given up

    const bool clockWasOn = StageClockOn;
    StageClockOn = true;
    ResetStageClock();
    TJPEGImage taker;
    // A copy of the offering picture asking for that same scale takes the offered pixels.
    taker.Assign(offering);
    taker.SetDecodeScale(TJPEGScale::jsHalf);
    taker.EnsureBitmap();
    // No decode time shows the pixels came from the offer.
    QCOMPARE(StageClockTimes()[static_cast<int>(TStage::Decode)], 0);
    StageClockOn = clockWasOn;
    QVERIFY(testsupport::SameBitmap(taker.Bitmap(), decodedAt(TJPEGScale::jsHalf)));

    TJPEGImage eighth;
    eighth.Assign(offering);
    eighth.SetDecodeScale(TJPEGScale::jsEighth);
    // At 1/8, 120 wide gives 15: another scale decodes its own pixels.
    QCOMPARE(eighth.Bitmap().Width(), 15);
    QVERIFY(testsupport::SameBitmap(eighth.Bitmap(), decodedAt(TJPEGScale::jsEighth)));

    TJPEGImage again;
    again.Assign(loaded);
    again.SetDecodeScale(TJPEGScale::jsHalf);
    again.EnsureBitmap();
    TJPEGImage other;
    // Loading the same bytes again is not taken as the same content, so the offer is refused.
    other.LoadFromBytes(jpeg);  // the same bytes, another content
    other.OfferDecode(again);
    QVERIFY(again.HasBitmap());  // not taken
}

void TestJpegImage::assignFromPicture()
{
    TJPEGImage source;
    source.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(30, 20)));
    source.SetDecodeScale(TJPEGScale::jsHalf);
    source.EnsureBitmap();
    source.JpegQuality = 65;

    TJPEGImage copy;
    int changes = 0;
    copy.OnChange = [&] { ++changes; };
    // Copying gives no change notice.
    copy.Assign(source);
    QCOMPARE(changes, 0);
    QVERIFY(copy.HasBitmap());
    QCOMPARE(copy.Width(), 15);
    QCOMPARE(copy.DecodeScale(), TJPEGScale::jsHalf);
    QCOMPARE(copy.JpegQuality, 65);
    QCOMPARE(MeanAbsDiff(copy.Bitmap(), source.Bitmap()), 0.0);
    // The pixels are copied into a bitmap of the copy's own.
    QVERIFY(&copy.Bitmap() != &source.Bitmap());
    // The encoded bytes are one shared buffer, seen by the same data pointer.
    QCOMPARE(copy.JpegData().constData(), source.JpegData().constData());  // shared, not copied

    // An edited source with stale data hands over its pixels, which the
    // copy encodes itself.
    source.Assign(Flat(12, 8, 255, 0, 0));
    copy.Assign(source);
    QCOMPARE(copy.Width(), 12);
    QCOMPARE(Decoded(copy.JpegData()).Width(), 12);
}

void TestJpegImage::recompressWithoutPixelsEmptiesData()
{
    TJPEGImage picture;
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(16, 16)));
    // No pixels were decoded, so recompressing leaves no data and an empty picture.
    picture.Recompress();
    QVERIFY(picture.JpegData().isEmpty());
    QVERIFY(picture.Empty());
    QCOMPARE(picture.Bitmap().Width(), 0);
}

void TestJpegImage::sizeCannotBeSet()
{
    TJPEGImage picture;
    picture.LoadFromBytes(jpegfixtures::Encode(jpegfixtures::Pattern(16, 16)));
    for (int which = 0; which < 2; ++which) {
        try {
            // Tries SetWidth on the first pass and SetHeight on the second.
            which ? picture.SetHeight(5) : picture.SetWidth(5);
            QFAIL("the size changed");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot change the size of a JPEG image"));
        }
    }
    QCOMPARE(picture.Width(), 16);
}

void TestJpegImage::unicodeFileName()
{
    QTemporaryDir dir;
    // A name with accented letters, CJK characters and a character outside the Basic Multilingual
    // Plane checks that saving and loading keep the whole path.
    const QString path = dir.filePath(QStringLiteral("Fjällräven 写真 \U0001F4F7.jpg"));
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(24, 12));
    TJPEGImage writer;
    writer.LoadFromBytes(jpeg);
    writer.SaveToFile(path);
    // The save of an unedited picture writes exactly the loaded bytes.
    QCOMPARE(ReadWholeFile(path), jpeg);

    TJPEGImage picture;
    picture.LoadFromFile(path);
    QCOMPARE(picture.Width(), 24);
    QCOMPARE(picture.Bitmap().Height(), 12);

    try {
        ReadWholeFile(dir.filePath(QStringLiteral("nö.jpg")));
        QFAIL("a missing file was read");
    } catch (const EFOpenError& e) {
        // The open failure names the path and adds the system's text for a missing file.
        QCOMPARE(e.Message(), QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(dir.filePath(QStringLiteral("nö.jpg")), SystemErrorText(ENOENT)));
    }
}

void TestJpegImage::initTestCase()
{
    // Exiv2 is set up once, before the metadata checks that read files through it.
    photofixtures::InitExiv2();
}

namespace {

// The markers of a file from SOI to its first scan, in order.
QList<int> MarkerList(const QByteArray& jpeg)
{
    QList<int> markers;
    for (const jpegfixtures::Segment& s : jpegfixtures::MarkerSegments(jpeg))
        markers.append(s.marker);
    return markers;
}

// The file without its APP1 segments.
QByteArray WithoutApp1(const QByteArray& jpeg)
{
    QByteArray out = jpeg;
    const QList<jpegfixtures::Segment> segments = jpegfixtures::MarkerSegments(jpeg);
    // Walks backwards, so removing a later segment leaves the offsets of earlier ones valid.
    for (qsizetype i = segments.size() - 1; i >= 0; --i)
        if (segments[i].marker == 0xE1)
            out.remove(segments[i].offset - 2, 4 + segments[i].payload.size());
    return out;
}

std::unique_ptr<Exiv2::Image> ReadMetadata(const QByteArray& file)
{
    // Exiv2 opens the file from memory; no file on disk is involved.
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    image->readMetadata();
    // Ownership moves from the pointer Exiv2 returns into a std::unique_ptr.
    return std::unique_ptr<Exiv2::Image>(image.release());
}

}  // namespace

void TestJpegImage::orientationApplied_data()
{
    QTest::addColumn<int>("tag");  // 0: no EXIF at all
    QTest::addColumn<TJPEGScale>("scale");
    // Tags 1..8 are the valid orientations; 0 (no EXIF at all) and 9 (out of range) must both
    // behave as 1.
    for (int tag = 0; tag <= 9; ++tag) {
        QTest::addRow("tag %d, full size", tag) << tag << TJPEGScale::jsFullSize;
        QTest::addRow("tag %d, half", tag) << tag << TJPEGScale::jsHalf;
    }
}

// The quadrant picture stored under each tag is upright in every decode,
// and its header sizes are the upright ones before anything is decoded.
// Once the upright pixels are re-encoded, a new decode turns nothing.
void TestJpegImage::orientationApplied()
{
    QFETCH(int, tag);
    QFETCH(TJPEGScale, scale);
    const QByteArray file = photofixtures::TaggedQuadrants(tag, 48, 32);
    // ScaleDivisor gives 1 at full size and 2 at half, so the expected sizes are 48 x 32 or 24 x
    // 16.
    const int d = static_cast<int>(ScaleDivisor(scale));
    TJPEGImage picture;
    picture.LoadFromBytes(file);
    // Only 1..8 are reported as they stand; anything else reads as 1.
    QCOMPARE(picture.Orientation(), tag >= 1 && tag <= 8 ? tag : 1);
    picture.SetDecodeScale(scale);
    QVERIFY(!picture.HasBitmap());
    // Every tag reports the same upright sizes, read from the header with the turn applied, before
    // any pixels exist.
    QCOMPARE(picture.Width(), 48 / d);
    QCOMPARE(picture.Height(), 32 / d);

    TJPEGImage copy;
    copy.Assign(picture);
    // The copy made by Assign must decode upright too, so the orientation travels with it.
    for (TJPEGImage* p : {&picture, &copy}) {
        const TBitmap& upright = p->Bitmap();
        QCOMPARE(upright.Width(), 48 / d);
        QCOMPARE(upright.Height(), 32 / d);
        const QString wrong = photofixtures::NotUpright(upright);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // Unedited, the file's own bytes (its tag tells viewers how to turn them).
    QCOMPARE(picture.JpegData(), file);

    // Assigning the upright pixels makes them the content, and the orientation becomes 1.
    picture.Assign(TBitmap(picture.Bitmap()));
    QCOMPARE(picture.Orientation(), 1);
    // Switches to the other scale so that the next Bitmap() decodes the re-encoded data afresh.
    picture.SetDecodeScale(scale == TJPEGScale::jsFullSize ? TJPEGScale::jsHalf : TJPEGScale::jsFullSize);
    QVERIFY(!picture.HasBitmap());
    const TBitmap& again = picture.Bitmap();
    // Cross-multiplied to stay in integers: width : height must stay 48 : 32, so a quarter turn
    // applied twice would fail here.
    QCOMPARE(again.Width() * 32, again.Height() * 48);
    const QString wrong = photofixtures::NotUpright(again);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// An encoding of a photo (the re-compression of an unedited one here) carries
// its metadata over in source order after the JFIF header, and tells the
// truth about the new file: Orientation 1, its pixel sizes, no thumbnail.
void TestJpegImage::encodingCarriesMetadata()
{
    using namespace photofixtures;
    const TPhoto photo = MakePhoto();  // 64 x 48 stored, tag 6
    TJPEGImage picture;
    picture.LoadFromBytes(photo.jpeg);
    // Stored 64 x 48 with tag 6, so the reported upright size is 48 x 64.
    QCOMPARE(picture.Width(), 48);
    QCOMPARE(picture.Height(), 64);
    QCOMPARE(picture.SourceColour(), TSourceColour::Rgb);
    picture.EnsureBitmap();
    picture.Recompress();
    const QByteArray data = picture.JpegData();

    // JFIF, EXIF, XMP, extended XMP, three ICC chunks, IPTC, the comment;
    // no MPF, no second Adobe marker.
    QCOMPARE(MarkerList(data).mid(0, 10), (QList<int>{0xE0, 0xE1, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xED, 0xFE, 0xDB}));
    const QList<jpegfixtures::Segment> segments = jpegfixtures::MarkerSegments(data);
    // Index 3 is the fourth segment of the list checked above: the extended XMP.
    QCOMPARE(segments[3].payload, photo.segments[2].data);  // extended XMP as it was
    QCOMPARE(segments[7].payload, photo.segments[7].data);  // IPTC as it was
    QCOMPARE(segments[8].payload, QByteArray("Our own comment"));

    const auto image = ReadMetadata(data);
    const Exiv2::ExifData& exif = image->exifData();
    // The rewritten EXIF gives the new file's own orientation and pixel sizes and drops the
    // thumbnail; the values checked after it are carried over unchanged.
    QCOMPARE(ExifValue(exif, "Exif.Image.Orientation"), QStringLiteral("1"));
    QCOMPARE(ExifValue(exif, "Exif.Photo.PixelXDimension"), QStringLiteral("48"));
    QCOMPARE(ExifValue(exif, "Exif.Photo.PixelYDimension"), QStringLiteral("64"));
    QVERIFY(!HasThumbnail(exif));
    QCOMPARE(ExifValue(exif, "Exif.Image.Model"), QStringLiteral("LX-1"));
    QCOMPARE(ExifValue(exif, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2026:05:04 10:11:12"));
    QCOMPARE(ExifValue(exif, "Exif.GPSInfo.GPSLatitude"), QStringLiteral("59/1 54/1 3012/100"));
    const Exiv2::XmpData& xmp = image->xmpData();
    QCOMPARE(XmpValue(xmp, "Xmp.tiff.Orientation"), QStringLiteral("1"));
    QCOMPARE(XmpValue(xmp, "Xmp.exif.PixelXDimension"), QStringLiteral("48"));
    QCOMPARE(XmpValue(xmp, "Xmp.xmp.Rating"), QStringLiteral("4"));
    QCOMPARE(IptcValue(image->iptcData(), "Iptc.Application2.Caption"), QStringLiteral("Boats in the morning"));
    // The ICC profile reassembled from the three chunks matches the source's.
    QCOMPARE(TJpegMetadata::FromJpeg(data).IccProfile(), photo.profile);
    // Qt reads the written profile as sRGB.
    QCOMPARE(QImage::fromData(data).colorSpace(), QColorSpace(QColorSpace::SRgb));

    // The source's metadata stays for the next encoding; a decode of this
    // one turns nothing.
    QCOMPARE(picture.Metadata().Orientation(), 6);
    picture.SetDecodeScale(TJPEGScale::jsHalf);
    // Half of the upright 48 x 64 is 24 x 32.
    QCOMPARE(picture.Width(), 24);
    QCOMPARE(picture.Bitmap().Height(), 32);
    // PNG metadata is made for the given pixel size, so its EXIF reports a height of 32.
    const TPngMetadata png = picture.PngMetadata(24, 32);
    QCOMPARE(png.iccProfile, photo.profile);
    QCOMPARE(ExifValue(DecodeExif(png.exif), "Exif.Photo.PixelYDimension"), QStringLiteral("32"));
}

// EXIF with Orientation 1 changes nothing but the EXIF segment itself: the
// same pixels, and byte for byte the same file around it.
void TestJpegImage::taggedOneEncodesLikeUntagged()
{
    const QByteArray plain = jpegfixtures::Encode(jpegfixtures::Pattern(40, 30));
    const QByteArray tagged = photofixtures::WithOrientationTag(plain, 1);
    QByteArray encoded[2];
    TBitmap decoded[2];
    int i = 0;
    // Both files go through the same load, decode and recompress; i indexes the two results.
    for (const QByteArray& source : {plain, tagged}) {
        TJPEGImage picture;
        picture.LoadFromBytes(source);
        decoded[i] = picture.Bitmap();
        picture.Recompress();
        encoded[i++] = picture.JpegData();
    }
    QCOMPARE(MeanAbsDiff(decoded[0], decoded[1]), 0.0);
    // Untagged: JFIF, then the tables.
    QCOMPARE(MarkerList(encoded[0]).mid(0, 2), (QList<int>{0xE0, 0xDB}));
    // Tagged: JFIF, the EXIF segment, then the tables.
    QCOMPARE(MarkerList(encoded[1]).mid(0, 3), (QList<int>{0xE0, 0xE1, 0xDB}));
    // With the EXIF segment removed, the tagged file's encoding is byte for byte the untagged
    // one's.
    QCOMPARE(WithoutApp1(encoded[1]), encoded[0]);
}

void TestJpegImage::profileKeptOnlyForRgbSource_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<TSourceColour>("colour");
    const TBitmap pattern = jpegfixtures::Pattern(24, 16);
    QTest::newRow("YCbCr") << jpegfixtures::Encode(pattern) << TSourceColour::Rgb;
    QTest::newRow("RGB") << jpegfixtures::Encode(pattern, {.space = Space::RGB}) << TSourceColour::Rgb;
    QTest::newRow("grey") << jpegfixtures::Encode(pattern, {.space = Space::Gray}) << TSourceColour::Gray;
    QTest::newRow("CMYK") << jpegfixtures::EncodeCmykFill(24, 16, 10, 200, 30, 0, Cmyk::Adobe) << TSourceColour::Cmyk;
    QTest::newRow("YCCK") << jpegfixtures::EncodeCmykFill(24, 16, 10, 200, 30, 0, Cmyk::AdobeYcck)
                          << TSourceColour::Cmyk;
}

// The picture is always encoded as RGB: an RGB profile stays true only for
// a source that was RGB; a grey or CMYK source's is dropped, the rest kept.
void TestJpegImage::profileKeptOnlyForRgbSource()
{
    QFETCH(QByteArray, source);
    QFETCH(TSourceColour, colour);
    // An sRGB profile split over two chunks, followed by a comment segment that must survive for
    // every source.
    std::vector<TMarkerSegment> segments = photofixtures::IccChunks(photofixtures::SrgbProfile(), 2);
    segments.push_back({TJpegMetadata::MarkerCom, "kept"});
    const QByteArray file = photofixtures::WithSegments(source, segments);
    TJpegDecodeOptions header;
    header.read = TJpegRead::HeaderOnly;
    // A header-only decode already classifies the source's colour form.
    QCOMPARE(DecodeJpeg(file, header).header.colour, colour);

    TJPEGImage picture;
    picture.LoadFromBytes(file);
    QCOMPARE(picture.SourceColour(), colour);
    picture.EnsureBitmap();
    picture.Recompress();
    const TJpegMetadata written = TJpegMetadata::FromJpeg(picture.JpegData());
    const bool kept = colour == TSourceColour::Rgb;
    // The profile is written only when the source was RGB; otherwise none is.
    QCOMPARE(written.IccProfile(), kept ? photofixtures::SrgbProfile() : QByteArray());
    // The comment is still the last segment, so only the profile was dropped.
    QCOMPARE(written.Segments().back().data, QByteArray("kept"));
}

// EXIF that Exiv2 cannot read costs the photo nothing: as stored, and left
// out of the encoding, which succeeds with the rest of the metadata.
void TestJpegImage::corruptExifDroppedEncodingSucceeds()
{
    // The EXIF payload here is one that Exiv2 cannot read; a comment segment follows it.
    const QByteArray file = photofixtures::WithSegments(
        jpegfixtures::Encode(jpegfixtures::Pattern(20, 10)),
        {photofixtures::ExifSegment(QByteArray("II*\0\x08\0\0\0\xFF\xFF\x12\x01\x03\0", 14)),
         {TJpegMetadata::MarkerCom, "kept"}});
    TJPEGImage picture;
    picture.LoadFromBytes(file);
    // Unreadable EXIF gives no orientation, so 1 is reported.
    QCOMPARE(picture.Orientation(), 1);
    QCOMPARE(picture.Width(), 20);
    // Assigning the decoded pixels forces an encoding with the metadata.
    picture.Assign(TBitmap(picture.Bitmap()));
    const QByteArray data = picture.JpegData();
    // JFIF, then the comment, then the tables: no EXIF segment was written, and the encoding still
    // succeeded.
    QCOMPARE(MarkerList(data).mid(0, 3), (QList<int>{0xE0, 0xFE, 0xDB}));
    QCOMPARE(Decoded(data).Width(), 20);
}

// QTEST_MAIN defines main for the class declared above; the slots defined after it belong to the
// same class and run like the rest.
QTEST_MAIN(TestJpegImage)
// The codec never throws for a codec failure or a limit: the result says
// what went wrong, and JpegErrorText words it as EJPEG does.
void TestJpegImage::codecDecodeResult_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TJpegRead>("read");
    QTest::addColumn<TJpegError::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("multiScan");
    QTest::addColumn<bool>("ranOut");
    QTest::addColumn<int>("bitmapWidth");  // decoded at 1/2; 0: no pixels

    using Kind = TJpegError::Kind;
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(40, 30));
    Options progressive;
    progressive.progressive = true;
    const qsizetype scan = jpegfixtures::MarkerSegments(jpeg).last().offset;
    // A cut inside a header is reported with libjpeg's end-of-file code, as a codec error.
    const QString eof = QStringLiteral("JPEG error #%1").arg(int(JWRN_JPEG_EOF));
    // Decoded at 1/2, a 40 x 30 picture is 20 wide and 15 high.
    QTest::newRow("whole") << jpeg << TJpegRead::Pixels << Kind::None << QString() << false << false << 20;
    QTest::newRow("header only") << jpeg << TJpegRead::HeaderOnly << Kind::None << QString() << false << false << 0;
    // A progressive file is reported as multi-scan from its header alone.
    QTest::newRow("progressive, header only") << jpegfixtures::Encode(jpegfixtures::Pattern(40, 30), progressive)
                                              << TJpegRead::HeaderOnly << Kind::None << QString() << true << false << 0;
    // A cut in the scan data is no error: ranOut is set and the bitmap still has the full reduced
    // width.
    QTest::newRow("cut in the scan data") << jpeg.left(scan + (jpeg.size() - scan) / 2) << TJpegRead::Pixels
                                          << Kind::None << QString() << false << true << 20;
    // A cut inside the scan header is an error even when only the header is read, and ranOut is
    // set as well.
    QTest::newRow("cut in the scan header")
        << jpeg.left(scan + 9) << TJpegRead::HeaderOnly << Kind::Codec << eof << false << true << 0;
    // Bytes with no start-of-image marker give libjpeg's missing-SOI code.
    QTest::newRow("text") << QByteArray("not a photo") << TJpegRead::Pixels << Kind::Codec
                          << QStringLiteral("JPEG error #%1").arg(int(JERR_NO_SOI)) << false << false << 0;
    // The size limit is its own kind, TooLarge, with the same message EJPEG carries.
    QTest::newRow("huge header") << jpegfixtures::WithSize(jpeg, 60000, 60000) << TJpegRead::HeaderOnly
                                 << Kind::TooLarge << QStringLiteral("JPEG image too large (60000 x 60000 pixels)")
                                 << false << false << 0;
}

void TestJpegImage::codecDecodeResult()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TJpegRead, read);
    QFETCH(TJpegError::Kind, kind);
    QFETCH(QString, text);
    QFETCH(bool, multiScan);
    QFETCH(bool, ranOut);
    QFETCH(int, bitmapWidth);

    TJpegDecodeOptions options;
    options.read = read;
    // All rows decode at 1/2, which gives the bitmap widths in the data table.
    options.scaleDenominator = 2;
    const TJpegDecodeResult result = DecodeJpeg(bytes, options);
    QCOMPARE(result.error.kind, kind);
    QCOMPARE(JpegErrorText(result.error), text);
    QCOMPARE(result.ranOut, ranOut);
    QCOMPARE(result.bitmap.Width(), bitmapWidth);
    // Header sizes are checked only when there is no error; a failed read leaves nothing to
    // compare.
    if (kind == TJpegError::Kind::None) {
        QCOMPARE(result.header.width, 40);
        QCOMPARE(result.header.height, 30);
        QCOMPARE(result.header.multiScan, multiScan);
        if (bitmapWidth)
            QCOMPARE(result.bitmap.Height(), 15);
    }
}

void TestJpegImage::codecEncodeFailureIsData()
{
    // A 0 x 8 bitmap makes the codec fail; the failure comes back in the result, with no exception
    // and no data.
    const TJpegEncodeResult result = EncodeJpeg(TBitmap(0, 8), TJpegEncodeOptions{});
    QCOMPARE(result.error.kind, TJpegError::Kind::Codec);
    QCOMPARE(result.error.code, int(JERR_EMPTY_IMAGE));
    QVERIFY(result.data.isEmpty());
}

#include "test_jpegimage.moc"
