// SPDX-License-Identifier: GPL-3.0-or-later
// The picture commands driven through the window's buttons: the quarter
// turns, Process, Add text and the rating stamp (and EditPicture, the door
// the last two draw through), and Reload after them. Each command must read
// its options from the controls, keep the edited pixels in the working
// picture, leave data that encodes them as the command saw them, and touch
// status panel 1 only when the size changes.
#include "app/Unit1.h"
#include "app/photojob.h"
#include "imaging/bitmapstuff.h"
#include "imaging/caption.h"
#include "coresupport.h"
#include "jpegfixtures.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace lumivast;
using testsupport::SamePixels;
using testsupport::SizeOfJpeg;
using testsupport::TScriptedUi;

namespace {

// A window whose working picture is a photo of w x h smooth colours, loaded
// through the Source button.
struct LoadedWindow : testsupport::TWindowFixture {
    QString file;
    QByteArray fileBytes;

    explicit LoadedWindow(int w = 0, int h = 0)
    {
        Open();
        if (w == 0)
            return;
        file = Src(QStringLiteral("photo.jpg"));
        fileBytes = jpegfixtures::Encode(jpegfixtures::Pattern(w, h));
        AddFile(QStringLiteral("photo.jpg"), fileBytes);
        ChooseSource();
    }
    // The picture as a decode of the file would give it.
    TBitmap Decoded() const { return testsupport::Decoded(fileBytes); }
};

// True when the command fixed the picture's data as its encoding at quality
// 90 (made at once or deferred): the picture's quality is changed
// afterwards, so data the command left stale without fixing its settings
// would be encoded only now, at that other quality.
bool EncodedByTheCommand(TJPEGImage& graphic)
{
    graphic.JpegQuality = 10;
    const bool current = jpegfixtures::QuantTables(graphic.JpegData()) == jpegfixtures::QuantTablesAt(90);
    graphic.JpegQuality = 90;
    return current;
}

}  // namespace

class TestCommandsWindow : public QObject {
    Q_OBJECT

private slots:
    void nothingLoaded_data();
    void nothingLoaded();
    void turns_data();
    void turns();
    void turnsStartFromHeldPixels();
    void editPicture();
    void editPictureThatThrowsChangesNothing();
    void process_data();
    void process();
    void caption_data();
    void caption();
    void stamp_data();
    void stamp();
    void reencodesOnlyWhenDrawing_data();
    void reencodesOnlyWhenDrawing();
    void reloadRestoresTheFile();
    void processRefusalChangesNothing_data();
    void processRefusalChangesNothing();
};

void TestCommandsWindow::nothingLoaded_data()
{
    QTest::addColumn<QString>("button");
    for (const char* name : {"TntButton1", "TntButton2", "SpeedButton1", "TntButton3", "TntButton4", "TntButton5"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCommandsWindow::nothingLoaded()
{
    QFETCH(QString, button);
    LoadedWindow w;
    QTemporaryDir destination;
    // Everything a command would need, so only the missing picture stops it.
    w.form->TntEdit3->setText(QStringLiteral("a caption"));
    w.form->Rating->setCurrentIndex(3);
    w.ui.folders.push_back(destination.path());
    w.form->Button2->click();

    w.form->findChild<QAbstractButton*>(button)->click();
    QVERIFY(!w.form->Picture().HasGraphic());
    QVERIFY(w.ui.errors.isEmpty());
    QVERIFY(w.ui.messages.isEmpty());
    QCOMPARE(w.form->PanelText(1), QString());
    QVERIFY(QDir(destination.path()).isEmpty());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestCommandsWindow::turns_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("left");
    QTest::newRow("<<< counter-clockwise") << "TntButton3" << true;
    QTest::newRow(">>> clockwise") << "TntButton4" << false;
}

void TestCommandsWindow::turns()
{
    QFETCH(QString, button);
    QFETCH(bool, left);
    LoadedWindow w(40, 30);
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 40 x 30 px"));
    TBitmap expected = w.Decoded();
    left ? RotateLeft(expected) : RotateRight(expected);

    w.form->findChild<QPushButton*>(button)->click();
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 30 x 40 px"));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 40 x 30 px"));
    QVERIFY(SamePixels(w.Graphic().Bitmap(), expected));
    QVERIFY(EncodedByTheCommand(w.Graphic()));
    QCOMPARE(SizeOfJpeg(w.Graphic().JpegData()), QSize(30, 40));
}

void TestCommandsWindow::turnsStartFromHeldPixels()
{
    // Each turn starts from the pixels the last one left, not from a decode
    // of its encoding, so turning back adds no JPEG loss at all.
    LoadedWindow w(40, 30);
    const TBitmap original = w.Decoded();
    w.form->TntButton3->click();
    w.form->TntButton4->click();
    QVERIFY(SamePixels(w.Graphic().Bitmap(), original));
    for (int i = 0; i < 4; ++i)
        w.form->TntButton4->click();
    QVERIFY(SamePixels(w.Graphic().Bitmap(), original));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 40 x 30 px"));
}

void TestCommandsWindow::editPicture()
{
    // The door Add text and the stamp draw through: the drawing gets a copy
    // of the held pixels, and what it leaves the picture takes, a new size
    // included, with the encoding the command would have made.
    LoadedWindow empty;
    bool drawn = false;
    empty.form->EditPicture([&](TBitmap&) { drawn = true; });
    QVERIFY(!drawn);

    LoadedWindow w(40, 30);
    TBitmap expected = w.Decoded();
    expected.SetWidth(20);
    w.form->EditPicture([&](TBitmap& work) {
        drawn = SamePixels(work, w.Decoded()) && work.PixelFormat() == TPixelFormat::pf24bit;
        work.SetWidth(20);
    });
    QVERIFY(drawn);
    QVERIFY(SamePixels(w.Graphic().Bitmap(), expected));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 20 x 30 px"));
    QVERIFY(EncodedByTheCommand(w.Graphic()));
    QCOMPARE(SizeOfJpeg(w.Graphic().JpegData()), QSize(20, 30));
}

void TestCommandsWindow::editPictureThatThrowsChangesNothing()
{
    LoadedWindow w(40, 30);
    w.form->Dispatch([&] {
        w.form->EditPicture([](TBitmap& work) {
            work.SetWidth(20);
            FillBitmap(&work, clSilver);
            throw Exception(QStringLiteral("Drawing failed"));
        });
    });
    QCOMPARE(w.ui.errors, QStringList{"Drawing failed."});
    QVERIFY(SamePixels(w.Graphic().Bitmap(), w.Decoded()));
    QCOMPARE(w.Graphic().JpegData(), w.fileBytes);
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 40 x 30 px"));
}

void TestCommandsWindow::process_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<std::function<void(TForm1&)>>("options");
    QTest::addColumn<QSize>("layout");
    const auto defaults = [](TForm1&) {};
    QTest::newRow("defaults: fit 1000, border 15, strip")
        << QSize(1000, 750) << std::function(defaults) << QSize(1000, 780);
    QTest::newRow("max 200") << QSize(400, 300) << std::function([](TForm1& f) { f.ImgSize->SetValue(200); })
                             << QSize(200, 180);
    QTest::newRow("height 200") << QSize(400, 300) << std::function([](TForm1& f) {
        f.ImgSize->SetValue(200);
        f.SizeTo->SetItemIndex(1);
    }) << QSize(267, 230);
    QTest::newRow("width, size cropped to 99") << QSize(400, 300) << std::function([](TForm1& f) {
        f.ImgSize->findChild<QLineEdit*>()->setText(QStringLiteral("50"));
        f.SizeTo->SetItemIndex(0);
    }) << QSize(99, 104);
    QTest::newRow("resize off ignores the size") << QSize(400, 300) << std::function([](TForm1& f) {
        f.ImgSize->SetValue(200);
        f.ResChk->setChecked(false);
    }) << QSize(400, 330);
    QTest::newRow("no text area") << QSize(400, 300) << std::function([](TForm1& f) {
        f.ImgSize->SetValue(200);
        f.TextTag->setChecked(false);
    }) << QSize(200, 150);
    QTest::newRow("frame off keeps the strip") << QSize(400, 300) << std::function([](TForm1& f) {
        f.ImgSize->SetValue(200);
        f.FramChk->setChecked(false);
    }) << QSize(200, 180);
}

void TestCommandsWindow::process()
{
    QFETCH(QSize, source);
    QFETCH(std::function<void(TForm1&)>, options);
    QFETCH(QSize, layout);
    LoadedWindow w(source.width(), source.height());
    options(*w.form);

    w.form->TntButton1->click();
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: %1 x %2 px").arg(layout.width()).arg(layout.height()));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: %1 x %2 px").arg(source.width()).arg(source.height()));
    QVERIFY(EncodedByTheCommand(w.Graphic()));
    QCOMPARE(SizeOfJpeg(w.Graphic().JpegData()), layout);
}

void TestCommandsWindow::caption_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("textArea");
    QTest::addColumn<bool>("frame");
    QTest::newRow("left") << 0 << 15 << true << true;
    QTest::newRow("center") << 1 << 15 << true << true;
    QTest::newRow("right") << 2 << 15 << true << true;
    QTest::newRow("no text area: above the bottom border") << 0 << 15 << false << true;
    QTest::newRow("no text area, no frame") << 2 << 15 << false << false;
    QTest::newRow("frame off still uses the border size") << 0 << 30 << true << false;
}

void TestCommandsWindow::caption()
{
    QFETCH(int, position);
    QFETCH(int, border);
    QFETCH(bool, textArea);
    QFETCH(bool, frame);
    LoadedWindow w(200, 120);
    w.form->position->SetItemIndex(position);
    w.form->BorderSize->SetValue(border);
    w.form->TextTag->setChecked(textArea);
    w.form->FramChk->setChecked(frame);
    w.form->TntEdit3->setText(QStringLiteral("Caption Wg"));
    const TBitmap original = w.Decoded();
    TBitmap expected = original;
    DrawCaption(expected, QStringLiteral("Caption Wg"), w.form->CaptionFont(), position, border, textArea, frame);
    QVERIFY(!SamePixels(expected, original));

    w.form->TntButton2->click();
    QVERIFY(w.ui.errors.isEmpty());
    QVERIFY(SamePixels(w.Graphic().Bitmap(), expected));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 200 x 120 px"));
    QVERIFY(EncodedByTheCommand(w.Graphic()));
}

void TestCommandsWindow::stamp_data()
{
    QTest::addColumn<int>("rating");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("frame");
    for (int r = 1; r <= 5; ++r)
        QTest::addRow("%d stars", r) << r << 15 << true;
    QTest::newRow("frame off still uses the border size") << 3 << 15 << false;
    QTest::newRow("no border") << 2 << 0 << true;
}

void TestCommandsWindow::stamp()
{
    QFETCH(int, rating);
    QFETCH(int, border);
    QFETCH(bool, frame);
    LoadedWindow w(120, 60);
    w.form->BorderSize->SetValue(border);
    w.form->FramChk->setChecked(frame);
    w.form->Rating->setCurrentIndex(rating);
    const TBitmap original = w.Decoded();
    TBitmap expected = original;
    StampRating(expected, w.form->StarStrips[rating - 1], border);
    QVERIFY(!SamePixels(expected, original));

    w.form->SpeedButton1->click();
    QVERIFY(w.ui.errors.isEmpty());
    QVERIFY(SamePixels(w.Graphic().Bitmap(), expected));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 120 x 60 px"));
    QVERIFY(EncodedByTheCommand(w.Graphic()));
}

void TestCommandsWindow::reencodesOnlyWhenDrawing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("rating");
    QTest::addColumn<bool>("reencoded");
    QTest::newRow("Add text, empty caption") << "TntButton2"
                                             << "" << 0 << false;
    QTest::newRow("Add text, caption of spaces") << "TntButton2"
                                                 << "   " << 0 << true;
    QTest::newRow("stamp, NO") << "SpeedButton1"
                               << "" << 0 << false;
    QTest::newRow("stamp, no item selected") << "SpeedButton1"
                                             << "" << -1 << false;
    QTest::newRow("stamp, 1*") << "SpeedButton1"
                               << "" << 1 << true;
}

void TestCommandsWindow::reencodesOnlyWhenDrawing()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(int, rating);
    QFETCH(bool, reencoded);
    LoadedWindow w(64, 48);
    w.form->TntEdit3->setText(caption);
    w.form->Rating->setCurrentIndex(rating);
    QCOMPARE(w.Graphic().JpegData(), w.fileBytes);

    w.form->findChild<QAbstractButton*>(button)->click();
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(w.Graphic().JpegData() != w.fileBytes, reencoded);
    QCOMPARE(w.form->TntEdit3->text(), caption);  // never trimmed here
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 64 x 48 px"));
}

void TestCommandsWindow::reloadRestoresTheFile()
{
    LoadedWindow w(400, 300);
    w.form->ImgSize->SetValue(200);
    w.form->TntEdit3->setText(QStringLiteral("caption"));
    w.form->compress->setChecked(true);
    w.form->CompressSize->SetValue(20);
    w.form->TntButton1->click();
    w.form->TntButton2->click();
    // What SAVE does to the picture under "Compress JPEG".
    PhotoBytes(w.Graphic(), w.form->PhotoOptions());
    QCOMPARE(w.Graphic().JpegQuality, 20);
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 200 x 180 px"));

    w.form->TntButton6->click();
    QVERIFY(w.ui.errors.isEmpty());
    QCOMPARE(w.Graphic().JpegData(), w.fileBytes);
    QCOMPARE(w.Graphic().JpegQuality, 90);
    QVERIFY(SamePixels(w.Graphic().Bitmap(), w.Decoded()));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 400 x 300 px"));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 400 x 300 px"));
    QCOMPARE(w.form->TntEdit2->text(), w.file);
}

void TestCommandsWindow::processRefusalChangesNothing_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("fitMode");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");
    // A fit that keeps no column (1 x 65500 to 1000 on the longer side is
    // 0 x 1000) or no row of the photo; a result no JPEG can hold.
    QTest::newRow("1 x 65500 into 1000 px")
        << QSize(1, 65500) << 2 << 1000 << "photo.jpg is too narrow to fit into 1000 px.";
    QTest::newRow("65500 x 1 into 1000 px")
        << QSize(65500, 1) << 2 << 1000 << "photo.jpg is too narrow to fit into 1000 px.";
    QTest::newRow("a side above 65500") << QSize(100, 2200) << 0 << 3000
                                        << "photo.jpg would become 3000 x 66030 px, more than the 65500 px a JPEG "
                                           "side can have.";
}

// A Process that cannot give a photo is refused before anything changes:
// the picture keeps its pixels and size, and the next commands work on it.
void TestCommandsWindow::processRefusalChangesNothing()
{
    QFETCH(QSize, photo);
    QFETCH(int, fitMode);
    QFETCH(int, size);
    QFETCH(QString, message);
    LoadedWindow w(photo.width(), photo.height());
    w.form->SizeTo->SetItemIndex(fitMode);
    w.form->ImgSize->SetValue(size);
    const QByteArray before = w.Graphic().JpegData();
    w.form->TntButton1->click();
    QCOMPARE(w.ui.errors, QStringList{message});
    QCOMPARE(QSize(w.Graphic().Width(), w.Graphic().Height()), photo);
    QCOMPARE(w.Graphic().JpegData(), before);
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: %1 x %2 px").arg(photo.width()).arg(photo.height()));
    // The picture still takes commands.
    w.form->TntButton4->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QCOMPARE(QSize(w.Graphic().Width(), w.Graphic().Height()), photo.transposed());
}

QTEST_MAIN(TestCommandsWindow)
#include "test_commands_window.moc"
