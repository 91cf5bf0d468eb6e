// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's display decodes through the real window: the newest click
// wins, a failed decode is made once, the next photo is read ahead, a
// large photo's first picture comes before its display decode, what
// the preview shows of an unedited and of an edited photo, a photo's ICC
// profile applied for display only, and a damaged photo told at load.
#include "app/Unit1.h"
#include "app/previewdecoder.h"
#include "app/Unit2.h"
#include "hostilejpegs.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "previewfixtures.h"
#include "platform/jpegimage.h"
#include "platform/jpegmessages.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QColorSpace>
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
    TPreviewDecoder& Decoder() const { return form->Decoder(); }
    QColor Centre()
    {
        const QImage shown = form->TntImage1->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
};

// Waits, by the decoder's Idle signal, until it has nothing left to do: the
// decodes asked for are stored and the next photo is read ahead.
bool Settled(TPreviewDecoder& decoder)
{
    if (!decoder.Busy())
        return true;
    QSignalSpy idle(&decoder, &TPreviewDecoder::Idle);
    return idle.wait(10000);
}

// Waits, by the decoder's Decoded signal, until it has the display decode
// view draws its picture from (at once when it has, or when the picture
// needs none).
bool WaitForView(TPreviewDecoder& decoder, const TImageView* view)
{
    const TJPEGImage* graphic = view->Picture()->Graphic();
    if (!graphic || graphic->HasBitmap() || !graphic->HasCurrentJpegData())
        return true;
    const unsigned int d = DisplayScale(*graphic, view->DeviceArea()).d;
    QSignalSpy decoded(&decoder, &TPreviewDecoder::Decoded);
    while (!decoder.Find(graphic->ContentId(), d))
        if (!decoded.wait(10000))
            return false;
    return true;
}

// Channels within the JPEG's error of the colour.
bool Near(QColor shown, TColor color)
{
    return std::abs(shown.red() - int(color & 0xFF)) < 6 && std::abs(shown.green() - int(color >> 8 & 0xFF)) < 6 &&
           std::abs(shown.blue() - int(color >> 16 & 0xFF)) < 6;
}

// Four flat quadrants of muted colours (red, green, blue, grey), which a
// wide-gamut profile makes visibly more saturated on an sRGB screen.
const TColor kMuted[4] = {RGBColor(180, 90, 70), RGBColor(80, 160, 90), RGBColor(70, 90, 170), RGBColor(128, 128, 128)};

QByteArray MutedQuadrants(int w, int h, const QByteArray& profile)
{
    TBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.SetPixel(x, y, kMuted[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]);
    const QByteArray jpeg = jpegfixtures::Encode(bitmap);
    return profile.isEmpty() ? jpeg : photofixtures::WithSegments(jpeg, photofixtures::IccChunks(profile, 2));
}

QByteArray AdobeRgbProfile()
{
    return QColorSpace(QColorSpace::Primaries::AdobeRgb, QColorSpace::TransferFunction::Gamma, 2.2f).iccProfile();
}

// The profile with another colour space in its header.
QByteArray Declaring(QByteArray profile, const char (&space)[5])
{
    profile.replace(16, 4, space, 4);
    return profile;
}

double Saturation(QRgb c)
{
    return QColor(c).hsvSaturationF();
}

// The centres of the quadrants of rect.
QList<QPoint> QuadrantCentres(QRect rect)
{
    const int x0 = rect.x() + rect.width() / 4, x1 = rect.x() + rect.width() * 3 / 4;
    const int y0 = rect.y() + rect.height() / 4, y1 = rect.y() + rect.height() * 3 / 4;
    return {QPoint(x0, y0), QPoint(x1, y0), QPoint(x0, y1), QPoint(x1, y1)};
}

// What a view shows at the quadrant centres of the picture it draws.
QList<QRgb> ShownQuadrants(TImageView* view)
{
    const QImage shown = view->grab().toImage();
    QList<QRgb> colours;
    for (const QPoint& p : QuadrantCentres(view->DrawnRect()))
        colours << shown.pixel(p);
    return colours;
}

// The picture's own pixels at its quadrant centres.
QList<QRgb> RawQuadrants(const TBitmap& bitmap)
{
    QList<QRgb> colours;
    for (const QPoint& p : QuadrantCentres(QRect(0, 0, bitmap.Width(), bitmap.Height()))) {
        const TColor c = bitmap.Pixel(p.x(), p.y());
        colours << qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    return colours;
}

// Empty when shown is raw drawn through profile's conversion to sRGB (one
// step of rounding allowed), the coloured quadrants more saturated and the
// grey one still grey; else what differs.
QString ShownThrough(const QByteArray& profile, const QList<QRgb>& raw, const QList<QRgb>& shown)
{
    const QColorTransform toSrgb =
        QColorSpace::fromIccProfile(profile).transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
    for (int i = 0; i < 4; ++i) {
        const QRgb want = toSrgb.map(raw[i]);
        const QRgb got = shown[i];
        const bool grey = i == 3;
        if (std::abs(qRed(want) - qRed(got)) > 1 || std::abs(qGreen(want) - qGreen(got)) > 1 ||
            std::abs(qBlue(want) - qBlue(got)) > 1 || (!grey && Saturation(got) <= Saturation(raw[i]) + 0.05) ||
            (grey && Saturation(got) > 0.02))
            return QStringLiteral("quadrant %1: raw %2, shown %3, expected %4")
                .arg(i)
                .arg(raw[i] & 0xFFFFFF, 6, 16)
                .arg(got & 0xFFFFFF, 6, 16)
                .arg(want & 0xFFFFFF, 6, 16);
    }
    return QString();
}

// Empty when the quadrants of rect in shown are the upright ones (red,
// green over blue, yellow), else which one is not.
QString NotUprightIn(const QImage& shown, QRect rect)
{
    const QList<QPoint> centres = QuadrantCentres(rect);
    for (int q = 0; q < 4; ++q) {
        const QRgb p = shown.pixel(centres[q]);
        if (!photofixtures::Near(RGBColor(qRed(p), qGreen(p), qBlue(p)), photofixtures::kQuadrants[q]))
            return QStringLiteral("quadrant %1 is %2").arg(q).arg(p & 0xFFFFFF, 6, 16, QChar(u'0'));
    }
    return QString();
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void displayDivisor_data();
    void displayDivisor();
    void displayScale_data();
    void displayScale();
    void newestClickWins();
    void askedWhenTheDrawnSizeChanges();
    void noDecodeOfAPictureOnItsWay();
    void failedDecodeIsMadeOnce();
    void tooManyScansRefusedAtLoad();
    void outOfProportionRefusedAtLoad();
    void nextPhotoIsReadAhead();
    void firstPictureThenExact_data();
    void firstPictureThenExact();
    void staleFirstPictureNeverWins();
    void shownPixels();
    void colourProfileShown_data();
    void colourProfileShown();
    void colourForDisplayOnly();
    void damageToldAtLoad();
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

void TestPreview::displayScale_data()
{
    QTest::addColumn<QSize>("picture");    // full size, as the file says
    QTest::addColumn<int>("scale");        // the picture's DecodeScale
    QTest::addColumn<int>("orientation");  // its EXIF orientation
    QTest::addColumn<QSize>("area");       // the view, in device pixels
    QTest::addColumn<QRect>("target");
    QTest::addColumn<uint>("d");
    const int full = int(TJPEGScale::jsFullSize), half = int(TJPEGScale::jsHalf);
    QTest::newRow("24 MP into the preview")
        << QSize(6000, 4000) << full << 1 << QSize(436, 349) << QRect(0, 29, 436, 290) << 8u;
    QTest::newRow("24 MP, 2x device pixels")
        << QSize(6000, 4000) << full << 1 << QSize(872, 698) << QRect(0, 58, 872, 581) << 4u;
    QTest::newRow("turned upright by its orientation")
        << QSize(6000, 4000) << full << 6 << QSize(436, 349) << QRect(102, 0, 232, 349) << 8u;
    QTest::newRow("small, centred and unscaled")
        << QSize(400, 300) << full << 1 << QSize(436, 349) << QRect(18, 24, 400, 300) << 1u;
    QTest::newRow("never below the picture's scale")
        << QSize(6000, 4000) << half << 1 << QSize(3000, 2000) << QRect(0, 0, 3000, 2000) << 2u;
}

// The one place the preview, the viewer and the reading ahead take the
// drawn rectangle and the display decode's scale from.
void TestPreview::displayScale()
{
    QFETCH(QSize, picture);
    QFETCH(int, scale);
    QFETCH(int, orientation);
    QFETCH(QSize, area);
    QFETCH(QRect, target);
    QFETCH(uint, d);
    const QByteArray header =
        jpegfixtures::WithSize(jpegfixtures::Encode(Flat(16, 16, 0x808080)), picture.width(), picture.height());
    TJPEGImage graphic;
    graphic.LoadFromBytes(orientation == 1 ? header : photofixtures::WithOrientationTag(header, orientation));
    QCOMPARE(graphic.Orientation(), orientation);
    graphic.SetDecodeScale(TJPEGScale(scale));
    const TDisplayScale shown = DisplayScale(graphic, area);
    QCOMPARE(shown.target, target);
    QCOMPARE(shown.d, d);
    // A view with no pixels draws nothing.
    QVERIFY(DisplayScale(graphic, QSize(0, 0)).target.isEmpty());
}

// Two clicks before the first decode ran: only the second is decoded and
// shown; the first was dropped. The status bar has the size at once, and
// the busy pointer shows after 100 ms of waiting.
void TestPreview::newestClickWins()
{
    const TColor red = 0x0000E0, blue = 0xE00000;
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(1200, 900, red))},
              {QStringLiteral("b.jpg"), jpegfixtures::Encode(Flat(1000, 800, blue))}});
    TPreviewDecoder& decoder = w.Decoder();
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
    QVERIFY(Settled(decoder));
    QCOMPARE(decoder.DecodesStarted() - started, 1);
    QVERIFY(!decoder.Find(first, 2));
    QVERIFY(decoder.Find(second, 2));
    QVERIFY(Near(w.Centre(), blue));
    QCOMPARE(w.form->TntImage1->cursor().shape(), Qt::ArrowCursor);
    // The working picture decoded nothing.
    QVERIFY(!w.Graphic().HasBitmap());
}

// The preview asks for a decode when what it draws changes, not when it
// paints: a resize asks at once for the scale of its new size, a repaint
// asks for nothing, a hidden view asks once it is shown.
void TestPreview::askedWhenTheDrawnSizeChanges()
{
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(2400, 1600, 0x0000C0))}});
    TPreviewDecoder& decoder = w.Decoder();
    TImageView* view = w.form->TntImage1;
    w.Select(0);
    QVERIFY(WaitForView(decoder, view));
    const std::uint64_t id = w.Graphic().ContentId();
    QVERIFY(decoder.Find(id, 4));  // 436 x 290 drawn: 1/4
    view->repaint();
    QVERIFY(!decoder.Busy());

    decoder.SetHeld(true);
    view->resize(1200, 800);
    QVERIFY(decoder.Waiting(view));
    decoder.SetHeld(false);
    QVERIFY(WaitForView(decoder, view));
    QVERIFY(decoder.Find(id, 2));
    QVERIFY(Near(w.Centre(), 0x0000C0));

    view->hide();
    view->resize(2400, 1600);
    QVERIFY(!decoder.Busy());
    decoder.SetHeld(true);
    view->show();
    QVERIFY(decoder.Waiting(view));
    decoder.SetHeld(false);
    QVERIFY(WaitForView(decoder, view));
    QVERIFY(decoder.Find(id, 1));
}

// Process changes the picture's scale on its way (a reduced decode) before
// it replaces the pixels: the preview asks for nothing in between, so no
// display decode is made of a picture that is gone before it is drawn.
void TestPreview::noDecodeOfAPictureOnItsWay()
{
    // Shown from its 1/4 decode; Process to 400 wide decodes it at 1/8, at
    // which the preview would want a display decode of its own.
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(3200, 2400, 0x0000C0))}});
    TPreviewDecoder& decoder = w.Decoder();
    w.Select(0);
    QVERIFY(WaitForView(decoder, w.form->TntImage1));
    QVERIFY(decoder.Find(w.Graphic().ContentId(), 4));
    const int started = decoder.DecodesStarted();
    w.form->ResChk->setChecked(true);
    w.form->SizeTo->SetItemIndex(0);
    w.form->ImgSize->SetValue(400);
    w.form->TntButton1->click();
    QCOMPARE(w.Graphic().Width(), 400);
    QCoreApplication::processEvents();
    QVERIFY(!decoder.Busy());
    QCOMPARE(decoder.DecodesStarted(), started);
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
    TPreviewDecoder& decoder = w.Decoder();
    const int started = decoder.DecodesStarted();
    w.Select(0);
    QVERIFY(WaitForView(decoder, w.form->TntImage1));
    for (int i = 0; i < 3; ++i) {
        w.form->TntImage1->repaint();
        QVERIFY(Settled(decoder));
    }
    QCOMPARE(decoder.DecodesStarted() - started, 1);
    const TPreviewDecoder::TResult* result = decoder.Find(w.Graphic().ContentId(), 1);
    QVERIFY(result && !result->bitmap);
    QVERIFY(result->error.startsWith(QStringLiteral("JPEG error #")));
    QCOMPARE(w.ui.errors, QStringList());
}

// A few KB whose display decode alone would take seconds to minutes
// (hostilejpegs.h): refused at load, named with the reason, nothing decoded.
void TestPreview::outOfProportionRefusedAtLoad()
{
    const hostilejpegs::Case hostile = hostilejpegs::Cases().first();
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(40, 30, 0x00FF00))}, {hostile.name, hostile.bytes}});
    w.Select(0);
    TPreviewDecoder& decoder = w.Decoder();
    QVERIFY(Settled(decoder));
    const int started = decoder.DecodesStarted();
    w.Select(1);
    QVERIFY(Settled(decoder));
    QCOMPARE(w.ui.errors.size(), 1);
    QVERIFY2(
        w.ui.errors.first().startsWith(hostile.name + QStringLiteral(": JPEG image too large for its data (16000 x "
                                                                     "15000 pixels from ")),
        qPrintable(w.ui.errors.first()));
    QCOMPARE(w.Graphic().Width(), 40);
    QCOMPARE(decoder.DecodesStarted(), started);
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
    Window w(
        {{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(40, 30, 0x00FF00))}, {QStringLiteral("b.jpg"), hostile}});
    w.Select(0);
    TPreviewDecoder& decoder = w.Decoder();
    QVERIFY(Settled(decoder));
    const int started = decoder.DecodesStarted();
    w.Select(1);
    QVERIFY(Settled(decoder));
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
    TPreviewDecoder& decoder = w.Decoder();
    w.Select(0);
    QVERIFY(Settled(decoder));  // a's decode, then b read ahead
    const int started = decoder.DecodesStarted();
    w.Select(1);
    QVERIFY(!decoder.Waiting(w.form->TntImage1));
    QVERIFY(Near(w.Centre(), green));
    QVERIFY(Settled(decoder));
    QCOMPARE(decoder.DecodesStarted(), started);
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 2400 x 1600 px"));
    // The file changed since it was read ahead: read again.
    w.Select(0);
    QVERIFY(Settled(decoder));
    testsupport::WriteAll(w.source.filePath(QStringLiteral("b.jpg")), jpegfixtures::Encode(Flat(300, 200, green)));
    w.Select(1);
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 300 x 200 px"));
}

// A click on a large photo shows its first picture (a progressive photo's
// first scans, a preview it carries) upright as soon as it is made, and its
// display decode replaces it. The thumbnail shows quadrants of a grey
// photo, so what is shown tells which picture it is.
void TestPreview::firstPictureThenExact_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<bool>("grey");  // the photo itself, under its preview
    QTest::newRow("progressive, orientation 6") << previewfixtures::ProgressiveQuadrants(6, 1800, 1200) << false;
    const QByteArray grey = jpegfixtures::Encode(Flat(1500, 2000, 0x808080));
    QTest::newRow("EXIF thumbnail, orientation 8")
        << previewfixtures::WithExifThumbnail(grey, previewfixtures::StoredQuadrants(8, 300, 225), 8) << true;
}

void TestPreview::firstPictureThenExact()
{
    QFETCH(QByteArray, photo);
    QFETCH(bool, grey);
    Window w({{QStringLiteral("a.jpg"), photo}});
    TPreviewDecoder& decoder = w.Decoder();
    TImageView* view = w.form->TntImage1;
    bool shownFirst = false;
    QString firstWrong = QStringLiteral("no first picture");
    connect(&decoder, &TPreviewDecoder::Decoded, view, [&](std::uint64_t, unsigned int d) {
        if (d != TPreviewDecoder::kFirst)
            return;
        const QImage shown = view->grab().toImage();
        shownFirst = view->ShowsFirst() && !view->ShowsCurrent();
        firstWrong = NotUprightIn(shown, view->DrawnRect());
    });
    w.Select(0);
    QVERIFY(WaitForView(decoder, view));
    QVERIFY(Settled(decoder));
    QCOMPARE(firstWrong, QString());
    QVERIFY(shownFirst);
    const std::uint64_t id = w.Graphic().ContentId();
    QVERIFY(decoder.FindFirst(id));
    QVERIFY(decoder.Find(id, DisplayScale(w.Graphic(), view->DeviceArea()).d));
    const QImage shown = view->grab().toImage();
    QVERIFY(view->ShowsCurrent());
    QVERIFY(!view->ShowsFirst());
    if (grey)
        QVERIFY(Near(w.Centre(), 0x808080));
    else
        QCOMPARE(NotUprightIn(shown, view->DrawnRect()), QString());
    QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
}

// A newer click wins over the first picture of the photo before: once the
// new photo shows, nothing of the old one comes back, though its first
// picture was made.
void TestPreview::staleFirstPictureNeverWins()
{
    const TColor red = 0x0000E0, blue = 0xE00000;
    const jpegfixtures::Options progressive{.progressive = true};
    Window w({{QStringLiteral("a.jpg"), jpegfixtures::Encode(Flat(2000, 1500, red), progressive)},
              {QStringLiteral("b.jpg"), jpegfixtures::Encode(Flat(2000, 1500, blue), progressive)}});
    TPreviewDecoder& decoder = w.Decoder();
    TImageView* view = w.form->TntImage1;
    std::uint64_t first = 0;
    bool switched = false;
    QList<QColor> afterSwitch;
    connect(&decoder, &TPreviewDecoder::Decoded, view, [&](std::uint64_t id, unsigned int d) {
        if (switched) {
            afterSwitch << w.Centre();
        } else if (id == first && d == TPreviewDecoder::kFirst) {
            // The old photo's display decode is under way now.
            switched = true;
            w.Select(1);
        }
    });
    w.Select(0);
    first = w.Graphic().ContentId();
    QTRY_VERIFY_WITH_TIMEOUT(switched, 10000);
    QVERIFY(WaitForView(decoder, view));
    QVERIFY(Settled(decoder));
    QVERIFY(decoder.FindFirst(first));
    bool blueShown = false;
    for (const QColor& c : afterSwitch) {
        QVERIFY(!(blueShown && Near(c, red)));
        blueShown = blueShown || Near(c, blue);
    }
    QVERIFY(blueShown);
    QVERIFY(Near(w.Centre(), blue));
    QVERIFY(view->ShowsCurrent());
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
    QVERIFY(WaitForView(w.Decoder(), w.form->TntImage1));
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

void TestPreview::colourProfileShown_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("converted");
    const QByteArray adobe = AdobeRgbProfile();
    QByteArray unreadable = adobe;  // an RGB header over a tag table of nothing
    unreadable.replace(128, 4, QByteArray(4, '\0'));
    QVERIFY(!QColorSpace::fromIccProfile(unreadable).isValid());
    QTest::newRow("Adobe RGB") << adobe << true;
    QTest::newRow("sRGB") << photofixtures::SrgbProfile() << false;
    QTest::newRow("grey (Qt reads it as valid)") << Declaring(adobe, "GRAY") << false;
    QTest::newRow("CMYK") << Declaring(adobe, "CMYK") << false;
    QTest::newRow("unreadable") << unreadable << false;
    QTest::newRow("none") << QByteArray() << false;
}

// The preview of an unedited photo (its display decode) and of an edited
// one (its held pixels) through the photo's profile, or exactly the pixels
// when there is nothing to convert.
void TestPreview::colourProfileShown()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, converted);
    Window w({{QStringLiteral("a.jpg"), MutedQuadrants(400, 300, profile)}});
    w.Select(0);
    QVERIFY(WaitForView(w.Decoder(), w.form->TntImage1));
    QVERIFY(!w.Graphic().HasBitmap());
    const QList<QRgb> unedited = ShownQuadrants(w.form->TntImage1);
    const QList<QRgb> raw = RawQuadrants(w.Graphic().Bitmap());
    // Edited: the turn holds pixels of its own (turned back for the same
    // places).
    w.form->TntButton4->click();
    w.form->TntButton3->click();
    QVERIFY(w.Graphic().HasBitmap());
    const QList<QRgb> edited = ShownQuadrants(w.form->TntImage1);
    QCOMPARE(RawQuadrants(w.Graphic().Bitmap()), raw);
    if (converted) {
        QVERIFY2(ShownThrough(profile, raw, unedited).isEmpty(), qPrintable(ShownThrough(profile, raw, unedited)));
        QVERIFY2(ShownThrough(profile, raw, edited).isEmpty(), qPrintable(ShownThrough(profile, raw, edited)));
    } else {
        QCOMPARE(unedited, raw);
        QCOMPARE(edited, raw);
    }
}

// An Adobe RGB photo and the same photo without its profile: the viewer
// shows the profiled one converted, but the working picture, Ctrl+C and the
// file SAVE writes (re-compressed) hold exactly the same pixels for both,
// and the file keeps the profile.
void TestPreview::colourForDisplayOnly()
{
    const QByteArray profile = AdobeRgbProfile();
    QTemporaryDir destination;
    struct Seen {
        QList<QRgb> viewer;
        QImage clipboard;
        TBitmap working;
        QByteArray saved;
    };
    const auto run = [&](const QString& name, const QByteArray& photo) {
        Window w({{name + QStringLiteral(".jpg"), photo}});
        w.Select(0);
        Seen seen;
        if (!WaitForView(w.Decoder(), w.form->TntImage1))
            return seen;
        // The viewer, as a double-click opens it (the scripted stand-in only
        // counts the modal run, so it is shown here).
        QTest::mouseDClick(w.form->TntImage1, Qt::LeftButton, {}, w.form->TntImage1->rect().center());
        TForm2* viewer = w.form->Form2;
        viewer->show();
        if (!QTest::qWaitForWindowExposed(viewer) || !WaitForView(w.Decoder(), viewer->TntImage1))
            return seen;
        seen.viewer = ShownQuadrants(viewer->TntImage1);
        viewer->hide();
        QTest::keyClick(w.form.get(), Qt::Key_C, Qt::ControlModifier);
        seen.clipboard = w.ui.clipboard;
        seen.working = w.Graphic().Bitmap();
        w.ui.folders.push_back(destination.path());
        w.form->Button2->click();
        w.form->TntEdit3->setText(name);
        w.form->compress->setChecked(true);
        w.form->TntButton5->click();
        seen.saved = testsupport::ReadAll(destination.filePath(name + QStringLiteral(".jpg")));
        return seen;
    };
    const Seen tagged = run(QStringLiteral("tagged"), MutedQuadrants(400, 300, profile));
    const Seen plain = run(QStringLiteral("plain"), MutedQuadrants(400, 300, QByteArray()));
    QCOMPARE(tagged.viewer.size(), 4);
    const QList<QRgb> raw = RawQuadrants(plain.working);
    QCOMPARE(plain.viewer, raw);
    QVERIFY2(ShownThrough(profile, raw, tagged.viewer).isEmpty(),
             qPrintable(ShownThrough(profile, raw, tagged.viewer)));

    QVERIFY(!tagged.clipboard.isNull());
    QCOMPARE(tagged.clipboard.convertToFormat(QImage::Format_RGB32),
             plain.clipboard.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(tagged.working.ToImage(), plain.working.ToImage());
    QVERIFY(!tagged.saved.isEmpty());
    TJPEGImage savedTagged, savedPlain;
    savedTagged.LoadFromBytes(tagged.saved);
    savedPlain.LoadFromBytes(plain.saved);
    QCOMPARE(savedTagged.Bitmap().ToImage(), savedPlain.Bitmap().ToImage());
    QCOMPARE(savedTagged.Metadata().IccProfile(), profile);
}

// A photo whose data ends early is told in panel 4 as soon as the preview
// has decoded it at load, whether decoded then or read ahead, without
// decoding the working picture; a later notice is not overwritten by
// another display decode of it, and loading a sound photo clears it.
void TestPreview::damageToldAtLoad()
{
    // 1600 x 1200: the preview decodes it at 1/2, the viewer at 1/1.
    const QByteArray sound = jpegfixtures::Encode(jpegfixtures::Pattern(1600, 1200));
    Window w({{QStringLiteral("a.jpg"), sound},
              {QStringLiteral("b.jpg"), sound.left(sound.size() * 2 / 3)},
              {QStringLiteral("c.jpg"), sound}});
    const QString damaged = JpegWarningMessage(QStringLiteral("b.jpg"));
    QCOMPARE(damaged, QStringLiteral("b.jpg is damaged: part of the picture is missing"));
    TPreviewDecoder& decoder = w.Decoder();

    // Decoded after the load.
    w.Select(1);
    QCOMPARE(w.form->PanelText(4), QString());
    QVERIFY(Settled(decoder));
    QCOMPARE(w.form->PanelText(4), damaged);
    QVERIFY(!w.Graphic().HasBitmap());

    // A later notice stays when the viewer decodes the photo at its own size.
    w.form->StatusBar1->SetPanelText(4, QStringLiteral("later"));
    const int started = decoder.DecodesStarted();
    w.form->Form2->SetPicture(w.Graphic());
    w.form->Form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form->Form2));
    QVERIFY(Settled(decoder));
    QVERIFY(decoder.DecodesStarted() > started);
    QCOMPARE(w.form->PanelText(4), QStringLiteral("later"));
    w.form->Form2->hide();

    // Read ahead: told at once, and taken back by the next, sound photo.
    w.Select(0);
    QVERIFY(Settled(decoder));
    w.form->StatusBar1->SetPanelText(4, QString());
    w.Select(1);
    QCOMPARE(w.form->PanelText(4), damaged);
    w.Select(2);
    QCOMPARE(w.form->PanelText(4), QString());
    QVERIFY(Settled(decoder));
    QCOMPARE(w.form->PanelText(4), QString());
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
