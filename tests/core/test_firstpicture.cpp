// SPDX-License-Identifier: GPL-3.0-or-later
// First pictures (platform/firstpicture.h): a progressive photo's first
// scans and the previews a photo carries (EXIF thumbnail, MPF preview,
// HEIF thumbnail) come out upright and of the right photo; the first scans
// read no further than they need; previews that are damaged or lie are
// passed over, and what is left is the photo's own decode.
#include "coresupport.h"
#include "formatfixtures.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "platform/firstpicture.h"
#include "platform/jpegimage.h"
#include "platform/orientation.h"
#include "previewfixtures.h"

#include <QtTest>

using namespace lumivast;

namespace {

// A flat grey baseline photo, upright width x height, stored turned for tag
// with the tag written when writeTag: the previews tested here show
// quadrants instead, so a first picture of the quadrants can only have come
// from the preview.
QByteArray GreyPhoto(int tag, int width, int height, bool writeTag = true)
{
    const bool swapped = tag >= 5 && tag <= 8;
    TBitmap grey(swapped ? height : width, swapped ? width : height);
    for (int y = 0; y < grey.Height(); ++y)
        for (int x = 0; x < grey.Width(); ++x)
            grey.SetPixel(x, y, 0x808080);
    const QByteArray plain = jpegfixtures::Encode(grey);
    return tag <= 1 || !writeTag ? plain : photofixtures::WithOrientationTag(plain, tag);
}

// The stored (header) size of a JPEG.
QSize StoredSize(const QByteArray& jpeg)
{
    TJpegDecodeOptions options;
    options.read = TJpegRead::HeaderOnly;
    const TJpegDecodeResult read = DecodeJpeg(jpeg, options);
    return QSize(read.header.width, read.header.height);
}

std::optional<TBitmap> FirstOf(const QByteArray& jpeg, unsigned int d, int tag)
{
    return FirstPicture(jpeg, TPictureFormat::Jpeg, StoredSize(jpeg), d, tag);
}

// Where the data of scan n (1 for the first) starts: just past its header.
qsizetype ScanData(const QByteArray& jpeg, int n)
{
    qsizetype at = 0;
    for (int seen = 0; seen < n; ++seen) {
        at = jpeg.indexOf(QByteArray("\xFF\xDA", 2), at + 1);
        if (at < 0)
            return -1;
        // Markers inside scan data are stuffed, so a bare FF DA is a header.
    }
    return at + 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
}

}  // namespace

class TestFirstPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { photofixtures::InitExiv2(); }
    void firstScansUpright_data();
    void firstScansUpright();
    void firstScansReadNoFurther();
    void showingFirstDecodesExactly_data();
    void showingFirstDecodesExactly();
    void nothingFaster_data();
    void nothingFaster();
    void embeddedPreviewUpright_data();
    void embeddedPreviewUpright();
    void previewPicked();
    void hostilePreviewPassedOver_data();
    void hostilePreviewPassedOver();
    void heifThumbnail();
};

// A progressive photo's first scans: the display decode's size, upright.
void TestFirstPicture::firstScansUpright_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<unsigned int>("d");
    QTest::newRow("as stored, 1/8") << 1 << 8u;
    QTest::newRow("orientation 6, 1/4") << 6 << 4u;
    QTest::newRow("orientation 8, 1/2") << 8 << 2u;
    QTest::newRow("orientation 3, 1/1") << 3 << 1u;
}

void TestFirstPicture::firstScansUpright()
{
    QFETCH(int, tag);
    QFETCH(unsigned int, d);
    const QByteArray photo = previewfixtures::ProgressiveQuadrants(tag, 1800, 1200);
    const std::optional<TBitmap> first = FirstOf(photo, d, tag);
    QVERIFY(first);
    const TJpegDecodeResult exact = DecodePicture(photo, d, tag);
    QVERIFY(!exact.error);
    QCOMPARE(first->Width(), exact.bitmap.Width());
    QCOMPARE(first->Height(), exact.bitmap.Height());
    QCOMPARE(first->Width(), int((1800 + d - 1) / d));
    QCOMPARE(photofixtures::NotUpright(*first), QString());
}

// The first scans come from the scans up to the one that completes every
// component's DC coefficients: a file cut right after them gives the same
// pixels, and the picture differs from the whole decode.
void TestFirstPicture::firstScansReadNoFurther()
{
    const QByteArray photo = jpegfixtures::Encode(jpegfixtures::Pattern(640, 480), {.progressive = true});
    TJpegDecodeOptions options;
    options.scaleDenominator = 2;
    const TJpegDecodeResult whole = DecodeJpegFirstScans(photo, options);
    QVERIFY(!whole.error);
    QVERIFY(!whole.bitmap.Empty());
    QCOMPARE(whole.bitmap.Width(), 320);
    // libjpeg's progression: the first scan holds the DC of every component;
    // the second scan's header and a few bytes of its data stay.
    const qsizetype second = ScanData(photo, 2);
    QVERIFY(second > 0);
    const QByteArray cut = photo.left(second + 16) + QByteArray("\xFF\xD9", 2);
    const TJpegDecodeResult early = DecodeJpegFirstScans(cut, options);
    QVERIFY(!early.error);
    QVERIFY(testsupport::SamePixels(early.bitmap, whole.bitmap));
    const TJpegDecodeResult exact = DecodeJpeg(photo, options);
    QVERIFY(!testsupport::SamePixels(exact.bitmap, whole.bitmap));
}

// The display decode made with a first picture on the way is the display
// decode, pixel for pixel, whichever way the first picture came (first
// scans out of the same decoder, a preview, none) and whatever the file
// (subsampled, 1/8 of one sampling, cut off inside a later scan).
void TestFirstPicture::showingFirstDecodesExactly_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<unsigned int>("d");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("first");
    const TBitmap pattern = jpegfixtures::Pattern(1800, 1200);
    const QByteArray p420 = jpegfixtures::Encode(pattern, {.progressive = true});
    const QByteArray p444 = jpegfixtures::Encode(pattern, {.progressive = true, .lumaH = 1, .lumaV = 1});
    QTest::newRow("progressive 4:2:0, 1/4") << p420 << 4u << 1 << true;
    QTest::newRow("progressive 4:2:0, 1/1, orientation 6")
        << photofixtures::WithOrientationTag(p420, 6) << 1u << 6 << true;
    // At 1/8 a whole progressive file's exact picture comes as soon as its
    // first scans would (its AC scans left out): no first picture.
    QTest::newRow("progressive 4:4:4, 1/8") << p444 << 8u << 1 << false;
    QTest::newRow("progressive 4:2:0, 1/8") << p420 << 8u << 1 << false;
    QTest::newRow("progressive 4:4:4 cut in a later scan, 1/8") << p444.left(p444.size() * 2 / 3) << 8u << 1 << true;
    QTest::newRow("progressive cut in a later scan") << p420.left(p420.size() * 2 / 3) << 2u << 1 << true;
    QTest::newRow("baseline with a thumbnail")
        << previewfixtures::WithExifThumbnail(jpegfixtures::Encode(pattern),
                                              previewfixtures::StoredQuadrants(1, 300, 200))
        << 8u << 1 << true;
    QTest::newRow("baseline") << jpegfixtures::Encode(pattern) << 8u << 1 << false;
    QTest::newRow("small progressive") << jpegfixtures::Encode(jpegfixtures::Pattern(900, 600), {.progressive = true})
                                       << 1u << 1 << false;
}

void TestFirstPicture::showingFirstDecodesExactly()
{
    QFETCH(QByteArray, photo);
    QFETCH(unsigned int, d);
    QFETCH(int, tag);
    QFETCH(bool, first);
    int firsts = 0;
    TBitmap shownFirst;
    const TJpegDecodeResult decoded =
        DecodePictureShowingFirst(photo, TPictureFormat::Jpeg, StoredSize(photo), d, tag, nullptr, [&](TBitmap&& b) {
            ++firsts;
            shownFirst = std::move(b);
        });
    const TJpegDecodeResult exact = DecodePicture(photo, d, tag);
    QVERIFY(!exact.error);
    QVERIFY(!decoded.error);
    QVERIFY(testsupport::SamePixels(decoded.bitmap, exact.bitmap));
    QCOMPARE(decoded.ranOut, exact.ranOut);
    QCOMPARE(firsts, first ? 1 : 0);
    if (first && tag == 1 && shownFirst.Width() == exact.bitmap.Width())
        QVERIFY(!testsupport::SamePixels(shownFirst, exact.bitmap));  // an earlier picture, not the decode twice
}

// Where nothing is quicker than the display decode itself, there is no
// first picture.
void TestFirstPicture::nothingFaster_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<unsigned int>("d");
    const TBitmap pattern = jpegfixtures::Pattern(1800, 1200);
    const QByteArray progressive = jpegfixtures::Encode(pattern, {.progressive = true});
    QTest::newRow("baseline without a preview") << jpegfixtures::Encode(pattern) << 8u;
    QTest::newRow("small progressive") << jpegfixtures::Encode(jpegfixtures::Pattern(1600, 1200), {.progressive = true})
                                       << 1u;
    // Cut inside its first scan: nothing earlier than the whole decode.
    QTest::newRow("progressive cut in its first scan") << progressive.left(ScanData(progressive, 1) + 100) << 8u;
    QTest::newRow("CMYK progressive") << jpegfixtures::EncodeCmykFill(1800, 1200, 10, 200, 30, 0,
                                                                      jpegfixtures::Cmyk::Adobe, {.progressive = true})
                                      << 8u;
}

void TestFirstPicture::nothingFaster()
{
    QFETCH(QByteArray, photo);
    QFETCH(unsigned int, d);
    QVERIFY(!FirstOf(photo, d, 1));
}

// An EXIF thumbnail and an MPF preview of a grey photo show their own
// quadrants, upright by the photo's tag, whole when they are smaller than
// the display decode.
void TestFirstPicture::embeddedPreviewUpright_data()
{
    QTest::addColumn<bool>("mpf");
    QTest::addColumn<int>("tag");
    for (const bool mpf : {false, true})
        for (const int tag : {1, 6, 8})
            QTest::addRow("%s, orientation %d", mpf ? "MPF preview" : "EXIF thumbnail", tag) << mpf << tag;
}

void TestFirstPicture::embeddedPreviewUpright()
{
    QFETCH(bool, mpf);
    QFETCH(int, tag);
    const QByteArray preview = previewfixtures::StoredQuadrants(tag, 400, 300);
    const QByteArray grey = GreyPhoto(tag, 2000, 1500, mpf);
    const QByteArray photo =
        mpf ? previewfixtures::WithMpfPreview(grey, preview) : previewfixtures::WithExifThumbnail(grey, preview, tag);
    QCOMPARE(TJpegMetadata::FromJpeg(photo).Orientation(), tag);
    QCOMPARE(EmbeddedJpegPreviews(photo).size(), std::size_t(1));
    const std::optional<TBitmap> first = FirstOf(photo, 8, tag);
    QVERIFY(first);
    QCOMPARE(first->Width(), 400);
    QCOMPARE(first->Height(), 300);
    QCOMPARE(photofixtures::NotUpright(*first), QString());
}

// With both, the smallest preview that covers the display decode is
// decoded at the largest scale that still covers it.
void TestFirstPicture::previewPicked()
{
    const QByteArray grey = GreyPhoto(0, 4000, 3000);
    const QByteArray thumbnail = previewfixtures::StoredQuadrants(1, 160, 120);
    const QByteArray large = previewfixtures::StoredQuadrants(1, 2000, 1500);
    const QByteArray photo =
        previewfixtures::WithMpfPreview(previewfixtures::WithExifThumbnail(grey, thumbnail), large);
    QCOMPARE(EmbeddedJpegPreviews(photo).size(), std::size_t(2));
    // 1/8: 500 x 375 wanted; the large preview at 1/4 covers it.
    std::optional<TBitmap> first = FirstOf(photo, 8, 1);
    QVERIFY(first);
    QCOMPARE(first->Width(), 500);
    QCOMPARE(photofixtures::NotUpright(*first), QString());
    // 1/1: nothing covers 4000 x 3000; the largest is taken whole.
    first = FirstOf(photo, 1, 1);
    QVERIFY(first);
    QCOMPARE(first->Width(), 2000);
}

// Previews that are damaged or lie are passed over: a baseline photo then
// has no first picture (its display decode is all there is), a progressive
// one its first scans; the photo itself decodes as ever.
void TestFirstPicture::hostilePreviewPassedOver_data()
{
    QTest::addColumn<QByteArray>("photo");
    const QByteArray grey = GreyPhoto(0, 2000, 1500);
    const QByteArray good = previewfixtures::StoredQuadrants(1, 400, 300);
    using previewfixtures::WithExifThumbnail, previewfixtures::WithMpfPreview;
    QTest::newRow("thumbnail cut short") << WithExifThumbnail(grey, good.left(good.size() / 2));
    QTest::newRow("thumbnail without its end") << WithExifThumbnail(grey, good.left(good.size() - 2));
    QTest::newRow("thumbnail of other proportions")
        << WithExifThumbnail(grey, previewfixtures::StoredQuadrants(1, 300, 300));
    QTest::newRow("thumbnail not a JPEG") << WithExifThumbnail(grey, QByteArray(600, 'x'));
    QTest::newRow("header larger than its data")
        << WithExifThumbnail(grey, jpegfixtures::WithSize(previewfixtures::StoredQuadrants(1, 40, 30), 2000, 1500));
    QTest::newRow("preview larger than the photo")
        << WithMpfPreview(grey, previewfixtures::StoredQuadrants(1, 2400, 1800));
    QTest::newRow("preview beyond the end") << WithMpfPreview(grey, good, 64);
    QTest::newRow("preview offset wraps") << WithMpfPreview(grey, good, -qint64(grey.size()) - 4096);
    QTest::newRow("preview corrupt") << [&] {
        QByteArray photo = WithMpfPreview(grey, good);
        photo.replace(photo.size() - good.size() / 2, 64, QByteArray(64, char(0xFF)));
        return photo;
    }();
    QTest::newRow("MPF index past its segment") << WithMpfPreview(grey, good, 0, 0xFFFFFFF0u);
    QTest::newRow("thumbnail length past the block") << [&] {
        QByteArray photo = WithExifThumbnail(grey, good);
        // JPEGInterchangeFormatLength (0x0202, LONG, 1): its value made huge.
        const QByteArray entry = QByteArray("\x02\x02\x04\x00\x01\x00\x00\x00", 8);
        const qsizetype at = photo.indexOf(entry);
        if (at >= 0)
            photo.replace(at + 8, 4, QByteArray("\xF0\xFF\xFF\x0F", 4));
        return photo;
    }();
}

void TestFirstPicture::hostilePreviewPassedOver()
{
    QFETCH(QByteArray, photo);
    QVERIFY(!FirstOf(photo, 8, 1));
    const TJpegDecodeResult exact = DecodePicture(photo, 8, 1);
    QVERIFY(!exact.error);
    QCOMPARE(exact.bitmap.Width(), 250);
    // A progressive photo with the same preview falls back on its first
    // scans.
    const QByteArray progressive = jpegfixtures::Encode(TBitmap(2000, 1500), {.progressive = true});
    std::vector<TMarkerSegment> previews;
    for (const jpegfixtures::Segment& s : jpegfixtures::MarkerSegments(photo))
        if (s.marker == 0xE1 || s.marker == 0xE2)
            previews.push_back({s.marker, s.payload});
    QCOMPARE(previews.size(), std::size_t(1));
    QByteArray hostile = photofixtures::WithSegments(progressive, previews);
    TJpegLayout layout;
    WalkJpegLayout(photo, layout);
    hostile += photo.mid(layout.end);  // an MPF preview's bytes
    const std::optional<TBitmap> first = FirstOf(hostile, 8, 1);
    QVERIFY(first);
    QCOMPARE(first->Width(), 250);
}

// A HEIF's thumbnail (of other content than the photo, so it shows where
// the picture came from), and none for a HEIF without one.
void TestFirstPicture::heifThumbnail()
{
    const formatfixtures::TSamples grey = [] {
        formatfixtures::TSamples s = formatfixtures::Gradient(1600, 1250, 3, 8);
        std::fill(s.v.begin(), s.v.end(), std::uint16_t(128));
        return s;
    }();
    const formatfixtures::TSamples quadrants =
        formatfixtures::FromBitmap(photofixtures::QuadrantBitmap(640, 500, {0, 1, 2, 3}));
    const QByteArray with =
        formatfixtures::Heif(grey, {.lossless = false, .thumbnail = &quadrants, .thumbnailBox = 320});
    const QByteArray without = formatfixtures::Heif(grey, {.lossless = false});
    QVERIFY(!with.isEmpty() && !without.isEmpty());
    const std::optional<TBitmap> first = FirstPicture(with, TPictureFormat::Heif, QSize(1600, 1250), 8, 1);
    QVERIFY(first);
    QCOMPARE(first->Width(), 320);
    QCOMPARE(first->Height(), 250);
    QCOMPARE(photofixtures::NotUpright(*first), QString());
    QVERIFY(!FirstPicture(without, TPictureFormat::Heif, QSize(1600, 1250), 8, 1));
}

QTEST_GUILESS_MAIN(TestFirstPicture)
#include "test_firstpicture.moc"
