// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/srgb.h"

#include "coresupport.h"

#include <QtTest>
#include <lcms2.h>

using namespace lumivast;
using testsupport::RandomBitmap;

Q_DECLARE_METATYPE(TSrgbOutcome)
Q_DECLARE_METATYPE(TSrgbIntent)

namespace {

// Serializes a profile in two calls: the first, with a null buffer, only reports the size; the
// second fills a buffer of that size. The profile is closed afterwards, so callers hand over the
// handle and must not use it again.
QByteArray Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Builds a pure power curve in the default context. The caller owns it and either frees it or
// passes it to MatrixProfile, which frees it.
cmsToneCurve* Gamma(double gamma)
{
    return cmsBuildGamma(nullptr, gamma);
}

// LittleCMS parametric type 4 takes gamma, a, b, c and d, and evaluates (aX+b)^gamma from d
// upwards and cX below it. With these values that is the sRGB transfer function.
cmsToneCurve* SrgbCurve()
{
    const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// A matrix profile of our own making from a white, three primaries and a
// tone curve (taken over).
QByteArray MatrixProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve)
{
    // One curve serves all three channels and is freed as soon as the profile is built, so each
    // call needs a freshly built curve.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return Saved(p);
}

// White points as xyY chromaticities with luminance 1. D65 is used for most profiles here; D50 is
// used for the ProPhoto-like profile and for the off-white sRGB row in leavesAlone.
const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};
// sRGB's red, green and blue primaries, shared by the gamma 2.2, tabulated and D50-white profiles.
const cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

// Same white, red and blue as sRGB, but a different green primary and a pure power curve, so
// converting from it moves most colours.
QByteArray AdobeLike()
{
    return MatrixProfile(kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, Gamma(563.0 / 256));
}
QByteArray DisplayP3Like()
{
    return MatrixProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve());
}
QByteArray ProPhotoLike()
{
    return MatrixProfile(kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, Gamma(1.8));
}

// sRGB as some makers ship it: a 1024-entry table instead of the formula.
QByteArray TabulatedSrgb()
{
    // Samples the exact curve at i/1023 for i from 0 to 1023, so the table runs from 0 to exactly
    // 1. leavesAlone expects this approximation to still count as sRGB.
    cmsToneCurve* exact = SrgbCurve();
    std::vector<cmsFloat32Number> table(1024);
    for (int i = 0; i < 1024; ++i)
        table[static_cast<std::size_t>(i)] = cmsEvalToneCurveFloat(exact, static_cast<cmsFloat32Number>(i) / 1023);
    cmsFreeToneCurve(exact);
    return MatrixProfile(kD65, kSrgbPrimaries, cmsBuildTabulatedToneCurveFloat(nullptr, 1024, table.data()));
}

// Callback for cmsStageSampleCLut16bit. It is called once per grid node with that node's 16-bit
// RGB and fills the Lab output by running the transform passed as cargo on that one pixel.
// Returning TRUE keeps the sampling going.
cmsInt32Number SampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void* transform)
{
    cmsDoTransform(transform, in, out, 1);
    return TRUE;
}

// An RGB display profile with only a perceptual table (A2B0, Lab PCS): the
// colours of the Display P3-like profile, sampled on a 17-point grid.
QByteArray PerceptualTable()
{
    const QByteArray p3 = DisplayP3Like();
    const cmsHPROFILE rgb = cmsOpenProfileFromMem(p3.constData(), static_cast<cmsUInt32Number>(p3.size()));
    const cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Relative colorimetric from the P3-like RGB to Lab v4. The grid stores these Lab values as
    // its output, which is why the PCS is set to Lab below.
    const cmsHTRANSFORM t =
        cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // The placeholder profile starts without the header fields, so version, device class, colour
    // space and PCS are set one by one.
    const cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    // 17 points on each of 3 inputs with 3 outputs gives 17^3 = 4913 nodes. Each node is filled by
    // SampleThrough.
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(grid, SampleThrough, t, 0);
    // Identity curves around the grid: the shape a lutAtoBType can hold.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, grid);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // Only A2B0 is written, with no matrix or tone-curve tags. Converting from this profile must
    // therefore use the table, and its data row expects the perceptual intent.
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Perceptual table");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    // Only p goes on to Saved, which closes it. Everything else built here is released first.
    cmsPipelineFree(lut);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    return Saved(p);
}

// ImageMagick's conversion of the same pixels with the same two profiles.
TBitmap ImageMagickConversion(const TBitmap& picture, const QByteArray& from, TSrgbIntent intent)
{
    // The directory and the four files written into it are removed when it goes out of scope.
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Forced to 24 bits so the PPM holds plain RGB whatever the input format.
    TBitmap copy(picture);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    // Any write failure returns an empty bitmap, which the test reports as ImageMagick failing.
    if (!copy.ToImage().save(path("in.ppm"), "PPM") || !write(path("from.icc"), from) ||
        !write(path("srgb.icc"), CompactSrgbProfile()))
        return {};
    // The first -profile attaches the source profile to the untagged PPM, and the second converts
    // to the compact sRGB profile. Any intent other than Perceptual is passed as Relative.
    const QStringList arguments = {path("in.ppm"),
                                   QStringLiteral("-intent"),
                                   intent == TSrgbIntent::Perceptual ? QStringLiteral("Perceptual")
                                                                     : QStringLiteral("Relative"),
                                   QStringLiteral("-black-point-compensation"),
                                   QStringLiteral("-profile"),
                                   path("from.icc"),
                                   QStringLiteral("-profile"),
                                   path("srgb.icc"),
                                   path("out.ppm")};
    // QProcess::execute returns the exit code, or a negative value when the program cannot start
    // or crashes. Either way the result is an empty bitmap.
    if (QProcess::execute(QStringLiteral("convert"), arguments) != 0)
        return {};
    TBitmap result;
    result.FromImage(QImage(path("out.ppm")));
    return result;
}

// The largest difference of one channel (24-bit parts only), or -1 for
// different sizes.
int LargestDifference(const TBitmap& a, const TBitmap& b)
{
    // Each bitmap is indexed with its own bytes per pixel, so a 32-bit and a 24-bit bitmap compare
    // only their colour bytes, as in the wide-versus-picture check.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(a.ScanLine(y)[a.BytesPerPixel() * x + c] -
                                                     b.ScanLine(y)[b.BytesPerPixel() * x + c]));
    return largest;
}

// Channels that moved by more than one level.
int Moved(const TBitmap& a, const TBitmap& b)
{
    // Assumes equal sizes and 3 bytes per pixel. Differences of one level are treated as rounding
    // and not counted.
    int moved = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < 3 * a.Width(); ++i)
            moved += std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]) > 1;
    return moved;
}

}  // namespace

class TestSrgb : public QObject {
    Q_OBJECT
private slots:
    void convertsAsImageMagickDoes_data();
    void convertsAsImageMagickDoes();
    void leavesAlone_data();
    void leavesAlone();
    void compactProfile();
    void sameColoursWhateverTheThreads();
};

// Each row pairs a source profile with the intent ConvertToSrgb is expected to choose. Only the
// table-only profile expects Perceptual.
void TestSrgb::convertsAsImageMagickDoes_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<TSrgbIntent>("intent");
    QTest::newRow("Adobe RGB-like") << AdobeLike() << TSrgbIntent::RelativeColorimetric;
    QTest::newRow("Display P3-like") << DisplayP3Like() << TSrgbIntent::RelativeColorimetric;
    QTest::newRow("ProPhoto-like, D50") << ProPhotoLike() << TSrgbIntent::RelativeColorimetric;
    // sRGB's primaries with a plain gamma 2.2: close, not the same.
    QTest::newRow("sRGB primaries, gamma 2.2")
        << MatrixProfile(kD65, kSrgbPrimaries, Gamma(2.2)) << TSrgbIntent::RelativeColorimetric;
    QTest::newRow("perceptual table only") << PerceptualTable() << TSrgbIntent::Perceptual;
}

void TestSrgb::convertsAsImageMagickDoes()
{
    QFETCH(QByteArray, profile);
    QFETCH(TSrgbIntent, intent);
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        QSKIP("ImageMagick is not installed (scripts/setup.sh installs it)");
    const TBitmap original = RandomBitmap(48, 32, TPixelFormat::pf24bit, 17);
    const TBitmap expected = ImageMagickConversion(original, profile, intent);
    // The check after this one asks that more than a tenth of the 3*48*32 = 4608 channels, that is
    // over 460, moved by more than one level in ImageMagick's output.
    QVERIFY2(!expected.Empty(), "ImageMagick failed");
    // A conversion that did nothing would match a converter that ignored
    // the profiles: make sure this one moved the colours.
    QVERIFY(Moved(expected, original) > 3 * 48 * 32 / 10);

    TBitmap picture(original);
    // Converts in place and reports the outcome, the intent used and the profile now describing
    // the pixels, expected to be the compact sRGB.
    const TSrgbConversion c = ConvertToSrgb(picture, profile);
    QCOMPARE(c.Outcome, TSrgbOutcome::Converted);
    QCOMPARE(c.Intent, intent);
    QCOMPARE(c.Profile, CompactSrgbProfile());
    QVERIFY2(LargestDifference(picture, expected) <= 1,
             qPrintable(QString::number(LargestDifference(picture, expected))));

    // 32 bits: the same colours, the fourth byte kept.
    TBitmap wide(original);
    // The fourth byte gets the marker x+y, truncated to 8 bits. The conversion must keep it and
    // give exactly the 24-bit result (difference 0).
    wide.SetPixelFormat(TPixelFormat::pf32bit);
    for (int y = 0; y < wide.Height(); ++y)
        for (int x = 0; x < wide.Width(); ++x)
            wide.ScanLine(y)[4 * x + 3] = static_cast<std::uint8_t>(x + y);
    QCOMPARE(ConvertToSrgb(wide, profile).Outcome, TSrgbOutcome::Converted);
    QCOMPARE(LargestDifference(wide, picture), 0);
    for (int y = 0; y < wide.Height(); ++y)
        for (int x = 0; x < wide.Width(); ++x)
            QCOMPARE(wide.ScanLine(y)[4 * x + 3], static_cast<std::uint8_t>(x + y));
}

void TestSrgb::leavesAlone_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<TSrgbOutcome>("outcome");
    // An empty byte array means no profile at all.
    QTest::newRow("no profile") << QByteArray() << TSrgbOutcome::NoProfile;
    QTest::newRow("LittleCMS sRGB (v4)") << Saved(cmsCreate_sRGBProfile()) << TSrgbOutcome::AlreadySrgb;
    QTest::newRow("our compact sRGB") << CompactSrgbProfile() << TSrgbOutcome::AlreadySrgb;
    QTest::newRow("sRGB with a 1024-entry table") << TabulatedSrgb() << TSrgbOutcome::AlreadySrgb;
    // sRGB primaries and curve around a D50 white must be converted, not taken for sRGB.
    QTest::newRow("sRGB with a D50 white")
        << MatrixProfile(kD50, kSrgbPrimaries, SrgbCurve()) << TSrgbOutcome::Converted;
    QTest::newRow("garbage") << QByteArray(300, 'x') << TSrgbOutcome::Unsupported;
    // The first 200 bytes of a valid profile, cut short.
    QTest::newRow("cut short") << AdobeLike().left(200) << TSrgbOutcome::Unsupported;
    // Unlike MatrixProfile, cmsCreateGrayProfile leaves the curve with the caller, so it is freed
    // here after saving.
    cmsToneCurve* gamma = Gamma(2.2);
    QTest::newRow("grey") << Saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma)) << TSrgbOutcome::Unsupported;
    cmsFreeToneCurve(gamma);
    QTest::newRow("Lab") << Saved(cmsCreateLab4Profile(nullptr)) << TSrgbOutcome::Unsupported;
}

void TestSrgb::leavesAlone()
{
    QFETCH(QByteArray, profile);
    QFETCH(TSrgbOutcome, outcome);
    const TBitmap original = RandomBitmap(20, 10, TPixelFormat::pf24bit, 4);
    TBitmap picture(original);
    const TSrgbConversion c = ConvertToSrgb(picture, profile);
    QCOMPARE(c.Outcome, outcome);
    // Only the D50 row expects Converted. It checks that colours moved and returns before the
    // unchanged-picture checks.
    if (outcome == TSrgbOutcome::Converted) {
        // sRGB's primaries around another white are other colours: this one
        // must not pass for sRGB.
        QVERIFY(Moved(picture, original) > 0);
        return;
    }
    // For every other outcome: no profile reported, pixels byte-identical, and IsSrgbProfile true
    // only for AlreadySrgb rows.
    QVERIFY(c.Profile.isEmpty());
    QVERIFY(testsupport::SameBitmap(picture, original));
    QCOMPARE(IsSrgbProfile(profile), outcome == TSrgbOutcome::AlreadySrgb);
}

void TestSrgb::compactProfile()
{
    const QByteArray p = CompactSrgbProfile();
    QVERIFY2(p.size() < 1500, qPrintable(QString::number(p.size())));
    QCOMPARE(p.at(8), char(2));  // ICC version 2
    // Bytes 16 to 19 of an ICC header hold the data colour space signature.
    QCOMPARE(p.mid(16, 4), QByteArray("RGB "));
    QVERIFY(IsSrgbProfile(p));
    QVERIFY(!IsSrgbProfile(DisplayP3Like()));
    QVERIFY(!IsSrgbProfile(AdobeLike()));
    // Converting to it from LittleCMS's own sRGB changes nothing by more
    // than a level: the two describe the same colours.
    const TBitmap original = RandomBitmap(32, 32, TPixelFormat::pf24bit, 9);
    const QByteArray lcms = Saved(cmsCreate_sRGBProfile());
    const cmsHPROFILE from = cmsOpenProfileFromMem(lcms.constData(), static_cast<cmsUInt32Number>(lcms.size()));
    const cmsHPROFILE to = cmsOpenProfileFromMem(p.constData(), static_cast<cmsUInt32Number>(p.size()));
    // The same byte layout on both sides, so each row is converted in place.
    const cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGR_8, to, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    TBitmap converted(original);
    for (int y = 0; y < converted.Height(); ++y)
        cmsDoTransform(t, converted.ScanLine(y), converted.ScanLine(y),
                       static_cast<cmsUInt32Number>(converted.Width()));
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    QVERIFY(LargestDifference(converted, original) <= 1);
}

void TestSrgb::sameColoursWhateverTheThreads()
{
    // Big enough for a part per core; LittleCMS's transform is shared by
    // the parts.
    for (const QByteArray& profile : {AdobeLike(), PerceptualTable()}) {
        // 700x800 is large enough to be split into parts. Seed 23 gives the same picture for both
        // runs.
        const TBitmap original = RandomBitmap(700, 800, TPixelFormat::pf24bit, 23);
        TBitmap spread(original), onOne(original);
        QCOMPARE(ConvertToSrgb(spread, profile).Outcome, TSrgbOutcome::Converted);
        // OnFirstCpus reports whether it could run the work on one processor. Only the resulting
        // bytes are compared, not this call's outcome.
        QVERIFY(testsupport::OnFirstCpus(1, [&] { ConvertToSrgb(onOne, profile); }));
        QVERIFY(Moved(spread, original) > 0);
        // Byte-identical, with no one-level tolerance: splitting the work must not change any
        // result.
        QVERIFY(testsupport::SameBitmap(spread, onOne));
    }
}

QTEST_MAIN(TestSrgb)
#include "test_srgb.moc"
