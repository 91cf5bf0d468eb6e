// SPDX-License-Identifier: GPL-3.0-or-later
// The preview at a device pixel ratio of 2: drawn from the photo's own
// pixels at the screen's resolution, the scaling rule applied in device
// pixels. A fine pattern of one-pixel stripes shows it: a 1x picture scaled
// up would have lost every other stripe.
#include "app/imageview.h"
#include "app/picture.h"
#include "app/previewdecoder.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "testsupport.h"

#include <QApplication>
#include <QtTest>

using namespace lumivast;

namespace {

// One-pixel stripes both ways: every pixel differs from its neighbours.
TBitmap Stripes(int w, int h)
{
    TBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.SetPixel(x, y, ((x + y) % 2) ? 0xF0F0F0 : RGBColor(20, 40 + (x % 200), 60 + (y % 150)));
    return bitmap;
}

}  // namespace

class TestPreviewHiDpi : public QObject {
    Q_OBJECT

private slots:
    void drawnFromDevicePixels_data();
    void drawnFromDevicePixels();
};

void TestPreviewHiDpi::drawnFromDevicePixels_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("device");  // where it lands, in device pixels
    // 800 x 600 fits the 872 x 698 device pixels: unscaled, centred.
    QTest::newRow("unedited photo, fits") << false << QSize(800, 600) << QRect(36, 49, 800, 600);
    QTest::newRow("edited, fits") << true << QSize(800, 600) << QRect(36, 49, 800, 600);
    // Larger: shrunk to 872 device pixels wide, not to 436.
    QTest::newRow("edited, shrunk") << true << QSize(1744, 1000) << QRect(0, 99, 872, 500);
}

void TestPreviewHiDpi::drawnFromDevicePixels()
{
    QFETCH(bool, edited);
    QFETCH(QSize, size);
    QFETCH(QRect, device);
    QVERIFY(qApp->devicePixelRatio() == 2);
    const TBitmap pattern = Stripes(size.width(), size.height());
    jpegfixtures::Options options;
    options.quality = 100;
    const QByteArray jpeg = jpegfixtures::Encode(pattern, options);

    TPicture picture;
    picture.Assign(*std::make_unique<TJPEGImage>());
    picture.Graphic()->LoadFromBytes(jpeg);
    TBitmap expected;
    if (edited) {
        picture.Graphic()->Assign(pattern);
        expected = pattern;
    } else {
        TJPEGImage reference;
        reference.LoadFromBytes(jpeg);
        expected = reference.Bitmap();
    }
    TPreviewDecoder decoder;
    QSignalSpy decoded(&decoder, &TPreviewDecoder::Decoded);
    TImageView view(nullptr);
    view.SetDecoder(&decoder);
    // Shown alone it would take the focus and draw its focus mark over the
    // picture; this test is about the picture's pixels.
    view.setFocusPolicy(Qt::NoFocus);
    view.SetPicture(&picture);
    view.resize(436, 349);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.DeviceArea(), QSize(872, 698));
    view.repaint();
    // An unedited photo is drawn once its display decode is there.
    if (!edited)
        QVERIFY(!decoded.isEmpty() || decoded.wait(10000));
    const QImage shown = view.grab().toImage();
    QCOMPARE(shown.size(), QSize(872, 698));
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x) {
            const QRgb p = shown.pixel(device.x() + x, device.y() + y);
            const TColor q =
                expected.Pixel(x * expected.Width() / device.width(), y * expected.Height() / device.height());
            if (RGBColor(qRed(p), qGreen(p), qBlue(p)) != q)
                QFAIL(qPrintable(QStringLiteral("differs at %1, %2").arg(x).arg(y)));
        }
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestPreviewHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview_hidpi.moc"
