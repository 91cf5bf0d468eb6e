// SPDX-License-Identifier: GPL-3.0-or-later
// SAVE driven through the window: the names it builds from the saving
// option, caption, source name, new name and rating; its two refusals; the
// JPEG it writes (the file's own bytes, a re-encoding, or a re-compression)
// and the PNG branch; free names; overwriting the source; and what it leaves
// behind on every way out (trimmed edits, the cursor, the disk).
#include "app/Unit1.h"
#include "coresupport.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>

using namespace lumivast;
using testsupport::Entries;
using testsupport::SamePixels;
using testsupport::SizeOfJpeg;
using testsupport::TScriptedUi;

namespace {

// Indexes of the SaveName saving option, passed to SetItemIndex: the caption in TntEdit3, the
// source file's name, the new name in TntEdit5, or replacing the source photo itself after a
// question.
constexpr int UseAddedText = 0, UseSourceName = 1, NewName = 2, Overwrite = 3;

// One Trash shared by every test; tests read the moved original and its .trashinfo under Files()
// and Info(), and overwrite removes both afterwards so fullDiskLeavesNothing can require both
// folders to be empty.
const testsupport::TPrivateTrash trash;

// What the standard error box shows for a refused name: which name and
// which character, then the rule on a line of its own, and the full stop the
// box adds after its final question mark.
QString RefusedNameText(const QString& name, const QString& what)
{
    // For example, name "a/b c" with what "cannot contain /" gives the first line "Cannot save as
    // "a/b c": a file name cannot contain /", then the rule; refusals checks that there is exactly
    // one line break.
    return QStringLiteral("Cannot save as \"%1\": a file name %2\nA file name must not be blank and cannot contain any "
                          "of these: <>/\\\"|:*?.")
        .arg(name, what);
}
// A destination refusal is one line with no line break, which refusals checks by counting zero
// newlines.
const QString RefusedDestinationText = QStringLiteral("Select a valid destination folder.");

// A window with one listed photo loaded and a destination folder chosen.
struct SaveWindow : testsupport::TWindowFixture {
    // Full path of the photo in the source folder, which most tests read back to show that SAVE
    // left it untouched.
    QString file;
    // The JPEG as encoded; an unedited SAVE must write these same bytes rather than re-encode
    // them.
    QByteArray fileBytes;

    // The photo is written into the source folder before ChooseSource, so it is there to be listed
    // and loaded when the source is chosen.
    explicit SaveWindow(const QString& name = QStringLiteral("photo.jpg"), QSize size = QSize(64, 48))
    {
        Open();
        file = Src(name);
        fileBytes = jpegfixtures::Encode(jpegfixtures::Pattern(size.width(), size.height()));
        AddFile(name, fileBytes);
        ChooseSource();
        ChooseDestination();
    }
    // TntButton5 is the SAVE button; every path under test starts from this click.
    void Save() { form->TntButton5->click(); }
};

}  // namespace

// Each test builds its own SaveWindow, so no window, folder or picture carries over from one row
// to the next; only the Trash and the write fault are shared.
class TestSaveWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void names_data();
    void names();
    void refusals_data();
    void refusals();
    void trimmedTextsStayWhenRefused_data();
    void trimmedTextsStayWhenRefused();
    void overwrite_data();
    void overwrite();
    void compressKeepsTheQuality();
    void freeNames();
    void destinationIsTheSourceFolder();
    void folderNamedLikeTheOutput();
    void fullDiskLeavesNothing();
    void pngHoldsThePicture_data();
    void pngHoldsThePicture();
    void rateBox_data();
    void rateBox();
};

// QtTest runs this after every test function and data row, so the reset also happens when
// fullDiskLeavesNothing fails before reaching its end.
void TestSaveWindow::cleanup()
{
    // Called with -1 so the fault set by fullDiskLeavesNothing does not reach later tests.
    SetWriteFaultForTesting(-1, 0);
    // A command that left its hourglass behind would fail here too.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// A rating of -1 leaves the Rate box with no selection, and 0 adds no star tag; a JPEG name takes
// the tag "[N Star]" and a PNG name takes "{NStar}", always in front of the name.
void TestSaveWindow::names_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rating");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QString>("expected");

    const QString img = QStringLiteral("IMG_01.JPG");
    QTest::newRow("caption") << img << UseAddedText << 0 << "holiday"
                             << "" << false << "holiday.jpg";
    QTest::newRow("caption, png") << img << UseAddedText << 0 << "holiday"
                                  << "" << true << "holiday.png";
    QTest::newRow("caption trimmed") << img << UseAddedText << 0 << " \t holiday  \n"
                                     << "" << false << "holiday.jpg";
    // Only the ends are trimmed: a tab inside the caption stays in the file name.
    QTest::newRow("caption with a tab inside") << img << UseAddedText << 0 << "a\tb"
                                               << "" << false << "a\tb.jpg";
    QTest::newRow("caption beyond Latin-1") << img << UseAddedText << 0 << "Ærø 日本"
                                            << "" << false << "Ærø 日本.jpg";
    // With an empty caption and a rating, the name is the tag alone plus the extension.
    QTest::newRow("empty caption, 1 star") << img << UseAddedText << 1 << ""
                                           << "" << false << "[1 Star].jpg";
    QTest::newRow("empty caption, 1 star, png") << img << UseAddedText << 1 << ""
                                                << "" << true << "{1Star}.png";
    QTest::newRow("no rating selected") << img << UseAddedText << -1 << "trip"
                                        << "" << false << "trip.jpg";
    // Under the source-name option a JPEG keeps the source name as it is, upper-case extension
    // included, and the caption is ignored.
    QTest::newRow("source name, 3 stars") << img << UseSourceName << 3 << "ignored"
                                          << "" << false << "[3 Star]IMG_01.JPG";
    QTest::newRow("source name, 3 stars, png") << img << UseSourceName << 3 << ""
                                               << "" << true << "{3Star}IMG_01.png";
    // For PNG only the last extension is replaced: "a.b.jpeg" becomes "a.b.png".
    QTest::newRow("source a.b.jpeg") << "a.b.jpeg" << UseSourceName << 0 << ""
                                     << "" << false << "a.b.jpeg";
    QTest::newRow("source a.b.jpeg, png") << "a.b.jpeg" << UseSourceName << 0 << ""
                                          << "" << true << "a.b.png";
    QTest::newRow("new name, 5 stars") << img << NewName << 5 << "ignored"
                                       << "x" << false << "[5 Star]x.jpg";
    QTest::newRow("new name, 5 stars, png") << img << NewName << 5 << ""
                                            << "x" << true << "{5Star}x.png";
    QTest::newRow("new name of five characters in all") << img << NewName << 0 << ""
                                                        << "a" << false << "a.jpg";
}

// Every control is set in every row, whatever the mode, so each row also shows that the controls
// its mode does not use leave the name alone.
void TestSaveWindow::names()
{
    QFETCH(QString, source);
    QFETCH(int, mode);
    QFETCH(int, rating);
    QFETCH(QString, caption);
    QFETCH(QString, newName);
    QFETCH(bool, png);
    QFETCH(QString, expected);
    SaveWindow w(source);
    w.form->SaveName->SetItemIndex(mode);
    w.form->Rating->setCurrentIndex(rating);
    w.form->TntEdit3->setText(caption);
    w.form->TntEdit5->setText(newName);
    w.form->savepng->setChecked(png);

    w.Save();
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(Entries(w.destination.path()), QStringList{expected});
    QCOMPARE(w.form->LastSavedPath(), w.Dest(expected));
    // SAVE writes the trimmed caption back to its box: " \t holiday  \n" is shown as "holiday".
    QCOMPARE(w.form->TntEdit3->text(), caption.trimmed());
    const QByteArray written = testsupport::ReadAll(w.Dest(expected));
    if (png)
        QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
    else
        QCOMPARE(written, w.fileBytes);  // unedited: the file's own bytes
    QCOMPARE(testsupport::ReadAll(w.file), w.fileBytes);
}

// The destination column is one of four cases: chosen keeps the fixture's folder, none cancels the
// choice, vanished picks a folder that is deleted before SAVE, and file picks the photo file
// itself.
void TestSaveWindow::refusals_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("destination");  // chosen, none, vanished, file
    QTest::addColumn<bool>("png");
    QTest::addColumn<QString>("shown");

    QTest::newRow("solidus") << "a/b c"
                             << "chosen" << false << RefusedNameText("a/b c", "cannot contain /");
    QTest::newRow("colon, png") << "a:b c"
                                << "chosen" << true << RefusedNameText("a:b c", "cannot contain :");
    // The caption holds several refused characters, and only the first one, "<", is named.
    QTest::newRow("each refused character: the first named")
        << "ok <>\\\"|*? name"
        << "chosen" << false << RefusedNameText("ok <>\\\"|*? name", "cannot contain <");
    // An empty caption with no rating leaves only the extension, ".jpg", which is refused as
    // blank; in the next row two spaces trim to the same result.
    QTest::newRow("bare .jpg") << ""
                               << "chosen" << false << RefusedNameText(".jpg", "must not be blank");
    QTest::newRow("bare .png") << "  "
                               << "chosen" << true << RefusedNameText(".png", "must not be blank");
    // Both the name and the destination are wrong, and only the name's refusal is shown, so names
    // are checked first.
    QTest::newRow("name before destination") << "a/b"
                                             << "none" << false << RefusedNameText("a/b", "cannot contain /");
    QTest::newRow("no destination") << "fine"
                                    << "none" << false << RefusedDestinationText;
    QTest::newRow("no destination, png") << "fine"
                                         << "none" << true << RefusedDestinationText;
    QTest::newRow("destination removed") << "fine"
                                         << "vanished" << false << RefusedDestinationText;
    QTest::newRow("destination is a file") << "fine"
                                           << "file" << false << RefusedDestinationText;
}

// Each click of Button2 asks for a folder and takes the next entry queued in ui.folders; with none
// queued, the choice counts as cancelled.
void TestSaveWindow::refusals()
{
    QFETCH(QString, caption);
    QFETCH(QString, destination);
    QFETCH(bool, png);
    QFETCH(QString, shown);
    SaveWindow w;
    // Created for every row but used only by the vanished case, where it is chosen and then
    // removed so that the folder is missing only when SAVE runs.
    QTemporaryDir gone;
    if (destination == QLatin1String("none")) {
        w.form->Button2->click();  // cancelled: no destination
    } else if (destination == QLatin1String("vanished")) {
        w.ui.folders.push_back(gone.path());
        w.form->Button2->click();
        QVERIFY(gone.remove());
    } else if (destination == QLatin1String("file")) {
        w.ui.folders.push_back(w.file);
        w.form->Button2->click();
    }
    w.form->TntEdit3->setText(caption);
    w.form->savepng->setChecked(png);
    // Refusals come before any re-compression: the picture stays as loaded.
    w.form->compress->setChecked(true);
    w.form->CompressSize->SetValue(10);

    w.Save();
    QCOMPARE(w.ui.errors, QStringList{shown});
    // One line break for a name refusal, between the name and the rule, and none for a destination
    // refusal.
    QCOMPARE(w.ui.errors.first().count(QLatin1Char('\n')), shown.startsWith(QLatin1String("Cannot save as")) ? 1 : 0);
    QVERIFY(w.ui.messages.isEmpty());
    QCOMPARE(Entries(w.destination.path()), QStringList());
    QCOMPARE(Entries(w.source.path()), QStringList{"photo.jpg"});
    // Quality 90, no bitmap and the file's own JPEG bytes prove that the compression at 10 set
    // above never ran.
    QCOMPARE(w.Graphic().JpegQuality, 90);
    QVERIFY(!w.Graphic().HasBitmap());
    QCOMPARE(w.Graphic().JpegData(), w.fileBytes);
}

void TestSaveWindow::trimmedTextsStayWhenRefused_data()
{
    QTest::addColumn<bool>("png");
    QTest::newRow("jpeg") << false;
    QTest::newRow("png") << true;
}

// Trimming happens before the name check and stays in the boxes even when SAVE refuses, for the
// source path in TntEdit2 as well as the caption and the new name.
void TestSaveWindow::trimmedTextsStayWhenRefused()
{
    QFETCH(bool, png);
    SaveWindow w;
    w.form->savepng->setChecked(png);
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit2->setText(QStringLiteral("  ") + w.file + QStringLiteral("\t"));
    w.form->TntEdit3->setText(QStringLiteral("\t my caption \r\n"));
    w.form->TntEdit5->setText(QStringLiteral("  no/good "));

    w.Save();
    QCOMPARE(w.ui.errors, QStringList{RefusedNameText("no/good", "cannot contain /")});
    QCOMPARE(w.form->TntEdit2->text(), w.file);
    QCOMPARE(w.form->TntEdit3->text(), QStringLiteral("my caption"));
    QCOMPARE(w.form->TntEdit5->text(), QStringLiteral("no/good"));
}

// Overwrite ignores Save as PNG: the source is always rewritten as a JPEG under its own name.
void TestSaveWindow::overwrite_data()
{
    QTest::addColumn<bool>("process");
    QTest::addColumn<bool>("png");
    QTest::addColumn<int>("compressAt");  // 0: Compress JPEG off
    QTest::newRow("unedited: the same bytes") << false << false << 0;
    QTest::newRow("unedited, Save as PNG ignored") << false << true << 0;
    QTest::newRow("processed, Save as PNG ignored") << true << true << 0;
    QTest::newRow("processed, compressed at 25") << true << false << 25;
    QTest::newRow("unedited, compressed at 25") << false << false << 25;
}

// At 400 x 300 the processed picture differs in size from the source, so the size check below can
// tell a processed write from a copy.
void TestSaveWindow::overwrite()
{
    QFETCH(bool, process);
    QFETCH(bool, png);
    QFETCH(int, compressAt);
    SaveWindow w(QStringLiteral("photo.jpg"), QSize(400, 300));
    w.form->Button2->click();  // no destination: Overwrite needs none
    w.form->SaveName->SetItemIndex(Overwrite);
    w.form->savepng->setChecked(png);
    w.form->compress->setChecked(compressAt > 0);
    if (compressAt)
        w.form->CompressSize->SetValue(compressAt);
    w.form->ImgSize->SetValue(200);
    if (process)
        w.form->TntButton1->click();

    // One queued yes answers the replace question; the test then checks its exact wording.
    w.ui.answers = {true};
    w.Save();
    QCOMPARE(w.ui.questions, QStringList{QStringLiteral("Replace the original photo photo.jpg in %1? The original is "
                                                        "moved to the Trash.")
                                             .arg(w.source.path())});
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(Entries(w.source.path()), QStringList{"photo.jpg"});
    // The original, byte for byte, in the Trash, with where it came from.
    QCOMPARE(testsupport::ReadAll(trash.Files() + "photo.jpg"), w.fileBytes);
    QVERIFY(testsupport::ReadAll(trash.Info() + "photo.jpg.trashinfo")
                .startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(w.file, "/") + "\nDeletionDate="));
    // Emptying the Trash here keeps later tests that require it empty from seeing this photo.
    QVERIFY(QFile::remove(trash.Files() + "photo.jpg") && QFile::remove(trash.Info() + "photo.jpg.trashinfo"));
    const QByteArray written = testsupport::ReadAll(w.file);
    // Unedited and uncompressed: the source's own bytes are written back, even when PNG was asked
    // for.
    if (!process && !compressAt) {
        QCOMPARE(written, w.fileBytes);
        return;
    }
    QCOMPARE(SizeOfJpeg(written), process ? QSize(200, 180) : QSize(400, 300));
    // Without Compress JPEG the encoding uses quality 90, the quality a loaded picture starts
    // with.
    QCOMPARE(jpegfixtures::QuantTables(written), jpegfixtures::QuantTablesAt(compressAt ? compressAt : 90));
}

// A compressed save sets the picture's own JpegQuality to the value chosen, here 10, and later
// saves of that picture keep it.
void TestSaveWindow::compressKeepsTheQuality()
{
    SaveWindow w;
    w.form->TntEdit3->setText(QStringLiteral("small"));
    w.form->compress->setChecked(true);
    w.form->CompressSize->SetValue(10);
    w.Save();
    const QByteArray first = testsupport::ReadAll(w.Dest("small.jpg"));
    QCOMPARE(jpegfixtures::QuantTables(first), jpegfixtures::QuantTablesAt(10));
    QCOMPARE(SizeOfJpeg(first), QSize(64, 48));
    QCOMPARE(w.Graphic().JpegQuality, 10);

    // Later edits of the same picture encode at that quality too, with
    // Compress JPEG off.
    w.form->compress->setChecked(false);
    w.form->TntButton3->click();
    w.Save();
    // small.jpg already exists, so the next save takes "small [1].jpg"; the turn swaps 64 x 48 to
    // 48 x 64.
    const QByteArray turned = testsupport::ReadAll(w.Dest("small [1].jpg"));
    QCOMPARE(jpegfixtures::QuantTables(turned), jpegfixtures::QuantTablesAt(10));
    QCOMPARE(SizeOfJpeg(turned), QSize(48, 64));

    // Until a file is loaded again.
    w.form->TntButton6->click();
    // After TntButton6 the quality is back at 90, and the third save encodes at 90.
    QCOMPARE(w.Graphic().JpegQuality, 90);
    w.form->TntButton4->click();
    w.Save();
    QCOMPARE(jpegfixtures::QuantTables(testsupport::ReadAll(w.Dest("small [2].jpg"))), jpegfixtures::QuantTablesAt(90));
    QCOMPARE(w.ui.errors, QStringList());
}

// Three saves of "x" give x.jpg, x [1].jpg and x [2].jpg; the list shows "x [1].jpg" before
// "x.jpg" because a space sorts before a full stop.
void TestSaveWindow::freeNames()
{
    SaveWindow w;
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    for (int i = 0; i < 3; ++i)
        w.Save();
    QCOMPARE(Entries(w.destination.path()), (QStringList{"x [1].jpg", "x [2].jpg", "x.jpg"}));
    // Every candidate comes from the name itself: a gap is filled first.
    QVERIFY(QFile::remove(w.Dest("x [1].jpg")));
    w.Save();
    w.Save();
    QCOMPARE(Entries(w.destination.path()), (QStringList{"x [1].jpg", "x [2].jpg", "x [3].jpg", "x.jpg"}));
    // Every copy holds the unedited bytes, including the one that filled the gap.
    for (const QString& name : Entries(w.destination.path()))
        QCOMPARE(testsupport::ReadAll(w.Dest(name)), w.fileBytes);
    QCOMPARE(w.ui.errors, QStringList());
}

void TestSaveWindow::destinationIsTheSourceFolder()
{
    SaveWindow w;
    // The source folder is queued as the destination, so the edited save must not land on
    // photo.jpg and takes "photo [1].jpg" instead.
    w.ui.folders.push_back(w.source.path());
    w.form->Button2->click();
    w.form->SaveName->SetItemIndex(UseSourceName);
    w.form->TntButton4->click();
    w.Save();
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(Entries(w.source.path()), (QStringList{"photo [1].jpg", "photo.jpg"}));
    QCOMPARE(testsupport::ReadAll(w.file), w.fileBytes);
    // 48 x 64 shows that the new file is the edited picture, while photo.jpg keeps its bytes.
    QCOMPARE(SizeOfJpeg(testsupport::ReadAll(w.source.filePath("photo [1].jpg"))), QSize(48, 64));
}

void TestSaveWindow::folderNamedLikeTheOutput()
{
    // A folder does not take the name, so SAVE goes for it and the creation
    // fails with the system's reason.
    SaveWindow w;
    QVERIFY(QDir(w.destination.path()).mkdir(QStringLiteral("cap.jpg")));
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.Save();
    QCOMPARE(w.ui.errors.size(), 1);
    // The error is this prefix followed by the system's reason for the failed creation.
    const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(w.Dest("cap.jpg"));
    QVERIFY2(w.ui.errors.first().startsWith(prefix), qPrintable(w.ui.errors.first()));
    // The message must hold more than the prefix and one more character, so some reason follows
    // it.
    QVERIFY(w.ui.errors.first().size() > prefix.size() + 1);
    QCOMPARE(Entries(w.destination.path()), QStringList{"cap.jpg"});
    // The folder that blocked the name is left in place and stays empty.
    QVERIFY(QDir(w.Dest("cap.jpg")).isEmpty());
}

void TestSaveWindow::fullDiskLeavesNothing()
{
    SaveWindow w(QStringLiteral("photo.jpg"), QSize(200, 150));
    w.form->TntEdit3->setText(QStringLiteral("full"));
    w.form->TntButton3->click();
    // From here on, writes fail with ENOSPC, whose system text ends the expected message; the
    // fault stays set for both saves until cleanup.
    SetWriteFaultForTesting(100, ENOSPC);
    w.Save();
    QCOMPARE(w.ui.errors,
             QStringList{QStringLiteral("Cannot write file \"%1\". No space left on device.").arg(w.Dest("full.jpg"))});
    // The failed write leaves no partial file behind.
    QCOMPARE(Entries(w.destination.path()), QStringList());

    // Over the source: the photo stays as it was, and nothing is left in
    // the Trash for it.
    w.form->SaveName->SetItemIndex(Overwrite);
    w.ui.answers = {true};
    w.Save();
    // The second error comes from the failed overwrite; the first is still listed from the save
    // above.
    QCOMPARE(w.ui.errors.size(), 2);
    QCOMPARE(testsupport::ReadAll(w.file), w.fileBytes);
    QCOMPARE(Entries(w.source.path()), QStringList{"photo.jpg"});
    QCOMPARE(QDir(trash.Files()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(trash.Info()).entryList(QDir::Files), QStringList());
}

void TestSaveWindow::pngHoldsThePicture_data()
{
    // Each row names the object name of a button to click, or is empty for no edit.
    QTest::addColumn<QString>("edit");
    QTest::newRow("unedited: a decode") << "";
    QTest::newRow("processed") << "TntButton1";
    QTest::newRow("turned (32-bit pixels)") << "TntButton3";
}

void TestSaveWindow::pngHoldsThePicture()
{
    QFETCH(QString, edit);
    SaveWindow w(QStringLiteral("photo.jpg"), QSize(300, 200));
    w.form->ImgSize->SetValue(150);
    if (!edit.isEmpty())
        w.form->findChild<QPushButton*>(edit)->click();
    w.form->savepng->setChecked(true);
    w.form->TntEdit3->setText(QStringLiteral("pixels"));
    w.Save();
    QCOMPARE(w.ui.errors, QStringList());
    const QImage png(w.Dest("pixels.png"), "PNG");
    QVERIFY(!png.isNull());
    // The PNG holds exactly the picture's current bitmap, whether that is a fresh decode or an
    // edit.
    QVERIFY(SamePixels(png, w.Graphic().Bitmap()));
}

// saved is the name of the first save; the second save of the same name gets " [1]" before its
// extension.
void TestSaveWindow::rateBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");  // the name SAVE writes
    QTest::addColumn<QString>("shown");  // the box after it is left
    QTest::newRow("an item's text") << "3*"
                                    << "[3 Star]cap.jpg"
                                    << "3*";
    QTest::newRow("a bare number") << "3"
                                   << "[3 Star]cap.jpg"
                                   << "3*";
    QTest::newRow("above five") << "6"
                                << "cap.jpg"
                                << "NO";
    QTest::newRow("anything else") << "lots"
                                   << "cap.jpg"
                                   << "NO";
}

// Typing into the Rate box never adds an item; what it names is the
// rating, anything else is NO, and no name ever carries more than 5 stars.
void TestSaveWindow::rateBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, shown);
    SaveWindow w;
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.form->Rating->setFocus();
    w.form->Rating->lineEdit()->selectAll();
    QTest::keyClicks(w.form->Rating, typed);
    // Saved while the text is still being typed, then after Enter.
    w.Save();
    QTest::keyClick(w.form->Rating, Qt::Key_Return);
    w.Save();
    QCOMPARE(w.ui.errors, QStringList());
    // Six items before and after: neither typing nor Enter adds an item.
    QCOMPARE(w.form->Rating->count(), 6);
    QCOMPARE(w.form->Rating->currentText(), shown);
    QStringList written = QDir(w.destination.path()).entryList(QDir::Files);
    written.sort();
    // ChangeFileExt swaps ".jpg" for " [1].jpg": "[3 Star]cap.jpg" becomes "[3 Star]cap [1].jpg".
    const QString second = ChangeFileExt(saved, QStringLiteral(" [1].jpg"));
    QStringList expected{saved, second};
    expected.sort();
    QCOMPARE(written, expected);
}

// QTEST_MAIN creates a full QApplication, which the window and its widgets need.
QTEST_MAIN(TestSaveWindow)
#include "test_save_window.moc"
