// SPDX-License-Identifier: GPL-3.0-or-later
// The window's conveniences: Ctrl+C, the preview's double-click (viewer or
// shell), the folder edits' double-clicks, the caption font dialog and the
// frame colour swatch with its screen colour picking. None of them may touch
// the working picture.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/platformui.h"
#include "coresupport.h"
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
using testsupport::SamePixels;
using testsupport::TScriptedUi;

namespace {

// Each window opens with its UI scripted, so dialogs, folders, clipboard and screen colours come
// from queues the test fills; fileBytes keeps the exact bytes loaded, so a test can check the
// working picture's data was never re-encoded.
struct Window : testsupport::TWindowFixture {
    QByteArray fileBytes;

    // With a photo of w x h loaded, or nothing loaded when w is 0.
    explicit Window(int w = 0, int h = 0)
    {
        Open();
        // With w at 0 nothing is loaded and fileBytes stays empty, giving the empty-window cases.
        if (w == 0)
            return;
        fileBytes = jpegfixtures::Encode(jpegfixtures::Pattern(w, h));
        AddFile(QStringLiteral("photo.jpg"), fileBytes);
        ChooseSource();
    }
};

// For a move, button is the button held down.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    // After a release no button is held any more; a press or a move keeps the given one held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // A move changes no button, so only a press or release reports the button as the one that
    // changed.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    // The global position comes from mapToGlobal, so code reading either position sees the same
    // point, even one outside the widget, such as (400, -300).
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), changed, held, modifiers);
    // sendEvent delivers at once, so the checks after each call already see its effect.
    QCoreApplication::sendEvent(widget, &event);
}

// What the swatch shows in its middle.
TColor SwatchColor(TShape* shape)
{
    // Grabbing the painted widget and reading its centre checks what is drawn, not just the stored
    // BrushColor.
    const QColor c = shape->grab().toImage().pixelColor(shape->width() / 2, shape->height() / 2);
    return RGBColor(c.red(), c.green(), c.blue());
}

// In the layout these constants use, red is the low byte and blue the high one, matching what
// RGBColor builds from a QColor.
constexpr TColor Red = 0x0000FF, Lime = 0x00FF00, Blue = 0xFF0000;

}  // namespace

class TestConveniences : public QObject {
    Q_OBJECT

private slots:
    void copy_data();
    void copy();
    void copyWithNothingLoaded();
    void previewDoubleClick_data();
    void previewDoubleClick();
    void viewerKeepsItsCopy();
    void folderEdits();
    void fontDialog();
    void fontFromDialog_data();
    void fontFromDialog();
    void swatchDialog();
    void swatchPicking();
};

void TestConveniences::copy_data()
{
    QTest::addColumn<QString>("target");  // the widget with the focus
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("copies");
    // The modifiers are kept as int so rows can OR them together into one int column.
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+C") << "Form1" << ctrl << true;
    QTest::newRow("Ctrl+Shift+C") << "Form1" << int(ctrl | Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+Alt+C") << "Form1" << int(ctrl | Qt::AltModifier) << true;
    QTest::newRow("Ctrl+C in the caption edit") << "TntEdit3" << ctrl << true;
    QTest::newRow("Ctrl+C in the file list") << "TntListBox1" << ctrl << true;
    QTest::newRow("C alone") << "Form1" << 0 << false;
    QTest::newRow("Shift+C") << "Form1" << int(Qt::ShiftModifier) << false;
}

void TestConveniences::copy()
{
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(bool, copies);
    Window w(40, 30);
    w.form->TntButton3->click();  // the held pixels, not the file, are copied
    // "Form1" sends the key to the form itself; any other name finds that child widget.
    QWidget* widget = target == QLatin1String("Form1") ? w.form.get() : w.form->findChild<QWidget*>(target);

    QTest::keyClick(widget, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    // Every copy clears the clipboard once before putting the picture there; a press without Ctrl
    // does neither.
    QCOMPARE(w.ui.clipboardClears, copies ? 1 : 0);
    QCOMPARE(w.ui.clipboard.isNull(), !copies);
    if (copies)
        QVERIFY(SamePixels(w.ui.clipboard, w.Graphic().Bitmap()));
    QCOMPARE(w.form->PanelText(1), QStringLiteral("Viewed Image: 30 x 40 px"));
    QVERIFY(w.ui.errors.isEmpty());
}

void TestConveniences::copyWithNothingLoaded()
{
    Window w;
    // A prior image shows that Ctrl+C with nothing loaded still clears the clipboard, leaving it
    // empty.
    w.ui.clipboard = QImage(4, 4, QImage::Format_RGB32);  // something from before
    QTest::keyClick(w.form.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(w.ui.clipboardClears, 1);
    QVERIFY(w.ui.clipboard.isNull());
    QVERIFY(w.ui.errors.isEmpty());
}

void TestConveniences::previewDoubleClick_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("ctrl");
    QTest::newRow("nothing loaded") << false << false;
    QTest::newRow("nothing loaded, Ctrl") << false << true;
    QTest::newRow("picture: the viewer") << true << false;
    QTest::newRow("picture, Ctrl: the shell") << true << true;
}

void TestConveniences::previewDoubleClick()
{
    QFETCH(bool, loaded);
    QFETCH(bool, ctrl);
    // With loaded false the width is 0, so the 30 is unused and no photo is loaded.
    Window w(loaded ? 40 : 0, 30);
    // Whether Ctrl is held is read from the scripted UI, not from the click's modifiers, so it is
    // set here.
    w.ui.controlDown = ctrl;
    QTest::mouseDClick(w.form->TntImage1, Qt::LeftButton, {}, QPoint(200, 150));

    QCOMPARE(w.ui.modalShown, loaded && !ctrl ? 1 : 0);
    // Ctrl with a picture opens the file shown in TntEdit2 through the shell instead of the
    // viewer.
    QCOMPARE(w.ui.opened, loaded && ctrl ? QStringList{w.form->TntEdit2->text()} : QStringList());
    if (loaded && !ctrl) {
        TJPEGImage* copy = w.form->Form2->Picture().Graphic();
        // The viewer gets its own graphic, distinct from the working one, at the photo's 40 x 30.
        QVERIFY(copy && copy != w.form->Picture().Graphic());
        QCOMPARE(QSize(copy->Width(), copy->Height()), QSize(40, 30));
    }
    if (loaded)
        QCOMPARE(w.Graphic().JpegData(), w.fileBytes);
    QVERIFY(w.ui.errors.isEmpty());
}

void TestConveniences::viewerKeepsItsCopy()
{
    Window w(40, 30);
    w.form->TntButton4->click();
    QTest::mouseDClick(w.form->TntImage1, Qt::LeftButton, {}, QPoint(200, 150));
    TJPEGImage* shown = w.form->Form2->Picture().Graphic();
    // One clockwise turn made the held pixels 30 x 40, so the viewer shows them, not the file.
    QVERIFY(SamePixels(shown->Bitmap().ToImage(), w.Graphic().Bitmap()));

    // Later edits of the working picture do not reach the viewer's copy
    // until the next double-click replaces it.
    w.form->TntButton4->click();
    // The second turn made the working picture 40 x 30 again, yet the viewer's copy stays 30 x 40.
    QCOMPARE(QSize(w.form->Form2->Picture().Graphic()->Width(), w.form->Form2->Picture().Graphic()->Height()),
             QSize(30, 40));
    QTest::mouseDClick(w.form->TntImage1, Qt::LeftButton, {}, QPoint(200, 150));
    QCOMPARE(w.ui.modalShown, 2);
    QCOMPARE(QSize(w.form->Form2->Picture().Graphic()->Width(), w.form->Form2->Picture().Graphic()->Height()),
             QSize(40, 30));
}

void TestConveniences::folderEdits()
{
    Window w(8, 8);
    QTemporaryDir destination;
    w.ui.folders.push_back(destination.path());
    // Button2 takes its destination from the scripted folders queue.
    w.form->Button2->click();
    QTest::mouseDClick(w.form->TntEdit1, Qt::LeftButton);
    QTest::mouseDClick(w.form->TntEdit4, Qt::LeftButton);
    // Each folder edit's double-click opens its folder with a trailing slash, source first, then
    // destination.
    QCOMPARE(w.ui.opened, (QStringList{w.source.path() + QLatin1Char('/'), destination.path() + QLatin1Char('/')}));
    QCOMPARE(w.ui.modalShown, 0);
}

void TestConveniences::fontDialog()
{
    Window w;
    TFont chosen;
    chosen.Name = QStringLiteral("DejaVu Sans");
    // A negative Height is a character height in pixels: 16 px at 96 dpi is 16 × 72 / 96 = 12pt,
    // as panel 2 shows.
    chosen.Height = -16;
    chosen.Style.Bold = true;
    chosen.Color = Red;
    w.ui.fonts.push_back(chosen);
    // A queued nullopt answers the dialog as a cancel.
    w.ui.fonts.push_back(std::nullopt);

    w.form->FontBtn->click();
    QCOMPARE(w.form->CaptionFont().Name, QStringLiteral("DejaVu Sans"));
    QVERIFY(w.form->CaptionFont().Style.Bold);
    QCOMPARE(w.form->PanelText(2), QStringLiteral("Font: DejaVu Sans (12pt) clRed"));
    QCOMPARE(w.form->TntPanel2->font().family(), QStringLiteral("DejaVu Sans"));

    // Cancel, scripted or not, changes nothing.
    w.form->FontBtn->click();
    // This click finds the queue empty, which the comment above also treats as a cancel.
    w.form->FontBtn->click();
    QCOMPARE(w.form->CaptionFont().Name, QStringLiteral("DejaVu Sans"));
    QCOMPARE(w.form->CaptionFont().Height, -16);
    QCOMPARE(w.form->PanelText(2), QStringLiteral("Font: DejaVu Sans (12pt) clRed"));
    QVERIFY(w.ui.errors.isEmpty());
}

void TestConveniences::fontFromDialog_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("bold");
    QTest::newRow("300 regular") << 300 << false;
    QTest::newRow("400 regular") << 400 << false;
    // Weights of 500 and above come back bold, 400 and below regular.
    QTest::newRow("500 bold") << 500 << true;
    QTest::newRow("600 bold") << 600 << true;
    QTest::newRow("700 bold") << 700 << true;
}

void TestConveniences::fontFromDialog()
{
    QFETCH(int, weight);
    QFETCH(bool, bold);
    // Seeded with a font read from a settings file, whose stored record must
    // not survive a choice in the dialog.
    TFont initial;
    // Charset, pitch and colour are not carried by a QFont, so they must come from the initial
    // font.
    initial.Charset = 238;
    initial.Pitch = TFontPitch::fpFixed;
    initial.Color = Blue;
    // A stored record is set so the check below can show that a choice drops it.
    initial.StoredLogFont = LOGFONTA{};
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(12);
    chosen.setWeight(static_cast<QFont::Weight>(weight));
    chosen.setItalic(true);
    chosen.setStrikeOut(true);

    // With a point size of 12 at 96 dpi the height becomes -(12 × 96 / 72) = -16.
    const TFont font = FontFromDialog(initial, chosen, std::nullopt, 96.0);
    QCOMPARE(font.Style.Bold, bold);
    QCOMPARE(font.Name, QStringLiteral("DejaVu Serif"));
    QCOMPARE(font.Height, -16);
    QVERIFY(font.Style.Italic && font.Style.StrikeOut && !font.Style.Underline);
    QCOMPARE(font.Color, Blue);  // the colour was not changed in the dialog
    QCOMPARE(font.Charset, 238);
    QCOMPARE(font.Pitch, TFontPitch::fpFixed);
    QVERIFY(!font.StoredLogFont);

    // A pixel size is taken as it is: 21 px gives Height -21, with no point conversion.
    chosen.setPixelSize(21);
    const TFont recoloured = FontFromDialog(initial, chosen, Red, 96.0);
    QCOMPARE(recoloured.Height, -21);
    QCOMPARE(recoloured.Color, Red);
}

void TestConveniences::swatchDialog()
{
    Window w(20, 20);
    // The form must be shown and exposed so grab paints real pixels and global positions are
    // valid.
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    TShape* swatch = w.form->Shape1;
    // Three answers are queued: Lime, a cancel, then Blue.
    w.ui.colors.push_back(Lime);
    w.ui.colors.push_back(std::nullopt);
    w.ui.colors.push_back(Blue);

    SendMouse(swatch, QEvent::MouseButtonPress, Qt::LeftButton, {}, QPoint(5, 5));
    SendMouse(swatch, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(swatch->BrushColor(), Lime);
    QCOMPARE(SwatchColor(swatch), Lime);
    QVERIFY(!w.form->ColorPicking);

    // A press alone opens the dialog; it gets the cancel and the swatch keeps Lime.
    SendMouse(swatch, QEvent::MouseButtonPress, Qt::LeftButton, {}, QPoint(5, 5));  // cancelled
    QCOMPARE(swatch->BrushColor(), Lime);
    SendMouse(swatch, QEvent::MouseButtonPress, Qt::RightButton, {}, QPoint(5, 5));  // any button
    QCOMPARE(swatch->BrushColor(), Blue);
    // All three queued answers were used, one for each press.
    QVERIFY(w.ui.colors.empty());
    QCOMPARE(w.Graphic().JpegData(), w.fileBytes);
}

void TestConveniences::swatchPicking()
{
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    TShape* swatch = w.form->Shape1;
    w.ui.colors.push_back(Lime);  // must not be asked for
    w.ui.screenColor = Red;

    // Ctrl+press starts picking from the screen colour instead of asking the dialog.
    SendMouse(swatch, QEvent::MouseButtonPress, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    QVERIFY(w.form->ColorPicking);
    QCOMPARE(swatch->BrushColor(), Red);
    QCOMPARE(SwatchColor(swatch), Red);

    // Dragging follows the screen, Ctrl or not.
    w.ui.screenColor = Blue;
    // The point lies far outside the swatch, yet while picking the move still takes the screen
    // colour.
    SendMouse(swatch, QEvent::MouseMove, Qt::LeftButton, {}, QPoint(400, -300));
    QCOMPARE(swatch->BrushColor(), Blue);

    SendMouse(swatch, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(400, -300));
    QVERIFY(!w.form->ColorPicking);
    // Moves after the release reach the swatch (here with a button held
    // from a press elsewhere) but pick nothing.
    w.ui.screenColor = Lime;
    SendMouse(swatch, QEvent::MouseMove, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(swatch->BrushColor(), Blue);
    // Lime, queued for the dialog, is still there, so picking never asked it.
    QCOMPARE(w.ui.colors.size(), std::size_t(1));
    QVERIFY(w.ui.errors.isEmpty());
}

QTEST_MAIN(TestConveniences)
#include "test_conveniences.moc"
