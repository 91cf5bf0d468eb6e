// SPDX-License-Identifier: GPL-3.0-or-later
// AUTO and ABORT over a real folder of small photos: which files a run
// loads, processes, captions and saves, in which order and under which
// names; how errors, ABORT and a list changed under the run end it; and
// what the window looks like during and after a run.
#include "app/Unit1.h"
#include "app/batchprogress.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace lumivast;
using testsupport::TScriptedUi;

namespace {

constexpr int UseAddedText = 0, UseSourceName = 1, NewName = 2, Overwrite = 3;

// Photo i of a folder is (60 + 10 i) x 40, so with a target of 100 on the
// longer side and the text strip each one has its own processed height.
QSize PhotoSize(int i)
{
    return QSize(60 + 10 * i, 40);
}

QSize LayoutOf(QSize photo)
{
    const int h = (photo.height() * 100 + photo.width() / 2) / photo.width();
    return QSize(100, h + 30);
}

struct BatchWindow : testsupport::TWindowFixture {
    QHash<QString, QByteArray> original;  // listed name -> file bytes
    QHash<QString, QSize> sizes;          // listed name -> photo size

    explicit BatchWindow(int photos = 5)
    {
        Open();
        for (int i = 0; i < photos; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            original[name] = jpegfixtures::Encode(jpegfixtures::Pattern(PhotoSize(i).width(), PhotoSize(i).height()));
            sizes[name] = PhotoSize(i);
            AddFile(name, original[name]);
        }
        ChooseSource();
        ChooseDestination();
        form->ImgSize->SetValue(100);
        form->SizeTo->SetItemIndex(2);
    }
    // The listed name at a row (the list keeps the file system's order).
    QString Item(int row) const { return form->TntListBox1->item(row)->text(); }
    QString PathOf(int row) const { return source.filePath(Item(row)); }
    QSize LayoutAt(int row) const { return LayoutOf(sizes[Item(row)]); }
    void Check(std::initializer_list<int> rows)
    {
        for (int row : rows)
            form->TntListBox1->item(row)->setCheckState(Qt::Checked);
    }
    QStringList Written() const { return QDir(destination.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Runs a call at the run's first turn of the event loop.
    template <typename F>
    void AtFirstPump(F&& call)
    {
        QMetaObject::invokeMethod(form.get(), std::forward<F>(call), Qt::QueuedConnection);
    }
    void Run() { QVERIFY(testsupport::RunAuto(*form)); }
};

TBitmap Decode(const QString& path)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    return jpeg.Bitmap();
}

// Whether the white text strip at the bottom carries dark caption pixels.
bool Captioned(const TBitmap& picture)
{
    for (int y = picture.Height() - 30; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor c = picture.Pixel(x, y);
            if (GetRValue(c) < 80 && GetGValue(c) < 80 && GetBValue(c) < 80)
                return true;
        }
    return false;
}

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void savesCheckedFilesInOrder_data();
    void savesCheckedFilesInOrder();
    void overwriteReplacesTheCheckedFiles_data();
    void overwriteReplacesTheCheckedFiles();
    void damagedPhotoStopsTheRun();
    void errorsEndTheRun_data();
    void errorsEndTheRun();
    void abortStopsBeforeTheNextFile();
    void optionsTakenWhenTheRunStarts();
    void listStaysUnderTheRun();
    void previewDuringAndAfter_data();
    void previewDuringAndAfter();
    void outcomeInPanel4_data();
    void outcomeInPanel4();
    void outcomeTexts_data();
    void outcomeTexts();
    void panel4TellsTheLatestCommandOnly_data();
    void panel4TellsTheLatestCommandOnly();
    void oneRunAtATime();
    void runningStateDuringAndAfter_data();
    void runningStateDuringAndAfter();
    void windowClosedDuringARun();
};

void TestBatch::savesCheckedFilesInOrder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QStringList>("names");  // in the order of the checked rows; empty: the listed names

    QTest::newRow("caption as name, items 1 and 3")
        << UseAddedText << "cap" << QList<int>{1, 3} << QStringList{"cap.jpg", "cap [1].jpg"};
    QTest::newRow("one new name for every file")
        << NewName << "cap" << QList<int>{0, 2, 4} << QStringList{"x.jpg", "x [1].jpg", "x [2].jpg"};
    QTest::newRow("source names, no caption") << UseSourceName << "" << QList<int>{0, 1, 2, 3, 4} << QStringList();
}

void TestBatch::savesCheckedFilesInOrder()
{
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(QList<int>, checked);
    QFETCH(QStringList, names);
    BatchWindow w;
    w.form->SaveName->SetItemIndex(mode);
    w.form->TntEdit3->setText(caption);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    for (int row : checked)
        w.Check({row});
    if (names.isEmpty())
        for (int row : checked)
            names << w.Item(row);
    // ABORT while no run is going (Esc; the button is off) is forgotten by
    // the next AUTO.
    QVERIFY(!w.form->TntButton8->isEnabled());
    w.form->TntButton8Click();

    w.Run();
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.ui.errors, QStringList());
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(w.Written(), sorted);
    for (int k = 0; k < checked.size(); ++k) {
        const TBitmap saved = Decode(w.destination.filePath(names[k]));
        QCOMPARE(QSize(saved.Width(), saved.Height()), w.LayoutAt(checked[k]));
        QCOMPARE(Captioned(saved), !caption.isEmpty());
    }
    // The run leaves the last file it loaded, the marks and the sources as
    // they were.
    QCOMPARE(w.form->TntListBox1->currentRow(), checked.last());
    QCOMPARE(w.form->TntEdit2->text(), w.PathOf(checked.last()));
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: %1/5").arg(checked.size()));
    for (int row = 0; row < 5; ++row)
        QCOMPARE(testsupport::ReadAll(w.PathOf(row)), w.original[w.Item(row)]);
    QVERIFY(w.form->Aborted);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestBatch::overwriteReplacesTheCheckedFiles_data()
{
    QTest::addColumn<bool>("trashAvailable");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("Yes: replaced, originals in the Trash") << true << QList<bool>{true} << true;
    QTest::newRow("No (also Escape): nothing happens") << true << QList<bool>{false} << false;
    QTest::newRow("no Trash, No") << false << QList<bool>{false} << false;
    QTest::newRow("no Trash, Yes") << false << QList<bool>{true} << true;
}

// AUTO under "Overwrite original file" asks once for all the checked files;
// every original it replaces goes to the Trash first, byte for byte. When
// no Trash can take them, that one question says so (and why) before
// anything is replaced; No replaces nothing.
void TestBatch::overwriteReplacesTheCheckedFiles()
{
    QFETCH(bool, trashAvailable);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, replaced);
    const testsupport::TPrivateTrash trash;
    QTemporaryDir noTrash;
    if (!trashAvailable) {
        // A file where the data folder should be: no Trash can be made there.
        const QString blocked = noTrash.filePath(QStringLiteral("data"));
        QVERIFY(testsupport::WriteAll(blocked, "not a folder"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    }
    BatchWindow w;
    w.form->Button2->click();  // no destination needed
    w.form->SaveName->SetItemIndex(Overwrite);
    w.form->savepng->setChecked(true);  // ignored under Overwrite
    w.Check({1, 3});
    w.ui.answers.assign(answers.begin(), answers.end());
    w.Run();
    QCOMPARE(w.ui.questions.size(), 1);
    if (trashAvailable)
        QCOMPARE(w.ui.questions.first(),
                 QStringLiteral("Replace the 2 checked original photos in %1? The originals are moved to the Trash.")
                     .arg(w.source.path()));
    else
        QCOMPARE(w.ui.questions.first(),
                 QStringLiteral("Replace the 2 checked original photos in %1? They cannot be moved to the Trash "
                                "(%2 cannot be made: A file is in its place): the originals will be gone for "
                                "good.")
                     .arg(w.source.path(), noTrash.filePath(QStringLiteral("data"))));
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(QDir(w.source.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    for (int row = 0; row < 5; ++row) {
        const bool processed = replaced && (row == 1 || row == 3);
        const TBitmap now = Decode(w.PathOf(row));
        QCOMPARE(QSize(now.Width(), now.Height()), processed ? w.LayoutAt(row) : w.sizes[w.Item(row)]);
        if (!processed)
            QCOMPARE(testsupport::ReadAll(w.PathOf(row)), w.original[w.Item(row)]);
    }
    QStringList inTrash = QDir(trash.Files()).entryList(QDir::Files);
    inTrash.sort();
    QStringList expectedInTrash;
    if (replaced && trashAvailable)
        expectedInTrash = QStringList{w.Item(1), w.Item(3)};
    expectedInTrash.sort();
    QCOMPARE(inTrash, expectedInTrash);
    for (const QString& name : inTrash)
        QCOMPARE(testsupport::ReadAll(trash.Files() + name), w.original[name]);
    // Said No: not even the run began.
    QCOMPARE(w.form->PanelText(4).isEmpty(), !replaced);
    QVERIFY(!w.form->BatchRunning());
}

void TestBatch::damagedPhotoStopsTheRun()
{
    BatchWindow w(3);
    w.form->SaveName->SetItemIndex(UseSourceName);
    // The middle photo ends part way through its picture data.
    const QByteArray whole = w.original[w.Item(1)];
    QVERIFY(testsupport::WriteAll(w.PathOf(1), whole.left(whole.size() * 3 / 4)));
    w.Check({0, 1, 2});
    w.Run();
    const QString expected = w.Item(1) + QStringLiteral(" is damaged: part of the picture is missing");
    QCOMPARE(w.ui.messages, QStringList{expected});
    QCOMPARE(w.Written(), QStringList{w.Item(0)});
    QCOMPARE(w.form->PanelText(4), QStringLiteral("Stopped at %1: 1 of 3 saved").arg(w.Item(1)));
}

void TestBatch::errorsEndTheRun_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused name: shown without a full stop") << "name";
    QTest::newRow("file gone before its turn") << "gone";
}

void TestBatch::errorsEndTheRun()
{
    QFETCH(QString, failure);
    BatchWindow w;
    w.Check({0, 2, 4});
    QString expected;
    if (failure == QLatin1String("name")) {
        // UseAddedText, empty caption, rating NO: the name is the bare ".jpg".
        expected = QStringLiteral("Cannot save as \".jpg\": a file name must not be blank\nA file name must not be "
                                  "blank and cannot contain any of these: <>/\\\"|:*?");
    } else {
        w.form->SaveName->SetItemIndex(NewName);
        w.form->TntEdit5->setText(QStringLiteral("kept"));
        QVERIFY(QFile::remove(w.PathOf(2)));
        expected = QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(w.PathOf(2));
    }

    w.Run();
    QCOMPARE(w.ui.messages, QStringList{expected});
    QCOMPARE(w.ui.errors, QStringList());
    if (failure == QLatin1String("name")) {
        // The first checked file was processed in memory, then refused.
        QCOMPARE(w.Written(), QStringList());
        QCOMPARE(w.form->TntEdit2->text(), w.PathOf(0));
        const QSize layout = w.LayoutAt(0);
        QCOMPARE(w.form->PanelText(1),
                 QStringLiteral("Viewed Image: %1 x %2 px").arg(layout.width()).arg(layout.height()));
    } else {
        // File 0 was saved; the failed load stopped the run before Process,
        // and file 4 was never started.
        QCOMPARE(w.Written(), QStringList{"kept.jpg"});
        const QSize layout = w.LayoutAt(0);
        QCOMPARE(w.form->Picture().Graphic()->Width(), layout.width());
        QCOMPARE(w.form->Picture().Graphic()->Height(), layout.height());
    }
    QVERIFY(w.form->Aborted);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestBatch::abortStopsBeforeTheNextFile()
{
    BatchWindow w;
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    w.Check({0, 1, 2, 3, 4});
    // The user clicks ABORT while the third file is shown: the run, which
    // saves the next file only once the window has shown this one, stops
    // before it.
    bool clicked = false;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        if (!clicked && w.form->TntEdit2->text() == w.PathOf(2)) {
            clicked = true;
            w.form->TntButton8->setFocus();
            w.form->TntButton8->click();
        }
    };

    w.Run();
    QVERIFY(clicked);
    // ABORT, off again, hands its focus back to AUTO.
    QVERIFY(!w.form->TntButton8->isEnabled());
    QCOMPARE(w.form->focusWidget(), w.form->TntButton7);
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.Written(), (QStringList{"x [1].jpg", "x [2].jpg", "x.jpg"}));
    const TBitmap third = Decode(w.destination.filePath("x [2].jpg"));
    QCOMPARE(QSize(third.Width(), third.Height()), w.LayoutAt(2));
    QCOMPARE(w.form->TntEdit2->text(), w.PathOf(2));
    QVERIFY(w.form->Aborted);
}

// AUTO takes the options as they stand when it is clicked: what the user
// changes while it works (the window lets them) is for the next run.
void TestBatch::optionsTakenWhenTheRunStarts()
{
    BatchWindow w(3);
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.Check({0, 1, 2});
    w.AtFirstPump([&] {
        w.form->ImgSize->SetValue(300);
        w.form->SaveName->SetItemIndex(UseSourceName);
        w.form->TntEdit5->setText(QStringLiteral("y"));
        w.form->TntEdit3->clear();
    });

    w.Run();
    QCOMPARE(w.ui.messages, QStringList());
    const QStringList names{"x.jpg", "x [1].jpg", "x [2].jpg"};
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(w.Written(), sorted);
    for (int row = 0; row < 3; ++row) {
        const TBitmap saved = Decode(w.destination.filePath(names[row]));
        QCOMPARE(QSize(saved.Width(), saved.Height()), w.LayoutAt(row));
        QVERIFY(Captioned(saved));
    }
    QCOMPARE(w.form->ImgSize->Value(), 300);
}

// The list cannot change under a run: Source (and F5) do nothing until it
// ends, so the run goes through the list it started with.
void TestBatch::listStaysUnderTheRun()
{
    BatchWindow w;
    QTemporaryDir fewer;
    for (const char* name : {"a.jpg", "b.jpg"})
        testsupport::WriteAll(fewer.filePath(name), jpegfixtures::Encode(jpegfixtures::Pattern(30, 20)));
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.Check({4});
    // A new source folder asked for at the run's first pause.
    w.AtFirstPump([&] {
        w.ui.folders.push_back(fewer.path());
        w.form->Button1->click();
        emit w.form->Button1->clicked(false);
        QTest::keyClick(w.form->TntListBox1, Qt::Key_F5);
    });

    const int pickersBefore = w.ui.folderTitles.size();
    w.Run();
    QCOMPARE(w.ui.folderTitles.size(), pickersBefore);  // no folder picker opened
    QCOMPARE(w.form->TntListBox1->count(), 5);
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.Written(), QStringList{"cap.jpg"});
    QVERIFY(w.form->Aborted);
}

void TestBatch::previewDuringAndAfter_data()
{
    QTest::addColumn<bool>("showit");
    QTest::addColumn<bool>("fails");
    QTest::newRow("Show viewer off") << false << false;
    QTest::newRow("Show viewer off, run fails") << false << true;
    QTest::newRow("Show viewer on") << true << false;
    QTest::newRow("Show viewer on, run fails") << true << true;
}

void TestBatch::previewDuringAndAfter()
{
    QFETCH(bool, showit);
    QFETCH(bool, fails);
    BatchWindow w(2);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->Showit->setChecked(showit);
    w.form->TntEdit3->setText(fails ? QString() : QStringLiteral("cap"));
    w.Check({0, 1});
    // Seen each time a file of the run is loaded or processed.
    QList<bool> hiddenDuring;
    QStringList panel4During;
    QStringList titleDuring;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        hiddenDuring << w.form->TntImage1->isHidden();
        panel4During << w.form->PanelText(4);
        titleDuring << w.form->windowTitle();
    };

    w.Run();
    QVERIFY(!hiddenDuring.isEmpty());
    QCOMPARE(hiddenDuring, QList<bool>(hiddenDuring.size(), !showit));
    // Each file is "i/n: name" in panel 4 and "lumivast — i/n" in the title
    // from before it is loaded.
    panel4During.removeDuplicates();
    titleDuring.removeDuplicates();
    const QStringList expectedPanel{QStringLiteral("1/2: ") + w.Item(0), QStringLiteral("2/2: ") + w.Item(1)};
    QCOMPARE(panel4During, fails ? expectedPanel.mid(0, 1) : expectedPanel);
    const QStringList expectedTitle{QStringLiteral("lumivast \u2014 1/2"), QStringLiteral("lumivast \u2014 2/2")};
    QCOMPARE(titleDuring, fails ? expectedTitle.mid(0, 1) : expectedTitle);
    QCOMPARE(w.form->windowTitle(), QStringLiteral("lumivast"));
    QVERIFY(w.form->TntImage1->isVisible());
    QCOMPARE(w.ui.messages.size(), fails ? 1 : 0);
    QCOMPARE(w.Written().size(), fails ? 0 : 2);
    QVERIFY(w.form->Aborted);
}

void TestBatch::outcomeInPanel4_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("expected");  // %1: the name of the third checked file
    QTest::newRow("done") << "done"
                          << "Done: 4 of 4 saved in 0:0";
    QTest::newRow("ABORT during the third file") << "abort"
                                                 << "Stopped: 3 of 4 saved";
    QTest::newRow("the third file gone") << "error"
                                         << "Stopped at %1: 2 of 4 saved";
}

// What the run leaves in panel 4: done with its time, stopped by ABORT, or
// stopped at the file that failed; saved counts only files really written.
void TestBatch::outcomeInPanel4()
{
    QFETCH(QString, ending);
    QFETCH(QString, expected);
    BatchWindow w;
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    w.Check({0, 1, 3, 4});
    if (ending == QLatin1String("error"))
        QVERIFY(QFile::remove(w.PathOf(3)));
    bool clicked = false;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        if (ending == QLatin1String("abort") && !clicked && w.form->TntEdit2->text() == w.PathOf(3)) {
            clicked = true;
            w.form->TntButton8->click();
        }
    };

    w.Run();
    const QString panel = w.form->PanelText(4);
    if (ending == QLatin1String("done"))
        QVERIFY2(panel.startsWith(expected) && panel.size() == expected.size() + 1, qPrintable(panel));
    else
        QCOMPARE(panel, expected.arg(w.Item(3)));
    QCOMPARE(w.Written().size(), ending == QLatin1String("done") ? 4 : ending == QLatin1String("abort") ? 3 : 2);
    QCOMPARE(w.form->windowTitle(), QStringLiteral("lumivast"));
    QCOMPARE(w.form->cursor().shape(), Qt::ArrowCursor);
}

// A command after a run leaves none of the run's outcome in panel 4, even
// one that ends with nothing to say: a question answered No, a cancelled
// dialog, a command with nothing to do.
void TestBatch::panel4TellsTheLatestCommandOnly_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("questions");  // asked (and answered No) by it
    for (const char* command : {"Process", "Add text", "stamp", "turn left", "turn right", "Reload", "list", "F5",
                                "Source cancelled", "Destination cancelled", "SAVE"})
        QTest::newRow(command) << QString::fromLatin1(command) << 0;
    QTest::newRow("AUTO, No to replacing") << QStringLiteral("AUTO") << 1;
    QTest::newRow("SAVE, No to replacing") << QStringLiteral("SAVE") << 1;
}

void TestBatch::panel4TellsTheLatestCommandOnly()
{
    QFETCH(QString, command);
    QFETCH(int, questions);
    BatchWindow w(2);
    w.form->SaveName->SetItemIndex(UseSourceName);
    w.Check({0, 1});
    w.Run();
    QVERIFY(w.form->PanelText(4).startsWith(QStringLiteral("Done: 2 of 2 saved")));
    w.form->SaveName->SetItemIndex(questions ? Overwrite : NewName);
    w.form->TntEdit5->setText(QStringLiteral("again"));

    TForm1& f = *w.form;
    const QHash<QString, std::function<void()>> commands{
        {"AUTO", [&] { w.Run(); }},
        {"Process", [&] { f.TntButton1->click(); }},
        {"Add text", [&] { f.TntButton2->click(); }},
        {"stamp", [&] { f.SpeedButton1->click(); }},
        {"turn left", [&] { f.TntButton3->click(); }},
        {"turn right", [&] { f.TntButton4->click(); }},
        {"Reload", [&] { f.TntButton6->click(); }},
        {"list", [&] { f.TntListBox1->setCurrentRow(f.TntListBox1->currentRow() == 0 ? 1 : 0); }},
        {"F5", [&] { QTest::keyClick(&f, Qt::Key_F5); }},
        {"Source cancelled", [&] { f.Button1->click(); }},
        {"Destination cancelled", [&] { f.Button2->click(); }},
        {"SAVE", [&] { f.TntButton5->click(); }},
    };
    commands[command]();
    QCOMPARE(w.ui.questions.size(), questions);
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.form->PanelText(4), QString());
}

void TestBatch::outcomeTexts_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("current");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("alreadySaved");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("expected");
    const int done = int(TBatchEnd::Done), aborted = int(TBatchEnd::Aborted), failed = int(TBatchEnd::Failed);
    const QStringList none;
    QTest::newRow("done in seconds") << done << 12 << "l.jpg" << qint64(7999) << 0 << none
                                     << "Done: 12 of 12 saved in 0:07";
    QTest::newRow("done in minutes") << done << 12 << "l.jpg" << qint64(65000) << 0 << none
                                     << "Done: 12 of 12 saved in 1:05";
    QTest::newRow("done past an hour") << done << 12 << "l.jpg" << qint64(4500000) << 0 << none
                                       << "Done: 12 of 12 saved in 75:00";
    QTest::newRow("aborted") << aborted << 3 << "d.jpg" << qint64(0) << 0 << none << "Stopped: 3 of 12 saved";
    QTest::newRow("failed") << failed << 3 << "%1 d.jpg" << qint64(0) << 0 << none
                            << "Stopped at %1 d.jpg: 3 of 12 saved";
    QTest::newRow("failed before any photo") << failed << 0 << "" << qint64(0) << 0 << none << "Stopped: 0 of 12 saved";
    // What was left out takes the time's place and names the skipped.
    QTest::newRow("one skipped") << done << 11 << "l.jpg" << qint64(65000) << 0 << QStringList{"IMG_0042_cut.jpg"}
                                 << "Done: 11 of 12 saved, 1 skipped: IMG_0042_cut.jpg";
    QTest::newRow("already saved") << done << 4 << "l.jpg" << qint64(65000) << 8 << none
                                   << "Done: 4 of 12 saved, 8 already saved";
    QTest::newRow("many skipped: the first three")
        << done << 2 << "l.jpg" << qint64(0) << 5 << QStringList{"a.jpg", "%1.jpg", "c.jpg", "d.jpg", "e.jpg"}
        << "Done: 2 of 12 saved, 5 already saved, 5 skipped: a.jpg, %1.jpg, c.jpg and 2 more";
    QTest::newRow("aborted after a skip") << aborted << 3 << "d.jpg" << qint64(0) << 0 << QStringList{"b.jpg"}
                                          << "Stopped: 3 of 12 saved, 1 skipped: b.jpg";
    QTest::newRow("failed after some were found saved")
        << failed << 3 << "e.jpg" << qint64(0) << 2 << none << "Stopped at e.jpg: 3 of 12 saved, 2 already saved";
}

void TestBatch::outcomeTexts()
{
    QFETCH(int, end);
    QFETCH(int, saved);
    QFETCH(QString, current);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, alreadySaved);
    QFETCH(QStringList, skipped);
    QFETCH(QString, expected);
    QCOMPARE(BatchEndText(static_cast<TBatchEnd>(end), saved, 12, current, elapsedMs, {alreadySaved, skipped}),
             expected);
}

// One run at a time: AUTO clicked again while a run works (queued like any
// click) starts nothing, and the commands that would change the picture
// under the run do nothing, even when their signal gets through.
void TestBatch::oneRunAtATime()
{
    BatchWindow w(3);
    w.form->SaveName->SetItemIndex(NewName);
    w.form->TntEdit5->setText(QStringLiteral("x"));
    w.Check({0, 1, 2});
    QList<bool> enabled;
    QSize sizeBefore, sizeAfter;
    int pumps = 0;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        if (w.form->TntEdit2->text() != w.PathOf(0) || pumps++ > 0)
            return;
        QMetaObject::invokeMethod(w.form->TntButton7, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(w.form->TntButton7, "clicked", Qt::QueuedConnection, Q_ARG(bool, false));
        QMetaObject::invokeMethod(
            w.form.get(),
            [&] {
                TForm1& f = *w.form;
                enabled << f.TntButton7->isEnabled() << f.TntButton8->isEnabled() << f.TntButton1->isEnabled()
                        << f.TntButton5->isEnabled() << f.TntButton3->isEnabled() << f.SpeedButton1->isEnabled()
                        << f.Button1->isEnabled() << f.TntButton6->isEnabled() << f.TntButton2->isEnabled()
                        << f.TntButton4->isEnabled();
                sizeBefore = QSize(f.Picture().Graphic()->Width(), f.Picture().Graphic()->Height());
                // A turn's and Process's signals, as a click from before the run would send them.
                for (QPushButton* b : {f.TntButton3, f.TntButton1, f.TntButton5, f.TntButton6})
                    emit b->clicked(false);
                QTest::keyClick(f.TntListBox1, Qt::Key_F5);
                sizeAfter = QSize(f.Picture().Graphic()->Width(), f.Picture().Graphic()->Height());
            },
            Qt::QueuedConnection);
    };

    w.Run();
    QCOMPARE(enabled, (QList<bool>{false, true, false, false, false, false, false, false, false, false}));
    QCOMPARE(sizeAfter, sizeBefore);
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.Written(), (QStringList{"x [1].jpg", "x [2].jpg", "x.jpg"}));
    QCOMPARE(w.form->PanelText(4).left(22), QStringLiteral("Done: 3 of 3 saved in "));
    // After the run everything follows the enabling rules again.
    QVERIFY(!w.form->TntButton8->isEnabled());
    for (QWidget* c : {static_cast<QWidget*>(w.form->TntButton7), static_cast<QWidget*>(w.form->TntButton1),
                       static_cast<QWidget*>(w.form->TntButton5), static_cast<QWidget*>(w.form->Button1),
                       static_cast<QWidget*>(w.form->SpeedButton1)})
        QVERIFY(c->isEnabled());
}

void TestBatch::runningStateDuringAndAfter_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("run completes") << false;
    QTest::newRow("run fails") << true;
}

// The running state the enabled states follow: set for the whole run and
// cleared however it ends. AUTO is off during the run, ABORT on.
void TestBatch::runningStateDuringAndAfter()
{
    QFETCH(bool, fails);
    BatchWindow w(2);
    w.form->TntEdit3->setText(fails ? QString() : QStringLiteral("cap"));
    w.Check({0, 1});
    QVERIFY(!w.form->BatchRunning());
    QList<bool> during;
    w.AtFirstPump([&] {
        during << w.form->BatchRunning() << w.form->TntButton7->isEnabled() << w.form->TntButton8->isEnabled();
    });

    // The run works on its own thread: the click returns at once, and the
    // window hears of the end by a signal.
    QSignalSpy ended(w.form.get(), &TForm1::RunEnded);
    w.form->TntButton7->click();
    QVERIFY(w.form->BatchRunning());
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(during, (QList<bool>{true, false, true}));
    QVERIFY(!w.form->BatchRunning());
    QCOMPARE(w.ui.messages.size(), fails ? 1 : 0);
    QVERIFY(w.form->TntButton7->isEnabled() && !w.form->TntButton8->isEnabled());
}

// The window going away while a run works: the run stops before its next
// save and the window waits for it, so every file written is whole and
// nothing is written afterwards.
void TestBatch::windowClosedDuringARun()
{
    BatchWindow w;
    w.form->SaveName->SetItemIndex(UseSourceName);
    w.Check({0, 1, 2, 3, 4});
    w.form->TntButton7->click();
    QVERIFY(w.form->BatchRunning());
    w.form.reset();
    const QStringList written = w.Written();
    QVERIFY(written.size() <= 5);
    for (const QString& name : written) {
        const TBitmap saved = Decode(w.destination.filePath(name));
        QCOMPARE(QSize(saved.Width(), saved.Height()), LayoutOf(w.sizes[name]));
    }
    QTest::qWait(50);
    QCOMPARE(w.Written(), written);
}

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
