// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's EXIF orientation and metadata through the window: the photo is
// upright in the status panels, the preview, Process and the saved file, the
// notice line says when it was turned, and SAVE carries its metadata into
// the JPEG and the PNG it writes, truthful for the new file.
#include "app/Unit1.h"
#include "coresupport.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QColorSpace>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;
using testsupport::Decoded;
using namespace photofixtures;
using testsupport::TScriptedUi;

namespace {

// A window with one photo (the given bytes) loaded through the Source
// button, a destination chosen and the caption "out" as the output name.
struct PhotoWindow : testsupport::TWindowFixture {
    explicit PhotoWindow(const QByteArray& bytes)
    {
        Open();
        AddFile(QStringLiteral("photo.jpg"), bytes);
        ChooseSource();
        ChooseDestination();
        form->TntEdit3->setText(QStringLiteral("out"));
    }
};

// The preview as painted, as a bitmap of the area the picture covers.
TBitmap PreviewShown(TForm1& form)
{
    const QRect drawn = form.TntImage1->DrawnRect();
    const QImage shown = form.TntImage1->grab().toImage().copy(drawn).convertToFormat(QImage::Format_RGB32);
    TBitmap bitmap(shown.width(), shown.height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            bitmap.SetPixel(x, y, RGBColor(qRed(p), qGreen(p), qBlue(p)));
        }
    return bitmap;
}

std::unique_ptr<Exiv2::Image> ReadMetadata(const QString& path)
{
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

}  // namespace

class TestExifWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitExiv2(); }
    void uprightEverywhere_data();
    void uprightEverywhere();
    void metadataThroughSave_data();
    void metadataThroughSave();
    void corruptExifCostsNothing();
};

void TestExifWindow::uprightEverywhere_data()
{
    QTest::addColumn<int>("tag");  // 0: no EXIF at all
    for (int tag = 0; tag <= 8; ++tag)
        QTest::addRow("tag %d", tag) << tag;
}

// The quadrant photo, 400 x 200 upright, stored under each tag: the size
// panels, the preview, a Process fitting the upright width to 200 and the
// saved file all see it upright; the saved EXIF says so.
void TestExifWindow::uprightEverywhere()
{
    QFETCH(int, tag);
    PhotoWindow w(TaggedQuadrants(tag, 400, 200));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 400 x 200 px"));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 400 x 200 px"));
    // Panel 4 tells the latest command: the Destination chosen after the
    // load cleared it, so the photo is loaded again.
    QCOMPARE(w.form->PanelText(4), QString());
    w.form->TntButton6->click();
    QCOMPARE(w.form->PanelText(4), tag >= 2 ? TForm1::OrientationNotice : QString());
    // The preview is decoded off the window's thread: wait for it.
    QString preview;
    QTRY_VERIFY2_WITH_TIMEOUT((preview = NotUpright(PreviewShown(*w.form))).isEmpty(), qPrintable(preview), 5000);

    w.form->ImgSize->SetValue(200);
    w.form->SizeTo->SetItemIndex(0);  // Width
    w.form->FramChk->setChecked(false);
    w.form->TextTag->setChecked(false);
    w.form->TntButton1->click();
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 200 x 100 px"));
    QCOMPARE(w.Graphic().DecodeScale(), TJPEGScale::jsHalf);
    const QString processed = NotUpright(w.Graphic().Bitmap());
    QVERIFY2(processed.isEmpty(), qPrintable(processed));

    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors, QStringList());
    const QByteArray saved = testsupport::ReadAll(w.Dest(QStringLiteral("out.jpg")));
    const TBitmap reread = Decoded(saved);
    QCOMPARE(reread.Width(), 200);
    QCOMPARE(reread.Height(), 100);
    const QString written = NotUpright(reread);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    const auto image = ReadMetadata(w.Dest(QStringLiteral("out.jpg")));
    QCOMPARE(ExifValue(image->exifData(), "Exif.Image.Orientation"),
             tag ? QStringLiteral("1") : QStringLiteral("<none>"));
}

void TestExifWindow::metadataThroughSave_data()
{
    QTest::addColumn<QString>("edit");  // a button, or empty
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QSize>("size");  // of the saved picture
    QTest::newRow("JPEG, turned") << "TntButton4" << false << false << QSize(64, 48);
    QTest::newRow("JPEG, compressed") << "" << true << false << QSize(48, 64);
    QTest::newRow("PNG, turned") << "TntButton4" << false << true << QSize(64, 48);
    QTest::newRow("PNG, unedited") << "" << false << true << QSize(48, 64);
}

// The camera photo (stored 64 x 48, tag 6) saved by encoding: every field
// read back equals the source's, but for the orientation and the sizes,
// which describe the new file, and the thumbnail, which is gone.
void TestExifWindow::metadataThroughSave()
{
    QFETCH(QString, edit);
    QFETCH(bool, compress);
    QFETCH(bool, png);
    QFETCH(QSize, size);
    const TPhoto photo = MakePhoto();
    PhotoWindow w(photo.jpeg);
    if (!edit.isEmpty())
        w.form->findChild<QPushButton*>(edit)->click();
    w.form->compress->setChecked(compress);
    w.form->savepng->setChecked(png);
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors, QStringList());
    const QString path = w.Dest(png ? QStringLiteral("out.png") : QStringLiteral("out.jpg"));

    const auto image = ReadMetadata(path);
    const Exiv2::ExifData& exif = image->exifData();
    QCOMPARE(ExifValue(exif, "Exif.Image.Orientation"), QStringLiteral("1"));
    QCOMPARE(ExifValue(exif, "Exif.Photo.PixelXDimension"), QString::number(size.width()));
    QCOMPARE(ExifValue(exif, "Exif.Photo.PixelYDimension"), QString::number(size.height()));
    QVERIFY(!HasThumbnail(exif));
    const Exiv2::ExifData source = DecodeExif(photo.segments[0].data.mid(kExifHead.size()));
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal",
                            "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude"})
        QCOMPARE(ExifValue(exif, key), ExifValue(source, key));
    const Exiv2::XmpData& xmp = image->xmpData();
    QCOMPARE(XmpValue(xmp, "Xmp.tiff.Orientation"), QStringLiteral("1"));
    QCOMPARE(XmpValue(xmp, "Xmp.exif.PixelXDimension"), QString::number(size.width()));
    QCOMPARE(XmpValue(xmp, "Xmp.xmp.Rating"), QStringLiteral("4"));
    QCOMPARE(XmpValue(xmp, "Xmp.dc.title"), QStringLiteral("lang=\"x-default\" Harbour at dawn"));
    if (!png)
        QCOMPARE(IptcValue(image->iptcData(), "Iptc.Application2.Caption"), QStringLiteral("Boats in the morning"));

    const QImage read(path);
    QCOMPARE(read.size(), size);
    QCOMPARE(read.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

// EXIF that cannot be read: the photo is as stored, SAVE succeeds and
// writes the rest of the metadata.
void TestExifWindow::corruptExifCostsNothing()
{
    const QByteArray corrupt = WithSegments(
        jpegfixtures::Encode(jpegfixtures::Pattern(120, 80)),
        {ExifSegment(QByteArray("II*\0\x08\0\0\0\xFF\xFF\x12\x01\x03\0", 14)), {TJpegMetadata::MarkerCom, "kept"}});
    PhotoWindow w(corrupt);
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 120 x 80 px"));
    QCOMPARE(w.form->PanelText(4), QString());
    w.form->TntButton3->click();
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors, QStringList());
    const TJpegMetadata written = TJpegMetadata::FromJpeg(testsupport::ReadAll(w.Dest(QStringLiteral("out.jpg"))));
    QCOMPARE(written.Segments().size(), 2u);  // JFIF and the comment
    QCOMPARE(written.Segments()[1].data, QByteArray("kept"));
}

QTEST_MAIN(TestExifWindow)
#include "test_exif_window.moc"
