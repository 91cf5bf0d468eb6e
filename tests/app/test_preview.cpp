// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's display decodes through the real window: the newest click
// wins, a failed decode is made once, the next photo is read ahead, and
// what the preview shows of an unedited and of an edited photo.
#include "app/Unit1.h"
#include "app/previewdecoder.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;
using testsupport::TScriptedUi;

namespace {

TBitmap Flat(int w, int h, TColor color)
{
    TBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.SetPixel(x, y, color);
    return bitmap;
}

// The main window on a folder of the given files, shown, nothing selected.
struct Window : testsupport::TWindowFixture {
    explicit Window(const QList<QPair<QString, QByteArray>>& files)
    {
        for (const auto& [name, bytes] : files)
            AddFile(name, bytes);
        Open();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->TntEdit1->setText(source.path() + QLatin1Char('/'));
        form->ScanSourceFolder(form->TntEdit1->text());
        form->TntListBox1->sortItems();
    }
    void Select(int row) { form->TntListBox1->setCurrentRow(row); }
    QColor Centre()
    {
        const QImage shown = form->TntImage1->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
};

// Channels within the JPEG's error of the colour.
bool Near(QColor shown, TColor color)
{
    return std::abs(shown.red() - int(color & 0xFF)) < 6 && std::abs(shown.green() - int(color >> 8 & 0xFF)) < 6 &&
           std::abs(shown.blue() - int(color >> 16 & 0xFF)) < 6;
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void init() { TPreviewDecoder::Instance().WaitIdle(); }
    void displayDivisor_data();
    void displayDivisor();
    void newestClickWins();
    void failedDecodeIsMadeOnce();
    void tooManyScansRefusedAtLoad();
    void nextPhotoIsReadAhead();
    void shownPixels();
};

void TestPreview::displayDivisor_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("d");
    QTest::newRow("24 MP into the preview") << QSize(6000, 4000) << QSize(436, 290) << 1u << 8u;
    QTest::newRow("24 MP, 2x device pixels") << QSize(6000, 4000) << QSize(872, 581) << 1u << 4u;
    QTest::newRow("just covered at 1/2") << QSize(872, 600) << QSize(436, 300) << 1u << 2u;
    QTest::newRow("one pixel short at 1/2") << QSize(870, 600) << QSize(436, 300) << 1u << 1u;
    QTest::newRow("rounded up sides") << QSize(3489, 2321) << QSize(436, 290) << 1u << 8u;
    QTest::newRow("turned either way") << QSize(4000, 6000) << QSize(581, 872) << 1u << 4u;
    QTest::newRow("small, unscaled") << QSize(400, 300) << QSize(400, 300) << 1u << 1u;
    QTest::newRow("never below the picture's scale") << QSize(6000, 4000) << QSize(3000, 2000) << 2u << 2u;
}

void TestPreview::displayDivisor()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, target);
    QFETCH(uint, minimum);
    QFETCH(uint, d);
    QCOMPARE(DisplayDivisor(picture.width(), picture.height(), minimum, target), d);
}

// Two clicks before the first decode ran: only the second is decoded and
// shown; the first was dropped. The status bar has the size at once, and
// the busy pointer shows after 100 ms of waiting.
void TestPreview::newestClickWins()
{
    const TColor red = 0x0000E0, blue = 0xE00000;
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(1200, 900, red))},
              {QStringLiteral("b.jpg"), jpegfixtures::Encode(Flat(1000, 800, blue))}});
    TPreviewDecoder& decoder = TPreviewDecoder::Instance();
    const int started = decoder.DecodesStarted();
    decoder.SetHeld(true);
    w.Select(0);
    const std::uint64_t first = w.Graphic().ContentId();
    w.Select(1);
    const std::uint64_t second = w.Graphic().ContentId();
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 1000 x 800 px"));
    QVERIFY(decoder.Waiting(w.form->TntImage1));
    QTRY_COMPARE_WITH_TIMEOUT(w.form->TntImage1->cursor().shape(), Qt::BusyCursor, 1000);
    decoder.SetHeld(false);
    decoder.WaitIdle();
    QCOMPARE(decoder.DecodesStarted() - started, 1);
    QVERIFY(!decoder.Find(first, 2));
    QVERIFY(decoder.Find(second, 2));
    QVERIFY(Near(w.Centre(), blue));
    QCOMPARE(w.form->TntImage1->cursor().shape(), Qt::ArrowCursor);
    // The working picture decoded nothing.
    QVERIFY(!w.Graphic().HasBitmap());
}

// A photo whose decode fails (no quantisation tables) is decoded once for
// display; repaints and clicking back to it do not decode it again.
void TestPreview::failedDecodeIsMadeOnce()
{
    QByteArray broken = jpegfixtures::Encode(Flat(64, 48, 0x808080));
    for (const jpegfixtures::Segment& s : jpegfixtures::MarkerSegments(broken))
        if (s.marker == 0xDB) {
            broken.remove(s.offset - 2, s.payload.size() + 4);
            break;
        }
    Window w({{QStringLiteral("a.jpg"), broken}});
    TPreviewDecoder& decoder = TPreviewDecoder::Instance();
    const int started = decoder.DecodesStarted();
    w.Select(0);
    decoder.WaitIdle();
    for (int i = 0; i < 3; ++i) {
        w.form->TntImage1->repaint();
        decoder.WaitIdle();
    }
    QCOMPARE(decoder.DecodesStarted() - started, 1);
    const TPreviewDecoder::TResult* result = decoder.Find(w.Graphic().ContentId(), 1);
    QVERIFY(result && !result->bitmap);
    QVERIFY(result->error.startsWith(QStringLiteral("JPEG error #")));
    QCOMPARE(w.ui.errors, QStringList());
}

// 10,000 scans: refused at load with the scan message, nothing decoded.
void TestPreview::tooManyScansRefusedAtLoad()
{
    jpegfixtures::Options options;
    options.progressive = true;
    const QByteArray jpeg = jpegfixtures::Encode(jpegfixtures::Pattern(16, 16), options);
    const qsizetype lastScan = jpeg.lastIndexOf("\xFF\xDA");
    QByteArray hostile = jpeg.left(jpeg.size() - 2);
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    for (int i = 0; i < 10000; ++i)
        hostile += scan;
    hostile += "\xFF\xD9";
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(40, 30, 0x00FF00))},
              {QStringLiteral("b.jpg"), hostile}});
    w.Select(0);
    TPreviewDecoder& decoder = TPreviewDecoder::Instance();
    decoder.WaitIdle();
    const int started = decoder.DecodesStarted();
    w.Select(1);
    decoder.WaitIdle();
    QCOMPARE(w.ui.errors, QStringList{"b.jpg: JPEG data has more than 500 scans."});
    QCOMPARE(w.Graphic().Width(), 40);
    QCOMPARE(decoder.DecodesStarted(), started);
}

// Arrowing down: the next photo was read and decoded ahead, so loading it
// shows it at once, with no decode of its own.
void TestPreview::nextPhotoIsReadAhead()
{
    const TColor green = 0x00C000;
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(2000, 1500, 0x0000C0))},
              {QStringLiteral("b.jpg"), jpegfixtures::Encode(Flat(2400, 1600, green))}});
    TPreviewDecoder& decoder = TPreviewDecoder::Instance();
    w.Select(0);
    decoder.WaitIdle();  // a's decode, then b read ahead
    const int started = decoder.DecodesStarted();
    w.Select(1);
    QVERIFY(!decoder.Waiting(w.form->TntImage1));
    QVERIFY(Near(w.Centre(), green));
    decoder.WaitIdle();
    QCOMPARE(decoder.DecodesStarted(), started);
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 2400 x 1600 px"));
    // The file changed since it was read ahead: read again.
    w.Select(0);
    decoder.WaitIdle();
    testsupport::WriteAll(w.source.filePath(QStringLiteral("b.jpg")), jpegfixtures::Encode(Flat(300, 200, green)));
    w.Select(1);
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 300 x 200 px"));
}

// What the preview shows: an unedited photo from the DCT-scaled display
// decode (1/2 for 1600 x 1200 in 436 x 349: 1/4 would be 400 wide), an edited one from its own
// pixels, both by the dropping stretch into the same rectangle.
void TestPreview::shownPixels()
{
    const TBitmap pattern = jpegfixtures::Pattern(1600, 1200);
    const QByteArray jpeg = jpegfixtures::Encode(pattern);
    Window w({{QStringLiteral("a.jpg"), jpeg}});
    w.Select(0);
    TPreviewDecoder::Instance().WaitIdle();
    const QImage shown = w.form->TntImage1->grab().toImage();
    const QRect drawn = w.form->TntImage1->DrawnRect();
    QCOMPARE(drawn, QRect(0, 11, 436, 327));
    TJPEGImage half;
    half.LoadFromBytes(jpeg);
    half.SetDecodeScale(TJPEGScale::jsHalf);
    const TBitmap& source = half.Bitmap();
    for (int y = 0; y < drawn.height(); y += 7)
        for (int x = 0; x < drawn.width(); x += 5) {
            const QRgb p = shown.pixel(drawn.x() + x, drawn.y() + y);
            const TColor q = source.Pixel(x * source.Width() / drawn.width(), y * source.Height() / drawn.height());
            QCOMPARE(RGBColor(qRed(p), qGreen(p), qBlue(p)), q);
        }
    // Edited: the held pixels, as before.
    w.Graphic().Assign(pattern);
    w.form->TntImage1->repaint();
    const QImage edited = w.form->TntImage1->grab().toImage();
    for (int y = 0; y < drawn.height(); y += 7)
        for (int x = 0; x < drawn.width(); x += 5) {
            const QRgb p = edited.pixel(drawn.x() + x, drawn.y() + y);
            const TColor q = pattern.Pixel(x * 1600 / drawn.width(), y * 1200 / drawn.height());
            QCOMPARE(RGBColor(qRed(p), qGreen(p), qBlue(p)), q);
        }
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
