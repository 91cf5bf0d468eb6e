// SPDX-License-Identifier: GPL-3.0-or-later
// Photos of the other formats (HEIF, AVIF, WebP, TIFF, PNG): the pixels each
// decoder gives, the orientation, the metadata carried into a JPEG (read
// back by exiftool), hostile headers refused with the file's name, and the
// names the file list takes. Fixtures are made here by the formats' own
// encoders (formatfixtures.h).
#include "app/folderlist.h"
#include "app/photojob.h"
#include "app/picture.h"
#include "formatfixtures.h"
#include "imaging/FrameBMP.h"
#include "imaging/resample.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "platform/jpegimage.h"
#include "platform/jpegmessages.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <zlib.h>

using namespace lumivast;
using formatfixtures::TMetadata;
using formatfixtures::TSamples;

Q_DECLARE_METATYPE(lumivast::TJPEGScale)

namespace {

struct TFixture {
    QByteArray bytes;
    TPictureFormat format;
};

// What a decoder must give for the samples: 16 bits rounded to 8, alpha over
// white, worked out in floating point.
TColor Expected(const TSamples& s, int x, int y)
{
    const double top = (1 << s.bits) - 1;
    const bool colour = s.channels >= 3;
    const bool alpha = s.channels == 2 || s.channels == 4;
    const double a = alpha ? s.At(x, y, colour ? 3 : 1) / top : 1.0;
    TColor result = 0;
    for (int c = 0; c < 3; ++c) {
        const double v = s.At(x, y, colour ? c : 0) / top;
        const long light = std::lround(255.0 * (v * a + (1.0 - a)));
        result |= static_cast<TColor>(light) << (8 * c);
    }
    return result;
}

// The largest difference of one channel between the decoded picture and
// the samples; with mean, the average difference instead.
int WorstDifference(const TBitmap& b, const TSamples& s, bool mean = false)
{
    int worst = 0;
    long long sum = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const TColor got = b.Pixel(x, y), want = Expected(s, x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int difference = std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
                worst = std::max(worst, difference);
                sum += difference;
            }
        }
    return mean ? int(sum / (3LL * s.width * s.height)) : worst;
}

// The largest and the mean difference of one channel between two pictures
// of one size.
struct TDifference {
    int worst = 0;
    double mean = 0;
};
TDifference Compare(const TBitmap& a, const TBitmap& b)
{
    TDifference d;
    long long sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int one = std::abs(int((a.Pixel(x, y) >> shift) & 0xFF) - int((b.Pixel(x, y) >> shift) & 0xFF));
                d.worst = std::max(d.worst, one);
                sum += one;
            }
    d.mean = double(sum) / (3.0 * a.Width() * a.Height());
    return d;
}

// d x d blocks of the picture averaged, rounded (the blocks along the right
// and bottom edges average the pixels they have).
TBitmap BlockAverage(const TBitmap& full, int d)
{
    TBitmap out((full.Width() + d - 1) / d, (full.Height() + d - 1) / d);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            int sum[3] = {0, 0, 0}, n = 0;
            for (int v = y * d; v < std::min(full.Height(), y * d + d); ++v)
                for (int u = x * d; u < std::min(full.Width(), x * d + d); ++u, ++n)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += int((full.Pixel(u, v) >> (8 * c)) & 0xFF);
            TColor colour = 0;
            for (int c = 0; c < 3; ++c)
                colour |= TColor((sum[c] + n / 2) / n) << (8 * c);
            out.SetPixel(x, y, colour);
        }
    return out;
}

// How far the pixels of reduced, a scaling of full, fall outside the range
// of the pixels of full under their area: the most and the mean over
// channels.
TDifference BeyondAreas(const TBitmap& reduced, const TBitmap& full)
{
    TDifference beyond;
    long long sum = 0;
    for (int y = 0; y < reduced.Height(); ++y)
        for (int x = 0; x < reduced.Width(); ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                int low = 255, high = 0;
                for (int v = y * full.Height() / reduced.Height();
                     v < std::min(full.Height(), ((y + 1) * full.Height() + reduced.Height() - 1) / reduced.Height());
                     ++v)
                    for (int u = x * full.Width() / reduced.Width();
                         u < std::min(full.Width(), ((x + 1) * full.Width() + reduced.Width() - 1) / reduced.Width());
                         ++u) {
                        const int one = int((full.Pixel(u, v) >> shift) & 0xFF);
                        low = std::min(low, one), high = std::max(high, one);
                    }
                const int got = int((reduced.Pixel(x, y) >> shift) & 0xFF);
                const int out = std::max({0, low - got, got - high});
                beyond.worst = std::max(beyond.worst, out);
                sum += out;
            }
    beyond.mean = double(sum) / (3.0 * reduced.Width() * reduced.Height());
    return beyond;
}

QByteArray XmpPacket(const char* title)
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = std::string("lang=\"x-default\" ") + title;
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return QByteArray::fromStdString(packet);
}

QByteArray CameraExif(int orientation)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Lumicam");
    exif["Exif.Image.Model"] = std::string("LX-2");
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2026:05:04 10:11:12");
    return photofixtures::ExifTiff(exif);
}

// A file's IFD0 entry for tag set to value (in place: SHORT or LONG).
QByteArray WithTiffTag(QByteArray tiff, int tag, quint32 value)
{
    const auto u16 = [&](qsizetype at) { return quint16(uchar(tiff[at]) | uchar(tiff[at + 1]) << 8); };
    const qsizetype ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    for (int i = 0; i < u16(ifd); ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (u16(entry) != tag)
            continue;
        if (u16(entry + 2) == 3)
            qToLittleEndian<quint16>(quint16(value), tiff.data() + entry + 8);
        else
            qToLittleEndian<quint32>(value, tiff.data() + entry + 8);
    }
    return tiff;
}

}  // namespace

class TestFormats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { photofixtures::InitExiv2(); }

    void decodesPixels_data();
    void decodesPixels();
    void fitsWebpFromReducedDecode_data();
    void fitsWebpFromReducedDecode();
    void convertsCmykAsJpeg();
    void turnsUpright_data();
    void turnsUpright();
    void carriesMetadataIntoJpeg_data();
    void carriesMetadataIntoJpeg();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void listsPhotoNames_data();
    void listsPhotoNames();
};

void TestFormats::decodesPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("colour");  // TSourceColour

    const auto row = [](const char* name, int channels, int bits, int tolerance, TPictureFormat format, auto make) {
        const TSamples s = formatfixtures::Gradient(23, 17, channels, bits);
        const QByteArray bytes = make(s);
        QTest::newRow(name) << bytes << int(format) << channels << bits << tolerance
                            << int(channels <= 2 ? TSourceColour::Gray : TSourceColour::Rgb);
    };
    using formatfixtures::Png;
    const auto tiff = [](const TSamples& s) { return formatfixtures::Tiff(s); };
    const auto webp = [](const TSamples& s) { return formatfixtures::Webp(s); };
    const auto lossy = [](const TSamples& s) { return formatfixtures::Webp(s, {.lossless = false}); };
    const auto heic = [](const TSamples& s) { return formatfixtures::Heif(s); };
    const auto avif = [](const TSamples& s) { return formatfixtures::Heif(s, {.avif = true}); };
    // Exact where the file is lossless; 16 bits must round (truncating is
    // off by one in half the samples).
    row("PNG RGB 8", 3, 8, 0, TPictureFormat::Png, Png);
    row("PNG RGB 16", 3, 16, 0, TPictureFormat::Png, Png);
    row("PNG grey 8", 1, 8, 0, TPictureFormat::Png, Png);
    row("PNG grey 16", 1, 16, 0, TPictureFormat::Png, Png);
    row("PNG RGBA 8", 4, 8, 1, TPictureFormat::Png, Png);
    row("PNG RGBA 16", 4, 16, 1, TPictureFormat::Png, Png);
    row("TIFF RGB 8", 3, 8, 0, TPictureFormat::Tiff, tiff);
    row("TIFF RGB 16", 3, 16, 0, TPictureFormat::Tiff, tiff);
    row("TIFF grey 16", 1, 16, 0, TPictureFormat::Tiff, tiff);
    row("TIFF grey and alpha 8", 2, 8, 1, TPictureFormat::Tiff, tiff);
    row("TIFF RGBA 16", 4, 16, 1, TPictureFormat::Tiff, tiff);
    row("WebP lossless", 3, 8, 0, TPictureFormat::WebP, webp);
    row("WebP lossless RGBA", 4, 8, 1, TPictureFormat::WebP, webp);
    // Lossy, or lossless but through YCbCr: on average within a few steps.
    row("WebP lossy", 3, 8, 16, TPictureFormat::WebP, lossy);
    row("HEIC", 3, 8, 3, TPictureFormat::Heif, heic);
    row("HEIC RGBA", 4, 8, 3, TPictureFormat::Heif, heic);
    row("AVIF", 3, 8, 3, TPictureFormat::Heif, avif);
}

void TestFormats::decodesPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, tolerance);
    QFETCH(int, colour);
    QVERIFY(!bytes.isEmpty());
    const TSamples s = formatfixtures::Gradient(23, 17, channels, bits);
    QCOMPARE(SniffPictureFormat(bytes), std::optional<TPictureFormat>(TPictureFormat(format)));

    TJPEGImage picture;
    picture.LoadFromBytes(bytes, TPictureFormat(format));
    // The size is the header's, before any decode.
    QCOMPARE(picture.Width(), 23);
    QCOMPARE(picture.Height(), 17);
    QVERIFY(!picture.HasBitmap());
    // libwebp scales a WebP without alpha while decoding; the rest decode whole.
    QCOMPARE(picture.ScalesOnDecode(), format == int(TPictureFormat::WebP) && channels == 3);
    if (format != int(TPictureFormat::Heif))
        QCOMPARE(int(picture.SourceColour()), colour);
    const TBitmap& pixels = picture.Bitmap();
    QCOMPARE(pixels.Width(), 23);
    QCOMPARE(pixels.Height(), 17);
    QCOMPARE(pixels.PixelFormat(), TPixelFormat::pf24bit);
    // Lossy files: the average difference (a ramp's wrap is a hard edge).
    const int difference = WorstDifference(pixels, s, tolerance > 1);
    QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));

    // A display decode at 1/2 is the whole one averaged in 2 x 2 blocks;
    // where libwebp scales, by its own area averaging: the same size, close.
    const TJpegDecodeResult half = DecodePicture(bytes, TPictureFormat(format), 2, 1);
    QVERIFY(!half.error);
    QCOMPARE(half.bitmap.Width(), 12);
    QCOMPARE(half.bitmap.Height(), 9);
    if (picture.ScalesOnDecode()) {
        // An area average: each pixel within the range of the whole
        // decode's pixels under its area (23 / 12 of a pixel each way).
        // A lossy file's colour planes are averaged as stored, at half size,
        // where the whole decode interpolates them: at a hard edge a colour
        // strays, on average by little.
        const TDifference beyond = BeyondAreas(half.bitmap, pixels);
        if (tolerance == 0)
            QVERIFY2(beyond.worst == 0, qPrintable(QString::number(beyond.worst)));
        else
            QVERIFY2(beyond.mean <= 2.0, qPrintable(QString::number(beyond.mean)));
    } else {
        const TColor corner = half.bitmap.Pixel(11, 8);  // one pixel of the full one: the last column and row
        QCOMPARE(corner, pixels.Pixel(22, 16));
        QCOMPARE(Compare(half.bitmap, BlockAverage(pixels, 2)).worst, 0);
    }

    // Saved unedited as a JPEG, the picture is encoded: the bytes are a
    // JPEG of its pixels, never the file's own.
    const QByteArray jpeg = picture.JpegData();
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QCOMPARE(picture.DataFormat(), TPictureFormat::Jpeg);
    TJPEGImage again;
    again.LoadFromBytes(jpeg);
    QCOMPARE(again.Width(), 23);
    QCOMPARE(again.Height(), 17);
}

void TestFormats::fitsWebpFromReducedDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size");
    QTest::addColumn<TJPEGScale>("scale");
    QTest::addColumn<QSize>("fitted");
    const TSamples rgb = formatfixtures::Gradient(240, 160, 3, 8);
    const TSamples rgba = formatfixtures::Gradient(240, 160, 4, 8);
    // Decoded at no less than twice the fit: 240 / 60 is 4, a quarter.
    QTest::newRow("lossy") << formatfixtures::Webp(rgb, {.lossless = false}) << 30 << TJPEGScale::jsQuarter
                           << QSize(30, 20);
    QTest::newRow("lossless") << formatfixtures::Webp(rgb) << 30 << TJPEGScale::jsQuarter << QSize(30, 20);
    // 240 / 100 is 2: a half, so 120 x 80 for a 50 x 33 fit.
    QTest::newRow("lossy, a half") << formatfixtures::Webp(rgb, {.lossless = false}) << 50 << TJPEGScale::jsHalf
                                   << QSize(50, 33);
    // Less than twice the fit: whole.
    QTest::newRow("lossy, close to the fit")
        << formatfixtures::Webp(rgb, {.lossless = false}) << 70 << TJPEGScale::jsFullSize << QSize(70, 47);
    // Alpha: decoded whole, laid over white, then fitted by the resampler.
    QTest::newRow("alpha") << formatfixtures::Webp(rgba) << 30 << TJPEGScale::jsFullSize << QSize(30, 20);
}

// Process's fit of a WebP: libwebp decodes it at the scale DecodeScaleFor
// picks (no less than twice the fit), the resampler does the rest. The
// result has the fit's size exactly and looks like the whole decode fitted
// by the resampler alone (exactly that where nothing is scaled on decode).
void TestFormats::fitsWebpFromReducedDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);
    QFETCH(TJPEGScale, scale);
    QFETCH(QSize, fitted);
    QVERIFY(!bytes.isEmpty());
    TJPEGImage picture;
    picture.LoadFromBytes(bytes, TPictureFormat::WebP);
    QCOMPARE(DecodeScaleFor(picture, size), scale);
    ChooseJpegScale(picture, size);
    QCOMPARE(picture.DecodeScale(), scale);
    const int d = int(ScaleDivisor(scale));
    QCOMPARE(QSize(picture.Width(), picture.Height()), QSize((240 + d - 1) / d, (160 + d - 1) / d));
    const TBitmap copy = ScaledCopy(picture, size, FitMode::Max);
    QCOMPARE(QSize(copy.Width(), copy.Height()), fitted);
    QCOMPARE(picture.Bitmap().Width(), (240 + d - 1) / d);

    const TJpegDecodeResult whole = DecodePicture(bytes, TPictureFormat::WebP, 1, 1);
    QVERIFY(!whole.error);
    TBitmap source = whole.bitmap, reference;
    StretchBitmap(fitted.width(), fitted.height(), ResampleFilter::Lanczos3, 0, source, reference);
    const TDifference difference = Compare(copy, reference);
    if (scale == TJPEGScale::jsFullSize) {
        QCOMPARE(difference.worst, 0);
    } else {
        // The ramps wrap round in a hard edge, where the two ways differ most.
        QVERIFY2(difference.mean <= 2.0, qPrintable(QString::number(difference.mean)));
        QVERIFY2(difference.worst <= 48, qPrintable(QString::number(difference.worst)));
    }

    // Encoded while at that scale (no fit taken), the picture is still the
    // whole photo, as a JPEG's own data is.
    TJPEGImage left;
    left.LoadFromBytes(bytes, TPictureFormat::WebP);
    ChooseJpegScale(left, size);
    left.EnsureBitmap();
    TJPEGImage encoded;
    encoded.LoadFromBytes(left.JpegData());
    QCOMPARE(QSize(encoded.Width(), encoded.Height()), QSize(240, 160));
}

void TestFormats::convertsCmykAsJpeg()
{
    // The same ink in a CMYK TIFF and a CMYK JPEG (4:4:4, quality 100, one
    // flat colour: the JPEG keeps its samples) gives the same light.
    const std::uint16_t ink[][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {40, 120, 200, 60}, {0, 0, 0, 255}, {90, 90, 9, 200}};
    for (const auto& i : ink) {
        TSamples s{8, 8, 4, 8, {}};
        for (int p = 0; p < 64; ++p)
            s.v.insert(s.v.end(), {i[0], i[1], i[2], i[3]});
        TJPEGImage tiff;
        tiff.LoadFromBytes(formatfixtures::Tiff(s, {}, true), TPictureFormat::Tiff);
        QCOMPARE(tiff.SourceColour(), TSourceColour::Cmyk);
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(jpegfixtures::EncodeCmykFill(
            8, 8, std::uint8_t(i[0]), std::uint8_t(i[1]), std::uint8_t(i[2]), std::uint8_t(i[3]),
            jpegfixtures::Cmyk::Plain, {.quality = 100, .lumaH = 1, .lumaV = 1}));
        const TColor a = tiff.Bitmap().Pixel(4, 4), b = jpeg.Bitmap().Pixel(4, 4);
        for (int shift = 0; shift < 24; shift += 8)
            QVERIFY2(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 1,
                     qPrintable(QStringLiteral("%1 against %2").arg(a, 6, 16).arg(b, 6, 16)));
    }
}

void TestFormats::turnsUpright_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    // Stored turned for tag 6 (a quarter clockwise to be upright): 32 wide
    // and 48 high upright, so stored 48 x 32.
    const std::vector<int> order = photofixtures::StoredQuadrants(6);
    const int stored[4] = {order[0], order[1], order[2], order[3]};
    const TSamples turned = formatfixtures::FromBitmap(photofixtures::QuadrantBitmap(48, 32, stored));
    const int upright[4] = {0, 1, 2, 3};
    const TSamples plain = formatfixtures::FromBitmap(photofixtures::QuadrantBitmap(32, 48, upright));
    QTest::newRow("TIFF Orientation tag")
        << formatfixtures::Tiff(turned, {.orientation = 6}) << int(TPictureFormat::Tiff);
    QTest::newRow("WebP EXIF") << formatfixtures::Webp(turned, {.exif = CameraExif(6)}) << int(TPictureFormat::WebP);
    {
        TPNGObject png;
        TBitmap b = photofixtures::QuadrantBitmap(48, 32, stored);
        png.Assign(b);
        png.SetMetadata({QByteArray(), CameraExif(6), QByteArray()});
        QTest::newRow("PNG eXIf") << png.SaveToBytes() << int(TPictureFormat::Png);
    }
    // HEIF: the turn is the file's own (irot), and its EXIF still says 6,
    // as a phone's does; applying both would turn it twice.
    QTest::newRow("HEIC irot, EXIF 6") << formatfixtures::Heif(turned, {.orientation = 6, .exif = CameraExif(6)})
                                       << int(TPictureFormat::Heif);
    // An upright HEIF whose EXIF says 6 stays as it is.
    QTest::newRow("HEIC upright, EXIF 6")
        << formatfixtures::Heif(plain, {.exif = CameraExif(6)}) << int(TPictureFormat::Heif);
}

void TestFormats::turnsUpright()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QVERIFY(!bytes.isEmpty());
    TJPEGImage picture;
    picture.LoadFromBytes(bytes, TPictureFormat(format));
    QCOMPARE(picture.Width(), 32);
    QCOMPARE(picture.Height(), 48);
    const TBitmap& pixels = picture.Bitmap();
    QCOMPARE(pixels.Width(), 32);
    QCOMPARE(pixels.Height(), 48);
    const QString wrong = photofixtures::NotUpright(pixels);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The JPEG made of it says Orientation 1, and is upright as it is.
    TJPEGImage saved;
    saved.LoadFromBytes(picture.JpegData());
    QCOMPARE(saved.Orientation(), 1);
    QVERIFY(photofixtures::NotUpright(saved.Bitmap()).isEmpty());
}

void TestFormats::carriesMetadataIntoJpeg_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("model");
    // IFD0's Orientation as exiftool reads it: 1 where the source has one,
    // none ("-", which means 1) where the source has none, as nothing is
    // added that the output does not need.
    QTest::addColumn<QString>("orientation");
    const TSamples s = formatfixtures::Gradient(40, 30, 3, 8);
    const QByteArray icc = photofixtures::SrgbProfile();
    const TMetadata m{.exif = CameraExif(1), .xmp = XmpPacket("Harbour"), .icc = icc};
    QTest::newRow("HEIC") << formatfixtures::Heif(s, m) << "photo.heic"
                          << "LX-2"
                          << "1";
    QTest::newRow("AVIF") << formatfixtures::Heif(s, {.exif = m.exif, .xmp = m.xmp, .icc = icc, .avif = true})
                          << "photo.avif"
                          << "LX-2"
                          << "1";
    QTest::newRow("WebP") << formatfixtures::Webp(s, m) << "photo.webp"
                          << "LX-2"
                          << "1";
    QTest::newRow("TIFF") << formatfixtures::Tiff(s, {.xmp = m.xmp, .icc = icc}) << "photo.tif"
                          << "LX-TIFF"
                          << "-";
    TPNGObject png;
    png.Assign(jpegfixtures::Pattern(40, 30));
    png.SetMetadata({icc, m.exif, m.xmp});
    QTest::newRow("PNG") << png.SaveToBytes() << "photo.PNG"
                         << "LX-2"
                         << "1";
}

void TestFormats::carriesMetadataIntoJpeg()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, model);
    QFETCH(QString, orientation);
    QVERIFY(!bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    // The photo job's own way: load by the name, Process to 20 px wide, the
    // bytes SAVE writes.
    std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
    TPhotoOptions options;
    options.Size = 20;
    options.Fit = FitMode::Width;
    ProcessPhoto(*picture, name, options);
    const QByteArray jpeg = PhotoBytes(*picture, options);
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    const TJpegMetadata kept = TJpegMetadata::FromJpeg(jpeg);
    QCOMPARE(kept.IccColourSpace(), TIccColourSpace::Rgb);

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("exiftool is not installed (scripts/setup.sh installs it)");
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    QFile output(out);
    QVERIFY(output.open(QIODevice::WriteOnly) && output.write(jpeg) == jpeg.size());
    output.close();
    QProcess tool;
    tool.start(exiftool, {QStringLiteral("-T"), QStringLiteral("-Model"), QStringLiteral("-IFD0:Orientation#"),
                          QStringLiteral("-XMP-dc:Title"), QStringLiteral("-XMP-tiff:Orientation#"),
                          QStringLiteral("-ExifIFD:ExifImageWidth"), QStringLiteral("-File:ImageWidth"),
                          QStringLiteral("-ICC_Profile:ColorSpaceData"), out});
    QVERIFY(tool.waitForFinished(30000));
    const QStringList values = QString::fromUtf8(tool.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
    QCOMPARE(values.value(0), model);
    QCOMPARE(values.value(1), orientation);
    QCOMPARE(values.value(2), QStringLiteral("Harbour"));
    QCOMPARE(values.value(3), QStringLiteral("1"));
    QCOMPARE(values.value(5), QStringLiteral("20"));
    QCOMPARE(values.value(6).trimmed(), QStringLiteral("RGB"));
}

void TestFormats::refusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // Headers declaring far more pixels than any photo: refused from the
    // header, before any pixel memory.
    const TSamples s = formatfixtures::Gradient(16, 16, 3, 8);
    QByteArray png = formatfixtures::Png(s);
    {
        // IHDR at 16: width and height, then the chunk's CRC made anew.
        qToBigEndian<quint32>(20000, png.data() + 16);
        qToBigEndian<quint32>(20000, png.data() + 20);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17));
        qToBigEndian<quint32>(crc, png.data() + 29);
    }
    QTest::newRow("PNG") << png << "big.png"
                         << "big.png: PNG image too large (20000 x 20000 pixels)";
    QByteArray tiff = formatfixtures::Tiff(s);
    tiff = WithTiffTag(WithTiffTag(tiff, 256, 30000), 257, 30000);
    QTest::newRow("TIFF") << tiff << "big.tiff"
                          << "big.tiff: TIFF image too large (30000 x 30000 pixels)";
    QByteArray webp = formatfixtures::Webp(s);
    {
        // The VP8L header: 14 bits of width - 1 and of height - 1.
        QVERIFY(webp.mid(12, 4) == "VP8L");
        webp[21] = char(0xFF);
        webp[22] = char(0xFF);
        webp[23] = char(0xFF);
        webp[24] = char((uchar(webp[24]) & 0xF0) | 0x0F);
    }
    QTest::newRow("WebP") << webp << "big.webp"
                          << "big.webp: WebP image too large (16384 x 16384 pixels)";
    QByteArray heic = formatfixtures::Heif(s);
    {
        // Every image size property (libheif writes the coded size too).
        QVERIFY(heic.contains("ispe"));
        for (qsizetype at = heic.indexOf("ispe"); at >= 0; at = heic.indexOf("ispe", at + 4)) {
            qToBigEndian<quint32>(60000, heic.data() + at + 8);
            qToBigEndian<quint32>(60000, heic.data() + at + 12);
        }
    }
    QTest::newRow("HEIC") << heic << "big.heic"
                          << "big.heic: HEIF image too large (60000 x 60000 pixels)";
    // Not what the name says, or nothing at all: a refusal naming the file.
    QTest::newRow("noise named .webp") << QByteArray(300, 'x') << "noise.webp"
                                       << "noise.webp: not a WebP file";
    QTest::newRow("noise named .tif") << QByteArray(300, 'x') << "noise.tif"
                                      << "noise.tif: not a TIFF file";
    QTest::newRow("noise named .png") << QByteArray(300, 'x') << "noise.png"
                                      << "noise.png: not a PNG file";
    QTest::newRow("cut PNG") << png.left(40) << "cut.png"
                             << "cut.png: PNG data is damaged";
    QTest::newRow("cut HEIC") << formatfixtures::Heif(s).left(200) << "cut.heic"
                              << "cut.heic: HEIF data is damaged";
    QTest::newRow("cut WebP") << formatfixtures::Webp(s).left(30) << "cut.webp"
                              << "cut.webp: WebP data is damaged";
}

void TestFormats::refusesHostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QString got;
    try {
        ForPhotoFile(path, [&] {
            std::unique_ptr<TJPEGImage> picture = LoadPhoto(path);
            picture->EnsureBitmap();
        });
    } catch (const Exception& e) {
        got = e.Message();
    }
    QVERIFY2(got.startsWith(message), qPrintable(got));
}

void TestFormats::listsPhotoNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listed");
    for (const char* name :
         {"a.heic", "a.HEIF", "a.hif", "a.Avif", "a.webp", "a.PNG", "a.tif", "a.TIFF", "a.jpg", "a.JPEG"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char* name : {"a.gif", "a.bmp", "a.heic.txt", "a.tiff2", "a", "a.pn"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestFormats::listsPhotoNames()
{
    QFETCH(QString, path);
    QFETCH(bool, listed);
    QCOMPARE(IsPhotoFileName(QStringLiteral("/photos/") + path), listed);
    // What the list shows, the loader takes.
    if (listed) {
        bool refused = false;
        try {
            CheckPictureFileExtension(path);
        } catch (const Exception&) {
            refused = true;
        }
        QVERIFY(!refused);
    }
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
