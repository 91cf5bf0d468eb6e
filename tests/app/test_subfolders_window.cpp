// SPDX-License-Identifier: GPL-3.0-or-later
// "Include subfolders" in the window: the list of a source tree (its order,
// relative paths, what it leaves out, marks kept when it changes), SAVE and
// AUTO keeping the tree under the destination (or beside each original),
// the option kept across a restart; and the list after "Overwrite original
// file" saved a photo in another format beside its original.
#include "app/Unit1.h"
#include "app/extrasettings.h"
#include "app/folderlist.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace lumivast;

namespace {

constexpr int UseAddedText = 0, UseSourceName = 1, Overwrite = 3;
constexpr int WebPItem = 2;  // SaveFormat's "WebP"

const testsupport::TPrivateTrash trash;

// Photo i is (60 + 10 i) x 40: at 100 px on the longer side with the text
// strip each has its own height, so an output tells which photo it is.
QByteArray Photo(int i)
{
    return jpegfixtures::Encode(jpegfixtures::Pattern(60 + 10 * i, 40));
}
QSize Output(int i)
{
    const int w = 60 + 10 * i;
    return QSize(100, (40 * 100 + w / 2) / w + 30);
}

QSize SizeOf(const QString& path)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    return QSize(jpeg.Width(), jpeg.Height());
}

// Every file below folder, by its path relative to it, sorted.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

struct TreeWindow : testsupport::TWindowFixture {
    TreeWindow() { Open(); }
    // A file at a path relative to the source, its folders made.
    void Put(const QString& relative, const QByteArray& bytes) const
    {
        QVERIFY(QDir().mkpath(QFileInfo(Src(relative)).path()));
        QVERIFY(testsupport::WriteAll(Src(relative), bytes));
    }
    QString SourceFolder() const { return source.path() + QLatin1Char('/'); }
    void CheckAll() const
    {
        for (int i = 0; i < form->TntListBox1->count(); ++i)
            form->TntListBox1->item(i)->setCheckState(Qt::Checked);
    }
    QStringList Marked() const
    {
        QStringList names;
        for (int i = 0; i < form->TntListBox1->count(); ++i)
            if (form->TntListBox1->item(i)->checkState() == Qt::Checked)
                names << form->TntListBox1->item(i)->text();
        return names;
    }
    QString Current() const
    {
        const QListWidgetItem* item = form->TntListBox1->currentItem();
        return item ? item->text() : QString();
    }
    void Select(const QString& name) const { form->TntListBox1->setCurrentRow(Row(name)); }
    void UseWebP() const { form->SaveFormat->setCurrentIndex(WebPItem); }
};

}  // namespace

class TestSubfoldersWindow : public QObject {
    Q_OBJECT

private slots:
    void listsTheTree();
    void autoKeepsTheTree();
    void saveKeepsTheTree();
    void overwriteWritesBesideInEachFolder();
    void savedBesideTakesTheRow_data();
    void savedBesideTakesTheRow();
    void optionKeptAcrossARestart();
};

// Each folder's photos in name order, then its subfolders in name order
// (day2 before day10), by relative path; hidden folders, a link to a folder
// and a destination inside the source are not walked. Toggling lists again,
// keeping the marks and the photo held where they are still listed.
void TestSubfoldersWindow::listsTheTree()
{
    TreeWindow w;
    for (const char* name : {"b.jpg", "a10.jpg", "a2.jpg", "day10/x.jpg", "day2/y.jpg", "day2/June/z.JPG",
                             ".hidden/h.jpg", "Out/o.jpg", "empty/notes.txt"})
        w.Put(QLatin1String(name), Photo(0));
    QTemporaryDir elsewhere;
    QVERIFY(testsupport::WriteAll(elsewhere.filePath(QStringLiteral("l.jpg")), Photo(0)));
    QVERIFY(QFile::link(elsewhere.path(), w.Src(QStringLiteral("link"))));
    const QStringList own{"a2.jpg", "a10.jpg", "b.jpg"};
    const QStringList tree = own + QStringList{"day2/y.jpg", "day2/June/z.JPG", "day10/x.jpg"};

    QVERIFY(!w.form->SubfoldersChk->isChecked());
    w.ChooseDestination(w.Src(QStringLiteral("Out")));
    w.ChooseSource();
    QCOMPARE(w.Listed(), own);
    w.form->TntListBox1->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: 1/3"));
    w.form->ShowNotice(QStringLiteral("an old notice"));

    w.form->SubfoldersChk->click();
    QCOMPARE(w.Listed(), tree);
    QCOMPARE(w.Marked(), QStringList{"b.jpg"});
    QCOMPARE(w.Current(), QStringLiteral("a2.jpg"));
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: 1/6"));
    QCOMPARE(w.form->PanelText(4), QString());
    // A photo of a subfolder loads from there; F5 lists the tree again.
    w.Select(QStringLiteral("day2/June/z.JPG"));
    QCOMPARE(w.form->TntEdit2->text(), w.Src(QStringLiteral("day2/June/z.JPG")));
    QVERIFY(w.form->Picture().HasGraphic());
    w.form->TntListBox1->item(w.Row(QStringLiteral("day10/x.jpg")))->setCheckState(Qt::Checked);
    w.form->FormKeyDown(Qt::Key_F5, Qt::NoModifier);
    QCOMPARE(w.Listed(), tree);
    // A destination outside the source: its folder is a folder like any.
    w.ChooseDestination();
    QCOMPARE(w.Listed(), QStringList(tree) << "Out/o.jpg");
    QCOMPARE(w.Current(), QStringLiteral("day2/June/z.JPG"));

    w.form->TntListBox1->item(w.Row(QStringLiteral("b.jpg")))->setCheckState(Qt::Checked);
    w.form->TntListBox1->item(w.Row(QStringLiteral("day10/x.jpg")))->setCheckState(Qt::Checked);
    w.form->SubfoldersChk->click();
    QCOMPARE(w.Listed(), own);
    QCOMPARE(w.Marked(), QStringList{"b.jpg"});
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: 1/3"));
    // The picture held (of a subfolder) stays; no row claims it.
    QCOMPARE(w.form->TntEdit2->text(), w.Src(QStringLiteral("day2/June/z.JPG")));
    QCOMPARE(w.form->TntListBox1->currentRow(), -1);
    QCOMPARE(w.ui.errors, QStringList());
}

// AUTO over a tree: each photo into its own folder below the destination,
// made as needed; names unique within each folder, a file there before
// kept; a folder whose only photo was skipped left as it was (not made).
void TestSubfoldersWindow::autoKeepsTheTree()
{
    TreeWindow w;
    const QStringList photos{"a.jpg", "day2/b.jpg", "day2/c.jpg", "day2/June/d.jpg", "day10/e.jpg"};
    for (int i = 0; i < photos.size(); ++i)
        w.Put(photos[i], Photo(i));
    const QByteArray whole = jpegfixtures::Encode(jpegfixtures::Pattern(640, 480));
    w.Put(QStringLiteral("cut/f.jpg"), whole.left(whole.size() / 2));
    QVERIFY(QDir().mkpath(w.Dest(QStringLiteral("day10"))));
    QVERIFY(testsupport::WriteAll(w.Dest(QStringLiteral("day10/cap.jpg")), "there before"));
    w.form->SubfoldersChk->setChecked(true);
    w.ChooseSource();
    w.ChooseDestination();
    QCOMPARE(w.Listed(),
             (QStringList{"a.jpg", "cut/f.jpg", "day2/b.jpg", "day2/c.jpg", "day2/June/d.jpg", "day10/e.jpg"}));
    w.CheckAll();
    w.form->SaveName->SetItemIndex(UseAddedText);
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.form->ImgSize->SetValue(100);
    w.form->SkipDamagedChk->setChecked(true);

    QVERIFY(testsupport::RunAuto(*w.form));
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.form->PanelText(4), QStringLiteral("Done: 5 of 6 saved, 1 skipped: cut/f.jpg"));
    const QStringList outputs{"cap.jpg", "day2/cap.jpg", "day2/cap [1].jpg", "day2/June/cap.jpg", "day10/cap [1].jpg"};
    QStringList expected = outputs;
    expected << "day10/cap.jpg";
    expected.sort();
    QCOMPARE(FilesBelow(w.destination.path()), expected);
    QVERIFY(!QFileInfo::exists(w.Dest(QStringLiteral("cut"))));
    QCOMPARE(testsupport::ReadAll(w.Dest(QStringLiteral("day10/cap.jpg"))), QByteArray("there before"));
    for (int i = 0; i < outputs.size(); ++i)
        QCOMPARE(SizeOf(w.Dest(outputs[i])), Output(i));
}

// SAVE of a photo of a subfolder: into the same folder below the
// destination, made for it; a refused SAVE leaves no folder behind, and
// without the option the destination itself takes the photo as ever.
void TestSubfoldersWindow::saveKeepsTheTree()
{
    TreeWindow w;
    w.Put(QStringLiteral("2024/June/IMG_0001.jpg"), Photo(1));
    w.form->SubfoldersChk->setChecked(true);
    w.ChooseSource();
    w.ChooseDestination();
    QCOMPARE(w.Listed(), QStringList{"2024/June/IMG_0001.jpg"});
    w.form->SaveName->SetItemIndex(UseAddedText);  // no caption: refused
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QCOMPARE(testsupport::Entries(w.destination.path()), QStringList());

    w.form->SaveName->SetItemIndex(UseSourceName);
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QCOMPARE(FilesBelow(w.destination.path()), QStringList{"2024/June/IMG_0001.jpg"});
    QCOMPARE(w.form->LastSavedPath(), w.Dest(QStringLiteral("2024/June/IMG_0001.jpg")));
    // Saved again: the next free name in that folder.
    w.form->TntButton5->click();
    QCOMPARE(FilesBelow(w.destination.path()), (QStringList{"2024/June/IMG_0001 [1].jpg", "2024/June/IMG_0001.jpg"}));

    w.form->SubfoldersChk->setChecked(false);
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QVERIFY(QFileInfo::exists(w.Dest(QStringLiteral("IMG_0001.jpg"))));
}

// "Overwrite original file" over a tree: asked once, naming the folder that
// holds them all; each photo saved beside its original in its own folder,
// nothing made in the destination; the list names the new files.
void TestSubfoldersWindow::overwriteWritesBesideInEachFolder()
{
    TreeWindow w;
    w.Put(QStringLiteral("a.jpg"), Photo(0));
    w.Put(QStringLiteral("day2/b.jpg"), Photo(1));
    w.form->SubfoldersChk->setChecked(true);
    w.ChooseSource();
    w.ChooseDestination();
    w.CheckAll();
    w.form->SaveName->SetItemIndex(Overwrite);
    w.UseWebP();
    w.ui.answers = {true};

    QVERIFY(testsupport::RunAuto(*w.form));
    QCOMPARE(w.ui.questions, QStringList{QStringLiteral("Replace the 2 checked original photos in %1 and its "
                                                        "subfolders? The originals are moved to the Trash.\nThe 2 "
                                                        "of them not in WebP are saved as WebP beside their "
                                                        "originals.")
                                             .arg(w.source.path())});
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(FilesBelow(w.source.path()), (QStringList{"a.webp", "day2/b.webp"}));
    QCOMPARE(testsupport::Entries(w.destination.path()), QStringList());
    QCOMPARE(w.Listed(), (QStringList{"a.webp", "day2/b.webp"}));
    QCOMPARE(w.Marked(), w.Listed());
    QCOMPARE(w.Current(), QStringLiteral("day2/b.webp"));
    QCOMPARE(w.form->TntEdit2->text(), w.Src(QStringLiteral("day2/b.webp")));
}

void TestSubfoldersWindow::savedBesideTakesTheRow_data()
{
    QTest::addColumn<bool>("autoRun");
    QTest::addColumn<QStringList>("files");   // in the source
    QTest::addColumn<QStringList>("saved");   // selected (SAVE) or checked (AUTO), in list order
    QTest::addColumn<QStringList>("listed");  // afterwards
    QTest::addColumn<QString>("current");
    QTest::newRow("SAVE") << false << QStringList{"a.jpg", "b.jpg", "c.jpg"} << QStringList{"b.jpg"}
                          << QStringList{"a.jpg", "b.webp", "c.jpg"} << "b.webp";
    // a.jpg becomes a.webp; a.png then finds that name taken: a [1].webp,
    // which sorts before it.
    QTest::newRow("AUTO, a name sorting elsewhere")
        << true << QStringList{"a.jpg", "a.png", "b.jpg"} << QStringList{"a.jpg", "a.png"}
        << QStringList{"a [1].webp", "a.webp", "b.jpg"} << "a [1].webp";
}

// "Overwrite original file" in another format: the new file beside the
// original takes its row at once, in its name's place, marked as before,
// and the window holds it: a second SAVE replaces it in place.
void TestSubfoldersWindow::savedBesideTakesTheRow()
{
    QFETCH(bool, autoRun);
    QFETCH(QStringList, files);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, listed);
    QFETCH(QString, current);
    TreeWindow w;
    for (int i = 0; i < files.size(); ++i) {
        if (files[i].endsWith(QLatin1String(".png"))) {
            QImage png(50, 40, QImage::Format_RGB32);
            png.fill(QColor(40, 120, 200));
            QVERIFY(png.save(w.Src(files[i]), "PNG"));
        } else {
            w.Put(files[i], Photo(i));
        }
    }
    w.ChooseSource();
    w.form->SaveName->SetItemIndex(Overwrite);
    w.UseWebP();
    if (autoRun) {
        for (const QString& name : saved)
            w.form->TntListBox1->item(w.Row(name))->setCheckState(Qt::Checked);
        w.ui.answers = {true};
        QVERIFY(testsupport::RunAuto(*w.form));
    } else {
        w.Select(saved.front());
        w.ui.answers = {true};
        w.form->TntButton5->click();
    }
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.Listed(), listed);
    // As F5 would list the folder now.
    QCOMPARE(w.Listed(), ListedJpegNames(w.SourceFolder()));
    QCOMPARE(w.Marked().size(), autoRun ? saved.size() : 0);
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: %1/%2").arg(w.Marked().size()).arg(files.size()));
    QCOMPARE(w.Current(), current);
    QCOMPARE(w.form->TntEdit2->text(), w.Src(current));

    const QByteArray first = testsupport::ReadAll(w.Src(current));
    w.form->TntButton1->click();  // Process: another picture to save
    w.ui.answers = {true};
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.Listed(), listed);
    QVERIFY(testsupport::ReadAll(w.Src(current)) != first);
}

// Kept beside the settings record (the record unchanged): on after a
// restart, and the tree listed at once; off, the key leaves the file. A
// preset neither takes it nor changes it.
void TestSubfoldersWindow::optionKeptAcrossARestart()
{
    TreeWindow w;
    w.Put(QStringLiteral("a.jpg"), Photo(0));
    w.Put(QStringLiteral("2024/b.jpg"), Photo(1));
    const QString options = ExtraSettingsPathFor(w.SettingsFile());
    w.form->close();
    const QByteArray record = testsupport::ReadAll(w.SettingsFile());
    QVERIFY(!QFileInfo::exists(options));

    w.Open();
    TPreset preset = w.form->CurrentPreset();
    preset.Extra.Recursive = true;
    w.form->ApplyPreset(preset);
    QVERIFY(!w.form->SubfoldersChk->isChecked());
    w.form->SubfoldersChk->setChecked(true);
    QVERIFY(!w.form->CurrentPreset().Extra.Recursive);
    w.form->close();
    QCOMPARE(testsupport::ReadAll(w.SettingsFile()), record);
    QVERIFY(testsupport::ReadAll(options).contains("\nrecursive=true\n"));

    w.Open();
    QVERIFY(w.form->SubfoldersChk->isChecked());
    preset.Extra.Recursive = false;
    w.form->ApplyPreset(preset);
    QVERIFY(w.form->SubfoldersChk->isChecked());
    w.ChooseSource();
    QCOMPARE(w.Listed(), (QStringList{"a.jpg", "2024/b.jpg"}));
    w.form->SubfoldersChk->setChecked(false);
    w.form->close();
    QVERIFY(!testsupport::ReadAll(options).contains("recursive"));
    w.Open();
    QVERIFY(!w.form->SubfoldersChk->isChecked());
    QCOMPARE(w.ui.errors, QStringList());
}

QTEST_MAIN(TestSubfoldersWindow)
#include "test_subfolders_window.moc"
