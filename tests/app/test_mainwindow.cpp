// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven through its controls: defaults, enabling rules,
// the source folder and file list, loading and the preview.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/folderlist.h"
#include "platform/jpegimage.h"
#include "coresupport.h"
#include "scriptedui.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumivast;
using testsupport::MakeJpeg;
using testsupport::TScriptedUi;

namespace {

// Collects the list box's item texts in row order, so a test can compare them with an expected
// list, or sort them first when order is not the point.
QStringList Items(const TForm1& form)
{
    QStringList items;
    for (int i = 0; i < form.TntListBox1->count(); ++i)
        items << form.TntListBox1->item(i)->text();
    return items;
}

// Sets the check state straight on the item, as a user tick would, so the window's own reaction to
// the change (counts, enabling AUTO) runs; on defaults to ticking.
void Check(TForm1& form, int row, bool on = true)
{
    form.TntListBox1->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

// Every test slot builds its own TScriptedUi and TForm1, so no window state carries from one slot
// to the next; only settingsDir is shared across them.
class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir settingsDir;
    // Every form in the run gets this same file inside settingsDir, which QTemporaryDir removes
    // with the test object; no slot reads it back.
    QString SettingsPath() const { return settingsDir.filePath(QStringLiteral("lumivast.00f")); }

private slots:
    void defaults();
    void enablingRules();
    void radioGroupsAndSpinEdits();
    void colourNames_data();
    void colourNames();
    void jpegFileNames_data();
    void jpegFileNames();
    void scanListsOnlyJpegFiles();
    void nameOrder_data();
    void nameOrder();
    void listInNameOrder();
    void sourceLoadsFirstFileAndCounts();
    void failedLoadsKeepThePicture();
    void checkMarksAndCounts();
    void rescanKeepsThePosition();
    void reloadAndDestination();
    void previewPlacement_data();
    void previewPlacement();
    void statusPanelsShowWholeLines();
};

// A fresh form with no scripted folders: window size, control geometry, spin and radio values,
// enabled states, status panels and the hidden viewer are all checked before any user action.
void TestMainWindow::defaults()
{
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    QCOMPARE(form.windowTitle(), QStringLiteral("lumivast"));
    QCOMPARE(form.size(), QSize(1061, 542));
    // The caption reads "SAVE"; the '&' only underlines its Alt+V.
    QCOMPARE(form.findChild<QPushButton*>("TntButton5")->text(), QStringLiteral("SA&VE"));
    QCOMPARE(form.TntButton1->geometry(), QRect(8, 6, 70, 25));
    QCOMPARE(form.TntPanel2->geometry(), QRect(436, 10, 450, 363));
    QCOMPARE(form.TntImage1->geometry(), QRect(7, 7, 436, 349));
    QCOMPARE(form.ImgSize->Value(), 1000);
    QCOMPARE(form.BorderSize->Value(), 15);
    QCOMPARE(form.CompressSize->Value(), 40);
    QCOMPARE(form.SizeTo->ItemIndex(), 2);
    QCOMPARE(form.Borders->ItemIndex(), 0);
    QCOMPARE(form.position->ItemIndex(), 0);
    QCOMPARE(form.SaveName->ItemIndex(), 0);
    QCOMPARE(form.SaveName->Button(0)->text(), QStringLiteral("Use added text "));
    QCOMPARE(form.Rating->currentText(), QStringLiteral("NO"));
    QCOMPARE(form.Rating->count(), 6);
    QVERIFY(form.ResChk->isChecked() && form.FramChk->isChecked() && form.TextTag->isChecked());
    QVERIFY(!form.compress->isChecked() && !form.savepng->isChecked() && !form.Showit->isChecked());
    // AUTO stops at a damaged photo and saves every photo again, as ever.
    QVERIFY(!form.SkipDamagedChk->isChecked() && !form.SkipExistingChk->isChecked());
    QVERIFY(form.SkipDamagedChk->isEnabled() && form.SkipExistingChk->isEnabled());
    QCOMPARE(form.Shape1->BrushColor(), clWhite);
    QVERIFY(!form.CompressSize->isEnabled());
    QVERIFY(!form.TntEdit5->isEnabled() && !form.TntLabel3->isEnabled());
    QVERIFY(!form.TntButton7->isEnabled() && !form.TntButton8->isEnabled());
    QVERIFY(form.TntButton1->isEnabled() && form.TntButton5->isEnabled());
    // TntEdit2 holds the path of the loaded photo, which later slots read; it stays hidden.
    QVERIFY(form.TntEdit2->isHidden());
    // Before any load only panel 2, the font, has text; panels 0, 1, 3 and 4 stay empty.
    QCOMPARE(form.PanelText(2), QStringLiteral("Font: Lucida Sans (10pt) clWindowText"));
    for (int panel : {0, 1, 3, 4})
        QVERIFY(form.PanelText(panel).isEmpty());
    QVERIFY(form.Form2 && form.Form2->isHidden());
    QCOMPARE(form.Form2->windowTitle(), QStringLiteral("lumivast viewer"));
    // ui.errors gathers the messages the form would show the user; empty means building the window
    // reported nothing.
    QVERIFY(ui.errors.isEmpty());
}

// Each change is checked at once, so the form must update enabled states as soon as a box or radio
// group changes, whether by a click or by setChecked.
void TestMainWindow::enablingRules()
{
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    // ResChk starts checked, so this click unchecks it; ImgSize and SizeTo both follow it.
    form.ResChk->click();
    QVERIFY(!form.ImgSize->isEnabled() && !form.SizeTo->isEnabled());
    form.ResChk->setChecked(true);
    QVERIFY(form.ImgSize->isEnabled() && form.SizeTo->isEnabled());
    form.FramChk->setChecked(false);
    QVERIFY(!form.BorderSize->isEnabled() && !form.Borders->isEnabled());
    form.compress->setChecked(true);
    QVERIFY(form.CompressSize->isEnabled());
    form.SaveName->SetItemIndex(2);
    QVERIFY(form.TntEdit5->isEnabled() && form.TntLabel3->isEnabled());
    QVERIFY(form.SkipExistingChk->isEnabled());
    // Going from item 2 to item 3 disables the added-text field and SkipExistingChk, and item 1
    // brings the skip box back.
    form.SaveName->Button(3)->click();
    QCOMPARE(form.SaveName->ItemIndex(), 3);
    QVERIFY(!form.TntEdit5->isEnabled() && !form.TntLabel3->isEnabled());
    // Overwriting leaves no new file a later run could find.
    QVERIFY(!form.SkipExistingChk->isEnabled() && form.SkipDamagedChk->isEnabled());
    form.SaveName->Button(1)->click();
    QVERIFY(form.SkipExistingChk->isEnabled());
}

void TestMainWindow::radioGroupsAndSpinEdits()
{
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    // The spy counts Click signals, which the steps below show fire only when the index really
    // changes.
    QSignalSpy clicks(form.SizeTo, &TRadioGroup::Click);
    form.SizeTo->SetItemIndex(2);  // the value it has: no click
    QCOMPARE(clicks.count(), 0);
    // A negative index clears the group to -1 with no button checked; that change is the first
    // counted click.
    form.SizeTo->SetItemIndex(-5);
    QCOMPARE(form.SizeTo->ItemIndex(), -1);
    QVERIFY(!form.SizeTo->Button(2)->isChecked());
    // An index past the end comes back as 2, the highest here: the second click, from -1 to 2.
    form.SizeTo->SetItemIndex(7);
    QCOMPARE(form.SizeTo->ItemIndex(), 2);
    form.SizeTo->Button(0)->click();
    form.SizeTo->Button(0)->click();  // clicking the checked item keeps it
    QCOMPARE(form.SizeTo->ItemIndex(), 0);
    QVERIFY(form.SizeTo->Button(0)->isChecked());
    // 2 to -1, -1 to 2 and 2 to 0 make three clicks; the repeated click on button 0 adds none.
    QCOMPARE(clicks.count(), 3);

    struct Case {
        const char* text;
        int expected;
    };
    // Text typed into the spin's line edit is read back clamped: 5000 gives 3000, while 12, a
    // negative and unparsable text all give 99.
    for (const Case& c : {Case{"5000", 3000}, Case{"12", 99}, Case{"abc", 99}, Case{"-4", 99}, Case{"1234", 1234}}) {
        form.ImgSize->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.text));
        QCOMPARE(form.ImgSize->Value(), c.expected);
    }
    // CompressSize clamps too: 500 comes back as 100.
    form.CompressSize->SetValue(500);
    QCOMPARE(form.CompressSize->Value(), 100);
}

// Named colours print as their cl names; a high byte of FF marks a system colour by index, so
// 0xFF000008 is clWindowText, while index 25 has no name and falls back to '$' and eight hex
// digits.
void TestMainWindow::colourNames_data()
{
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("white") << 0xFFFFFF << "clWhite";
    QTest::newRow("silver") << 0xC0C0C0 << "clSilver";
    QTest::newRow("cream") << 0xF0FBFF << "clCream";
    QTest::newRow("none") << 0x1FFFFFFF << "clNone";
    QTest::newRow("default") << 0x20000000 << "clDefault";
    QTest::newRow("window text") << static_cast<int>(0xFF000008) << "clWindowText";
    QTest::newRow("menu bar") << static_cast<int>(0xFF00001E) << "clMenuBar";
    QTest::newRow("system 25 has no name") << static_cast<int>(0xFF000019) << "$FF000019";
    QTest::newRow("explicit") << 0x00123456 << "$00123456";
    // A negative value prints as its 32-bit pattern: -2 gives $FFFFFFFE.
    QTest::newRow("negative") << -2 << "$FFFFFFFE";
}

void TestMainWindow::colourNames()
{
    QFETCH(int, color);
    QFETCH(QString, text);
    QCOMPARE(ColorToString(color), text);
}

// Passing names end in a dot and a case-insensitive prefix of jpeg or jpg, the empty one included
// ("f."); only the last extension of the file name counts, so "l.jpg.png" and "/x.jpg/noext" fail.
void TestMainWindow::jpegFileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("passes");
    for (const char* name : {"a.jpg", "a.JPG", "b.jpeg", "c.Jpe", "d.jp", "e.j", "f.", "/x.y/g.JPEG"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char* name : {"h", "g.png", "i.jfif", "j.jpgx", "k.pg", "/x.jpg/noext", "l.jpg.png"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestMainWindow::jpegFileNames()
{
    QFETCH(QString, path);
    QFETCH(bool, passes);
    QCOMPARE(IsJpegFileName(path), passes);
}

// Files are written with JPEG data under every wanted name, and junk under the names that must not
// appear.
void TestMainWindow::scanListsOnlyJpegFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Listed by their names alone: the other formats' names too.
    const QStringList wanted{"a.JPG", "b.jpeg", "c.Jpe",  "d.jp",   "e.j",  QString::fromUtf8("фото 日本.jpg"),
                             "p.png", "q.HEIC", "r.avif", "s.webp", "t.Tif"};
    for (const QString& name : wanted)
        MakeJpeg(folder + name, 8, 8);
    for (const char* name : {"g.gif", "h", ".hidden.jpg", ".hidden.heic", "n.heic.txt"})
        QVERIFY(testsupport::WriteAll(folder + QString::fromLatin1(name), "x"));
    // A folder named like a JPEG must not be listed.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("x.jpg")));

    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    form.ScanSourceFolder(folder);
    QStringList listed = Items(form);
    // Both lists are sorted, since the name order itself is tested in listInNameOrder.
    listed.sort();
    QStringList expected = wanted;
    expected.sort();
    QCOMPARE(listed, expected);
    // A scan lists every file unchecked.
    for (int i = 0; i < form.TntListBox1->count(); ++i)
        QCOMPARE(form.TntListBox1->item(i)->checkState(), Qt::Unchecked);

    // A folder that no longer exists lists nothing and reports nothing.
    form.TntListBox1->clear();
    form.ScanSourceFolder(folder + QStringLiteral("gone/"));
    QCOMPARE(form.TntListBox1->count(), 0);
    QVERIFY(ui.errors.isEmpty());
}

void TestMainWindow::nameOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // In every row the first name must sort strictly before the second.
    const QList<std::pair<const char*, const char*>> rows{
        {"IMG_2.jpg", "IMG_10.jpg"},    // numbers by value
        {"IMG_9.jpg", "IMG_0010.jpg"},  // leading zeros do not make a number larger
        {"IMG_1.jpg", "IMG_01.jpg"},    // equal values: fewer zeros first
        {"a1b2.jpg", "a1b10.jpg"},      // every run of digits on its own
        {"img_5.jpg", "IMG_6.jpg"},     // case does not count...
        {"b.jpg", "C.jpg"},             // ...also for letters alone
        {"A.jpg", "a.jpg"},             // names equal without case: code units decide
        {"x.jpg", "x_1.jpg"},           // '.' sorts before '_', as code points do
        {"x1.jpg", "xa.jpg"},           // digits before letters
        {"x 2.jpg", "x2.jpg"},          // a space is a character like any other
        {"IMG_99999999999999999999.jpg", "IMG_100000000000000000000.jpg"},  // past 64 bits
        {"\xc3\xa9t\xc3\xa9 9.jpg", "\xc3\x89T\xc3\x89 10.jpg"},            // accented letters fold too
    };
    // The row tag is the first name's raw bytes; fromUtf8 decodes the accented row into real
    // letters.
    for (const auto& [first, second] : rows)
        QTest::newRow(first) << QString::fromUtf8(first) << QString::fromUtf8(second);
}

void TestMainWindow::nameOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Less one way, not the other and not against itself: the strict ordering a sort needs.
    QVERIFY(NameOrderLess(first, second));
    QVERIFY(!NameOrderLess(second, first));
    QVERIFY(!NameOrderLess(first, first));
}

// The window's list and `lumivast --batch` (ListedJpegNames) in the same
// name order, whatever order the files were made in.
void TestMainWindow::listInNameOrder()
{
    // The expected order, which the files are not created in.
    const QStringList ordered{"DSC_1.jpg",   "dsc_2.JPG",  "DSC_10.jpg", "IMG_2.jpeg",
                              "img_010.jpg", "IMG_11.jpg", "Z.jpg"};
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Creation order is img_010, Z, DSC_1, IMG_11, DSC_10, dsc_2, IMG_2, so neither file age nor
    // the directory's own order can yield the expected list.
    for (const int i : {4, 6, 0, 5, 2, 1, 3})
        MakeJpeg(folder + ordered[i], 8, 8);
    QCOMPARE(ListedJpegNames(folder), ordered);
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    form.ScanSourceFolder(folder);
    QCOMPARE(Items(form), ordered);
}

void TestMainWindow::sourceLoadsFirstFileAndCounts()
{
    QTemporaryDir dir;
    MakeJpeg(dir.filePath("only.jpg"), 40, 30);
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    // ui.folders queues the answers for the folder dialog; Button1 takes one and ui.folderTitles
    // records the dialog's title.
    ui.folders.push_back(dir.path());
    form.Button1->click();
    QCOMPARE(ui.folderTitles, QStringList{"Select source folder"});
    // The chosen folder is stored with a trailing '/', and row 0 is selected and loaded at once.
    QCOMPARE(form.TntEdit1->text(), dir.path() + QLatin1Char('/'));
    QCOMPARE(form.TntListBox1->currentRow(), 0);
    QCOMPARE(form.TntEdit2->text(), dir.path() + QStringLiteral("/only.jpg"));
    QVERIFY(form.Picture().HasGraphic());
    QCOMPARE(form.PanelText(0), QStringLiteral("Source Image: 40 x 30 px"));
    QCOMPARE(form.PanelText(1), QStringLiteral("Viewed Image: 40 x 30 px"));
    // Checked files over listed files: nothing ticked yet, one listed.
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 0/1"));

    // Cancelling keeps list, path and picture, but empties the folder field.
    form.Button1->click();
    QCOMPARE(form.TntEdit1->text(), QString());
    QCOMPARE(form.TntListBox1->count(), 1);
    QVERIFY(form.Picture().HasGraphic());
    QVERIFY(ui.errors.isEmpty());
}

void TestMainWindow::failedLoadsKeepThePicture()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Three files in name order: undecodable data under a .jpg name, a good photo, and junk under
    // .jp.
    QVERIFY(testsupport::WriteAll(folder + "a broken.jpg", "this is no JPEG"));
    MakeJpeg(folder + "b.jpg", 20, 10);
    QVERIFY(testsupport::WriteAll(folder + "c.jp", "x"));

    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    ui.folders.push_back(dir.path());
    form.Button1->click();
    const QStringList items = Items(form);
    // The Source command stays silent when its first file does not load.
    QVERIFY(ui.errors.isEmpty());
    // A file that fails to load still stays in the list.
    QCOMPARE(form.TntListBox1->count(), 3);

    // Rows are found by name so the test does not rest on list positions.
    form.TntListBox1->setCurrentRow(items.indexOf("b.jpg"));
    QCOMPARE(form.PanelText(0), QStringLiteral("Source Image: 20 x 10 px"));
    const QString loaded = form.TntEdit2->text();

    // The .jp file passes the scan but the loader rejects its extension before decoding, with the
    // extension in the message.
    form.TntListBox1->setCurrentRow(items.indexOf("c.jp"));
    // ")" sorts below the full stop, so the error box adds none.
    QCOMPARE(ui.errors, QStringList{"Unknown picture file extension (.jp)"});
    form.TntListBox1->setCurrentRow(items.indexOf("a broken.jpg"));
    QCOMPARE(ui.errors.size(), 2);
    // The codec's failure as a sentence that names the file and keeps the code.
    QVERIFY2(ui.errors[1].startsWith("a broken.jpg ") && ui.errors[1].contains("(JPEG error #"),
             qPrintable(ui.errors[1]));
    // The picture and the current file path still name the photo shown.
    QCOMPARE(form.Picture().Graphic()->Width(), 20);
    QCOMPARE(form.TntEdit2->text(), loaded);

    // A listed file deleted before it is chosen: the system's reason.
    form.TntListBox1->setCurrentRow(items.indexOf("b.jpg"));
    QVERIFY(QFile::remove(folder + "b.jpg"));
    form.TntButton6->click();
    QCOMPARE(ui.errors.size(), 3);
    QCOMPARE(ui.errors[2], QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(folder + "b.jpg"));
    // Even then the earlier picture is kept.
    QVERIFY(form.Picture().HasGraphic());
}

void TestMainWindow::checkMarksAndCounts()
{
    QTemporaryDir dir;
    for (int i = 0; i < 5; ++i)
        MakeJpeg(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), 8, 8);
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    ui.folders.push_back(dir.path());
    form.Button1->click();
    // The Source command loads the first file but ticks none: 0 of 5.
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 0/5"));

    // The user ticking a box counts at once and enables AUTO; ABORT waits
    // for a run.
    Check(form, 1);
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 1/5"));
    QVERIFY(form.TntButton7->isEnabled() && !form.TntButton8->isEnabled());

    // Enter on the selected item toggles it.
    form.TntListBox1->setFocus();
    // Row 0 is current after the Source load, so Enter toggles item 0.
    QTest::keyClick(form.TntListBox1, Qt::Key_Return);
    QCOMPARE(form.TntListBox1->item(0)->checkState(), Qt::Checked);
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 2/5"));

    // Selectall1 and Deselect1 tick or clear every item and recount at once.
    form.Selectall1->trigger();
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 5/5"));
    form.Deselect1->trigger();
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 0/5"));
    QVERIFY(!form.TntButton7->isEnabled() && !form.TntButton8->isEnabled());
    // Clearing the ticks leaves the current row where it was.
    QCOMPARE(form.TntListBox1->currentRow(), 0);
}

void TestMainWindow::rescanKeepsThePosition()
{
    QTemporaryDir dir;
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    // F5 with no source folder does nothing.
    QTest::keyClick(&form, Qt::Key_F5);
    // With no folder chosen the rescan neither lists files nor reports an error.
    QCOMPARE(form.TntListBox1->count(), 0);

    for (int i = 0; i < 7; ++i)
        MakeJpeg(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), 10 + i, 8);
    ui.folders.push_back(dir.path());
    form.Button1->click();
    // Row 4 is p4.jpg and row 2 gets a tick before two files are deleted.
    form.TntListBox1->setCurrentRow(4);
    Check(form, 2);
    const QStringList before = Items(form);
    QVERIFY(QFile::remove(dir.filePath(before[0])));
    QVERIFY(QFile::remove(dir.filePath(before[1])));

    // Shift+F5 rescans too; the row index is kept, not the name: with p0 and p1 gone, row 4 is now
    // p6.jpg, which is loaded, and the tick on row 2 is lost, giving 0/5.
    QTest::keyClick(&form, Qt::Key_F5, Qt::ShiftModifier);
    QCOMPARE(form.TntListBox1->count(), 5);
    QCOMPARE(form.TntListBox1->currentRow(), 4);
    QCOMPARE(form.PanelText(3), QStringLiteral("Files: 0/5"));
    const QString now = form.TntListBox1->item(4)->text();
    QCOMPARE(form.TntEdit2->text(), dir.path() + QLatin1Char('/') + now);

    // The list shrinks below the kept position: nothing selected or loaded.
    for (const QString& name : Items(form))
        QFile::remove(dir.filePath(name));
    MakeJpeg(dir.filePath("last.jpg"), 8, 8);
    // Ctrl+F5 as well: one file left, so row 4 is out of range, nothing is selected and TntEdit2
    // still names p6.jpg.
    QTest::keyClick(&form, Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(form.TntListBox1->count(), 1);
    QCOMPARE(form.TntListBox1->currentRow(), -1);
    QCOMPARE(form.TntEdit2->text(), dir.path() + QLatin1Char('/') + now);
    QVERIFY(ui.errors.isEmpty());
}

void TestMainWindow::reloadAndDestination()
{
    QTemporaryDir dir;
    MakeJpeg(dir.filePath("a.jpg"), 30, 20);
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    // With no file loaded, reload leaves the picture empty.
    form.TntButton6->click();  // nothing to reload
    QVERIFY(!form.Picture().HasGraphic());
    ui.folders.push_back(dir.path());
    form.Button1->click();
    // a.jpg is overwritten at a new size, so the reload must read the file again: 50 x 40, not 30
    // x 20.
    MakeJpeg(dir.filePath("a.jpg"), 50, 40);
    form.TntButton6->click();
    QCOMPARE(form.PanelText(0), QStringLiteral("Source Image: 50 x 40 px"));

    ui.folders.push_back(dir.path());
    // Button2 picks the destination the same way, with its own dialog title, and stores the folder
    // with a trailing '/'.
    form.Button2->click();
    QCOMPARE(form.TntEdit4->text(), dir.path() + QLatin1Char('/'));
    QCOMPARE(ui.folderTitles.last(), QStringLiteral("Select destination folder"));
    // The queue is empty now, and the destination field ends up empty.
    form.Button2->click();  // cancelled
    QCOMPARE(form.TntEdit4->text(), QString());
}

// Pictures are scaled to fit 436 x 349 keeping their shape, never enlarged, and centred with
// truncation: 3000 x 2000 scales to 436 x 290.67, drawn 290 high at top (349 - 290) / 2 = 29.5,
// kept as 29.
void TestMainWindow::previewPlacement_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("drawn");
    QTest::newRow("wide") << QSize(3000, 2000) << QRect(0, 29, 436, 290);
    QTest::newRow("tall") << QSize(2000, 3000) << QRect(102, 0, 232, 349);
    // 1000 x 1000 becomes 349 square, left (436 - 349) / 2 = 43.5, kept as 43.
    QTest::newRow("square") << QSize(1000, 1000) << QRect(43, 0, 349, 349);
    QTest::newRow("small, never enlarged") << QSize(400, 300) << QRect(18, 24, 400, 300);
    // An empty picture collapses to the centre point, (218, 174).
    QTest::newRow("empty") << QSize(0, 0) << QRect(218, 174, 0, 0);
}

void TestMainWindow::previewPlacement()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, drawn);
    // 436 x 349 is TntImage1's size from defaults.
    QCOMPARE(PreviewRect(picture.width(), picture.height(), 436, 349), drawn);
}

// Every panel of the status bar holds a whole line of the window's font, so
// underscores and descenders show: the notice line drawn with a run of
// underscores has dark pixels where they are. The panels keep their places
// across the bar, the last reaching its right edge.
void TestMainWindow::statusPanelsShowWholeLines()
{
    TScriptedUi ui;
    TForm1 form(ui, SettingsPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Only direct children count, so labels nested deeper in the bar are left out.
    const QList<QLabel*> panels = form.StatusBar1->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(panels.size(), 5);
    QList<int> lefts;
    for (QLabel* panel : panels) {
        lefts << panel->x();
        // Each panel's inner height must hold one full line of its font, or descenders and
        // underscores are cut off.
        QVERIFY2(panel->contentsRect().height() >= panel->fontMetrics().height(),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(panel->contentsRect().height()).arg(panel->fontMetrics().height())));
    }
    QCOMPARE(lefts, (QList<int>{2, 248, 494, 760, 866}));
    // The last panel's right edge is the bar's last pixel.
    QCOMPARE(panels.last()->geometry().right(), form.StatusBar1->width() - 1);

    form.StatusBar1->SetPanelText(4, QStringLiteral("____________"));
    QLabel* notice = panels.last();
    // The notice panel is rendered off screen, and the dark pixels in its first 40 columns are
    // counted.
    QImage shot(notice->size(), QImage::Format_RGB32);
    notice->render(&shot);
    int dark = 0;
    const QRect inside = notice->contentsRect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x < inside.left() + 40; ++x)
            dark += qGray(shot.pixel(x, y)) < 96;
    // At least 20 pixels below gray 96 show the underscores are drawn, not clipped away.
    QVERIFY2(dark >= 20, qPrintable(QString::number(dark)));
}

// QTEST_MAIN makes the application and runs every private slot; the moc include is needed because
// a Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
