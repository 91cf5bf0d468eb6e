// SPDX-License-Identifier: GPL-3.0-or-later
// The export options in the photo job, each on and off over small photos
// made here: the fit (never enlarge, the whole output within the size),
// sharpening after the resize, and the conversion to sRGB with the profile
// written after it. With an option off the job's bytes are those it made
// before the option existed.
#include "app/photojob.h"
#include "imaging/FrameBMP.h"
#include "imaging/resample.h"
#include "imaging/sharpen.h"
#include "platform/metadata.h"
#include "platform/srgb.h"

#include "coresupport.h"
#include "jpegfixtures.h"

#include <QColorSpace>
#include <QImage>
#include <QtTest>
#include <lcms2.h>

using namespace lumivast;
using testsupport::SameBitmap;

Q_DECLARE_METATYPE(FitMode)
Q_DECLARE_METATYPE(TSharpenLevel)

namespace {

constexpr TColor Frame = RGBColor(30, 140, 220);

// An Adobe RGB-like matrix profile of our own: D65, Adobe's primaries,
// gamma 563/256.
QByteArray AdobeLikeProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// jpeg with the profile's APP2 chunks right after its SOI.
QByteArray WithProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    QByteArray segments;
    const TJpegMetadata metadata = TJpegMetadata::FromBlocks({}, {}, profile);
    for (const TMarkerSegment& s : metadata.Segments()) {
        const qsizetype length = s.data.size() + 2;
        segments.append(char(0xFF)).append(char(s.marker)).append(char(length >> 8)).append(char(length & 0xFF));
        segments += s.data;
    }
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// A photo of w x h, framed by 4 pixels with a strip, fitted as asked.
TPhotoOptions Options(FitMode fit, int size, bool strip)
{
    TPhotoOptions o;
    o.Size = size;
    o.Fit = fit;
    o.Frame = true;
    o.BorderWidth = 4;
    o.Border = BorderType::Simple;
    o.FrameColour = Frame;
    o.TextStrip = strip;
    return o;
}

std::unique_ptr<TJPEGImage> Loaded(const QByteArray& jpeg)
{
    auto picture = std::make_unique<TJPEGImage>();
    picture->LoadFromBytes(jpeg);
    return picture;
}

}  // namespace

class TestExportJob : public QObject {
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
    void sharpen_data();
    void sharpen();
    void toSrgb_data();
    void toSrgb();
    void toSrgbPixels();
    void allOffKeepsTheBytes();
};

void TestExportJob::fit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<FitMode>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<bool>("noEnlarge");
    QTest::addColumn<bool>("fitWhole");
    QTest::addColumn<QSize>("expected");

    // Max on a portrait photo: the strip makes it taller than the size...
    QTest::newRow("max portrait, off") << 200 << 300 << FitMode::Max << 300 << true << false << false
                                       << QSize(200, 330);
    // ...unless the whole output must fit: the picture to 270 rows.
    QTest::newRow("max portrait, whole") << 200 << 300 << FitMode::Max << 300 << true << false << true
                                         << QSize(180, 300);
    QTest::newRow("max landscape within the size anyway")
        << 300 << 200 << FitMode::Max << 300 << true << false << true << QSize(300, 230);
    QTest::newRow("max nearly square, whole")
        << 300 << 290 << FitMode::Max << 300 << true << false << true << QSize(279, 300);
    QTest::newRow("height, whole") << 200 << 300 << FitMode::Height << 150 << true << false << true << QSize(80, 150);
    QTest::newRow("height, off") << 200 << 300 << FitMode::Height << 150 << true << false << false << QSize(100, 180);
    QTest::newRow("width is the size: whole changes nothing")
        << 200 << 300 << FitMode::Width << 100 << true << false << true << QSize(100, 180);
    QTest::newRow("whole without a strip changes nothing")
        << 200 << 300 << FitMode::Max << 150 << false << false << true << QSize(100, 150);
    QTest::newRow("smaller photo, off: enlarged")
        << 200 << 150 << FitMode::Max << 300 << true << false << false << QSize(300, 255);
    QTest::newRow("smaller photo, never enlarge: its own size, framed")
        << 200 << 150 << FitMode::Max << 300 << true << true << false << QSize(200, 180);
    QTest::newRow("larger photo, never enlarge: still shrunk")
        << 400 << 300 << FitMode::Max << 200 << true << true << false << QSize(200, 180);
    QTest::newRow("width larger than the photo, never enlarge")
        << 200 << 300 << FitMode::Width << 250 << false << true << false << QSize(200, 300);
    QTest::newRow("percent above 100, never enlarge")
        << 200 << 150 << FitMode::Percent << 150 << true << true << false << QSize(200, 180);
    QTest::newRow("both, a photo the strip's room shrinks")
        << 300 << 290 << FitMode::Max << 300 << true << true << true << QSize(279, 300);
    QTest::newRow("both, a smaller photo")
        << 200 << 150 << FitMode::Max << 300 << true << true << true << QSize(200, 180);
}

// The output's size, as Process makes it and as the refusals judge it
// (CheckProcessFits), for the batch's seed chain too (ProcessFitFor).
void TestExportJob::fit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(FitMode, mode);
    QFETCH(int, size);
    QFETCH(bool, strip);
    QFETCH(bool, noEnlarge);
    QFETCH(bool, fitWhole);
    QFETCH(QSize, expected);

    TPhotoOptions options = Options(mode, size, strip);
    options.Export.NoEnlarge = noEnlarge;
    options.Export.FitWhole = fitWhole;
    const auto picture = Loaded(jpegfixtures::Encode(jpegfixtures::Pattern(width, height)));
    ProcessPhoto(*picture, QStringLiteral("a.jpg"), options);
    QCOMPARE(QSize(picture->Width(), picture->Height()), expected);
    // Framed and given its strip as ever: the border's line, the strip's
    // colour.
    const TBitmap& result = picture->Bitmap();
    QCOMPARE(result.Pixel(0, expected.height() / 2), clSilver);
    if (strip)
        QCOMPARE(result.Pixel(expected.width() / 2, expected.height() - 10), Frame);
}

void TestExportJob::sharpen_data()
{
    QTest::addColumn<TSharpenLevel>("level");
    QTest::addColumn<int>("border");
    QTest::newRow("low, no border") << TSharpenLevel::Low << 0;
    QTest::newRow("standard, no border") << TSharpenLevel::Standard << 0;
    QTest::newRow("high, in a border") << TSharpenLevel::High << 6;
    QTest::newRow("standard, in a border") << TSharpenLevel::Standard << 6;
}

// The picture at its final size sharpened exactly as SharpenBitmap does;
// the frame colour, the line and the strip as without sharpening.
void TestExportJob::sharpen()
{
    QFETCH(TSharpenLevel, level);
    QFETCH(int, border);
    const QByteArray jpeg = jpegfixtures::Encode(testsupport::RandomBitmap(240, 160, TPixelFormat::pf24bit, 5));
    TPhotoOptions options = Options(FitMode::Max, 120, true);
    options.Frame = border > 0;
    options.BorderWidth = border;
    const auto plain = Loaded(jpeg);
    ProcessPhoto(*plain, QStringLiteral("a.jpg"), options);
    options.Export.Sharpen = level;
    const auto sharp = Loaded(jpeg);
    ProcessPhoto(*sharp, QStringLiteral("a.jpg"), options);

    const TBitmap& a = plain->Bitmap();
    const TBitmap& b = sharp->Bitmap();
    QCOMPARE(b.Width(), a.Width());
    QCOMPARE(b.Height(), a.Height());
    // The picture area of the plain result, sharpened, is the sharp one's.
    const int w = 120 - 2 * border, h = 80 - 2 * border;
    TBitmap area(w, h, TPixelFormat::pf24bit);
    for (int y = 0; y < h; ++y)
        std::memcpy(area.ScanLine(y), a.ScanLine(y + border) + border * 3, static_cast<std::size_t>(w) * 3);
    TBitmap expected = area;
    SharpenBitmap(expected, level);
    QVERIFY(!SameBitmap(expected, area));
    int changedOutside = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const bool inside = x >= border && x < border + w && y >= border && y < border + h;
            if (inside)
                QVERIFY2(b.Pixel(x, y) == expected.Pixel(x - border, y - border),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            else
                changedOutside += b.Pixel(x, y) != a.Pixel(x, y);
        }
    QCOMPARE(changedOutside, 0);
}

void TestExportJob::toSrgb_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("toSrgb");
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("converted");
    const QByteArray adobe = AdobeLikeProfile();
    const QByteArray srgb = CompactSrgbProfile();
    QTest::newRow("Adobe RGB, on, JPEG") << adobe << true << false << true;
    QTest::newRow("Adobe RGB, on, PNG") << adobe << true << true << true;
    QTest::newRow("Adobe RGB, off") << adobe << false << false << false;
    QTest::newRow("Adobe RGB, off, PNG") << adobe << false << true << false;
    QTest::newRow("sRGB already, on") << srgb << true << false << false;
    QTest::newRow("no profile, on") << QByteArray() << true << false << false;
    QTest::newRow("no profile, on, PNG") << QByteArray() << true << true << false;
}

// Converted: the output carries the compact sRGB profile instead of the
// source's, after Process and on a SAVE of the photo as loaded alike.
// Otherwise the bytes are those the job makes with the option off.
void TestExportJob::toSrgb()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, toSrgb);
    QFETCH(bool, png);
    QFETCH(bool, converted);
    const QByteArray jpeg = profile.isEmpty()
                                ? jpegfixtures::Encode(jpegfixtures::Pattern(96, 64))
                                : WithProfile(jpegfixtures::Encode(jpegfixtures::Pattern(96, 64)), profile);
    TPhotoOptions options = Options(FitMode::Max, 48, true);
    options.Format = png ? TOutputFormat::Png : TOutputFormat::Jpeg;
    TPhotoOptions off = options;
    options.Export.ToSrgb = toSrgb;
    const auto profileOf = [png](const QByteArray& bytes) {
        return png ? QImage::fromData(bytes).colorSpace().iccProfile() : TJpegMetadata::FromJpeg(bytes).IccProfile();
    };

    for (const bool process : {true, false}) {
        const auto picture = Loaded(jpeg);
        const auto plain = Loaded(jpeg);
        if (process) {
            ProcessPhoto(*picture, QStringLiteral("a.jpg"), options);
            ProcessPhoto(*plain, QStringLiteral("a.jpg"), off);
        }
        const QByteArray bytes = PhotoBytes(*picture, options);
        const QByteArray plainBytes = PhotoBytes(*plain, off);
        if (!converted) {
            QCOMPARE(bytes, plainBytes);
            continue;
        }
        QVERIFY(bytes != plainBytes);
        QCOMPARE(profileOf(bytes), CompactSrgbProfile());
        QCOMPARE(profileOf(plainBytes), profile);
        // The picture keeps the profile of its pixels: a second output is
        // not converted again.
        QCOMPARE(picture->Metadata().IccProfile(), CompactSrgbProfile());
        QCOMPARE(PhotoBytes(*picture, options), bytes);
    }
}

// The pixels are converted once, right after the decode, before the fit:
// a Process that keeps the size gives exactly ConvertToSrgb's pixels, and
// a fit resamples those.
void TestExportJob::toSrgbPixels()
{
    const QByteArray adobe = AdobeLikeProfile();
    const QByteArray jpeg = WithProfile(jpegfixtures::Encode(jpegfixtures::Pattern(96, 64)), adobe);
    TBitmap expected = testsupport::Decoded(jpeg);
    QCOMPARE(ConvertToSrgb(expected, adobe).Outcome, TSrgbOutcome::Converted);

    TPhotoOptions options;
    options.Size = 0;
    options.TextStrip = false;
    options.Export.ToSrgb = true;
    const auto kept = Loaded(jpeg);
    ProcessPhoto(*kept, QStringLiteral("a.jpg"), options);
    QVERIFY(SameBitmap(kept->Bitmap(), expected));

    // 96 to 64 wide: no reduced decode.
    options.Size = 64;
    options.Fit = FitMode::Width;
    const auto fitted = Loaded(jpeg);
    ProcessPhoto(*fitted, QStringLiteral("a.jpg"), options);
    TBitmap resized;
    TBitmap source = expected;
    const TRect fit = FitRect(source, FitMode::Width, 64);
    StretchBitmap(fit.Width(), fit.Height(), ResampleFilter::Lanczos3, 0, source, resized);
    QVERIFY(SameBitmap(fitted->Bitmap(), resized));
}

// Every export option off (the default): the bytes of the job as it was,
// whatever the photo carries.
void TestExportJob::allOffKeepsTheBytes()
{
    const QByteArray jpeg = WithProfile(jpegfixtures::Encode(jpegfixtures::Pattern(150, 100)), AdobeLikeProfile());
    const TPhotoOptions options = Options(FitMode::Max, 80, true);
    QCOMPARE(options.Export, TExportOptions{});
    const auto picture = Loaded(jpeg);
    QCOMPARE(PhotoBytes(*picture, options), jpeg);

    const auto processed = Loaded(jpeg);
    ProcessPhoto(*processed, QStringLiteral("a.jpg"), options);
    const auto reference = Loaded(jpeg);
    ProcessPicture(*reference, 80, FitMode::Max, BorderType::Simple, 4, true, Frame);
    reference->DeferJpegData();
    QCOMPARE(PhotoBytes(*processed, options), reference->JpegData());
}

QTEST_MAIN(TestExportJob)
#include "test_exportjob.moc"
