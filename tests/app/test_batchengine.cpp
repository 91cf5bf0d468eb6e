// SPDX-License-Identifier: GPL-3.0-or-later
// The batch engine, which AUTO runs, against the photo-after-photo run
// through the window's own commands (load, Process, Add text, SAVE): the
// same folder and options give the same files, byte for byte, from the
// window's AUTO with several workers and from one worker (every border type,
// Ragged included, metadata included); a run stops at the first photo in list
// order that cannot be read or is damaged, and writes nothing after it; an
// error reads the same in the window's box and in a run's report; "Skip
// damaged photos and go on" saves every other photo and names the skipped
// one; "Skip photos already saved" after a stopped run saves what is
// missing; and `lumivast --batch` writes what AUTO writes, with its exit
// status. Workers that take the costliest photos first (app/batchorder.h)
// still save, name, number and tell them in list order, and a stop in the
// middle leaves whole files only.
#include "app/Unit1.h"
#include "app/batchengine.h"
#include "app/batchorder.h"
#include "app/folderlist.h"
#include "app/naming.h"
#include "app/photojob.h"
#include "app/settings.h"
#include "imaging/FrameBMP.h"
#include "platform/jpegcodec.h"
#include "platform/parallel.h"
#include "jpegfixtures.h"
#include "photofixtures.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace lumivast;
using testsupport::TScriptedUi;

namespace {

// Mixed photos: sizes that pick every decode scale for a 120-pixel fit,
// baseline and progressive, 4:2:0 and 4:4:4, portrait and landscape.
struct FixturePhoto {
    const char* name;
    int width, height;
    bool progressive;
    int lumaH, lumaV;
};
constexpr FixturePhoto Photos[] = {
    {"a.jpg", 1100, 700, false, 2, 2}, {"b.jpg", 300, 520, true, 2, 2},  {"c.JPG", 97, 61, false, 1, 1},
    {"d.jpeg", 640, 480, true, 1, 1},  {"e.jpg", 250, 250, false, 2, 1}, {"f.jpg", 510, 130, true, 2, 2},
};

QByteArray PhotoBytes(const FixturePhoto& p)
{
    jpegfixtures::Options options;
    options.progressive = p.progressive;
    options.lumaH = p.lumaH;
    options.lumaV = p.lumaV;
    return jpegfixtures::Encode(jpegfixtures::Pattern(p.width, p.height), options);
}

struct Folder {
    QTemporaryDir dir;
    QString Path() const { return dir.path() + QLatin1Char('/'); }
};

QHash<QString, QByteArray> Contents(const QString& folder)
{
    QHash<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = testsupport::ReadAll(folder + QLatin1Char('/') + name);
    return files;
}

// The window with the fixture folder listed and every row checked.
struct Window : testsupport::TWindowFixture {
    // settingsFile: the settings the window starts with (none: its own,
    // missing, so the defaults).
    explicit Window(const Folder& photos, const QString& settingsFile = QString())
    {
        Open(settingsFile);
        ChooseSource(photos.dir.path());
        form->Selectall1->trigger();
    }
    void SetDestination(const Folder& folder) { ChooseDestination(folder.dir.path()); }
    // The checked rows' paths, in list order.
    QStringList Paths() const
    {
        QStringList paths;
        for (int row = 0; row < form->TntListBox1->count(); ++row)
            if (form->TntListBox1->item(row)->checkState() == Qt::Checked)
                paths << form->TntEdit1->text() + form->TntListBox1->item(row)->text();
        return paths;
    }
    // The photo-after-photo run AUTO stands for, through the window's own
    // handlers: for each checked row, select it, load, Process, Add text
    // and SAVE. False (with the message) when a handler refuses.
    QString RunByHand()
    {
        TForm1& f = *form;
        try {
            for (int row = 0; row < f.TntListBox1->count(); ++row) {
                if (f.TntListBox1->item(row)->checkState() != Qt::Checked)
                    continue;
                {
                    const QSignalBlocker blocker(f.TntListBox1);
                    f.TntListBox1->setCurrentRow(row);
                }
                f.TntListBox1Click();
                f.TntButton1Click();
                f.TntButton2Click();
                f.TntButton5Click();
            }
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

enum class Broken { None, Unreadable, Damaged, TooNarrow };

// The fixture photos, and with them broken.jpg: unreadable (a JPEG start
// and then nothing a decoder can use), damaged (a whole header, and its
// picture data cut off at three quarters: it loads, and decodes with the
// rest grey) or too narrow (6550 x 1: a fit to 120 px keeps no row of it).
void MakeFixtures(const Folder& source, Broken broken = Broken::None)
{
    for (const FixturePhoto& p : Photos)
        QVERIFY(testsupport::WriteAll(source.dir.filePath(QString::fromLatin1(p.name)), PhotoBytes(p)));
    const QString path = source.dir.filePath(QStringLiteral("broken.jpg"));
    if (broken == Broken::Unreadable)
        QVERIFY(testsupport::WriteAll(path, QByteArray("\xFF\xD8\xFF\xE0junk", 9)));
    if (broken == Broken::TooNarrow)
        QVERIFY(testsupport::WriteAll(path, jpegfixtures::Encode(jpegfixtures::Pattern(6550, 1))));
    if (broken == Broken::Damaged) {
        const QByteArray whole = PhotoBytes(Photos[3]);
        QVERIFY(testsupport::WriteAll(path, whole.left(whole.size() * 3 / 4)));
    }
}

}  // namespace

class TestBatchEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { photofixtures::InitExiv2(); }
    void sameBytesAsTheWindowsAuto_data();
    void sameBytesAsTheWindowsAuto();
    void stopsAtTheFirstFailureInListOrder_data();
    void stopsAtTheFirstFailureInListOrder();
    void keepGoingSavesEveryOtherPhoto_data();
    void keepGoingSavesEveryOtherPhoto();
    void savedOutputs_data();
    void savedOutputs();
    void rerunAfterAStoppedRunSavesWhatIsMissing_data();
    void rerunAfterAStoppedRunSavesWhatIsMissing();
    void abortStopsBeforeTheNextSave();
    void errorTextIsTheWindows_data();
    void errorTextIsTheWindows();
    void commandLineWritesWhatAutoWrites();
    void commandLineExitStatus_data();
    void commandLineExitStatus();
    void photoCostFromTheFile_data();
    void photoCostFromTheFile();
    void takesTheCostliestInReachFirst_data();
    void takesTheCostliestInReachFirst();
    void costliestFirstKeepsListOrder();
};

void TestBatchEngine::sameBytesAsTheWindowsAuto_data()
{
    QTest::addColumn<int>("border");  // Borders item index
    QTest::addColumn<bool>("resize");
    QTest::addColumn<int>("sizeTo");
    QTest::addColumn<int>("saveName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("png");

    // The caption's leading space: the window draws it on the first photo
    // only, then SAVE trims the edit.
    QTest::newRow("ragged, fit to max, caption names them (x, x [1] ...)")
        << 2 << true << 2 << 0 << " Holiday" << false << false;
    QTest::newRow("ragged, no resize, source names, compressed") << 2 << false << 0 << 1 << "" << true << false;
    QTest::newRow("ragged, fit to width, new name, PNG") << 2 << true << 0 << 2 << "cap" << false << true;
    QTest::newRow("simple, percent, source names") << 1 << true << 3 << 1 << "Sea" << false << false;
    QTest::newRow("none, fit to height, new name, compressed") << 0 << true << 1 << 2 << "" << true << false;
}

void TestBatchEngine::sameBytesAsTheWindowsAuto()
{
    QFETCH(int, border);
    QFETCH(bool, resize);
    QFETCH(int, sizeTo);
    QFETCH(int, saveName);
    QFETCH(QString, caption);
    QFETCH(bool, compress);
    QFETCH(bool, png);

    Folder source, byHand, byWindow, byOne, byThree;
    MakeFixtures(source);
    // A camera's photo: EXIF orientation, profile, EXIF and XMP to carry over.
    QVERIFY(testsupport::WriteAll(source.dir.filePath(QStringLiteral("g.jpg")), photofixtures::MakePhoto().jpeg));
    Window w(source);
    TForm1& f = *w.form;
    f.ResChk->setChecked(resize);
    f.ImgSize->SetValue(sizeTo == 3 ? 99 : 120);
    f.SizeTo->SetItemIndex(sizeTo);
    f.FramChk->setChecked(true);
    f.BorderSize->SetValue(12);
    f.Borders->SetItemIndex(border);
    f.TextTag->setChecked(true);
    f.TntEdit3->setText(caption);
    f.SaveName->SetItemIndex(saveName);
    f.TntEdit5->setText(QStringLiteral(" new"));
    f.Rating->setCurrentIndex(3);
    f.compress->setChecked(compress);
    f.CompressSize->SetValue(55);
    f.savepng->setChecked(png);
    const TPhotoOptions options = f.PhotoOptions();
    const QStringList paths = w.Paths();
    QCOMPARE(paths.size(), int(std::size(Photos)) + 1);

    w.SetDestination(byHand);
    ResetRandomSeed();
    QCOMPARE(w.RunByHand(), QString());
    const std::uint32_t seedAfterHand = RandomSeed;
    const QHash<QString, QByteArray> expected = Contents(byHand.dir.path());
    QCOMPARE(expected.size(), paths.size());
    // SAVE trimmed the edits; AUTO starts from them as typed.
    f.TntEdit3->setText(caption);
    f.TntEdit5->setText(QStringLiteral(" new"));

    // The window's AUTO with three photos in flight.
    w.SetDestination(byWindow);
    f.BatchJobs = 3;
    ResetRandomSeed();
    QVERIFY(testsupport::RunAuto(f));
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(RandomSeed, seedAfterHand);
    QCOMPARE(f.TntEdit3->text(), TrimControls(caption));
    QCOMPARE(f.TntEdit2->text(), paths.last());
    QCOMPARE(f.TntListBox1->currentRow(), f.TntListBox1->count() - 1);

    // The engine with one worker, and with three, where every photo's
    // starting seed must have been predicted right (a wrong one is made
    // again on the saving thread: the same bytes, but no longer in
    // parallel).
    for (const auto& [jobs, folder] : {std::pair{1, &byOne}, std::pair{3, &byThree}}) {
        TPhotoOptions o = options;
        o.Destination = folder->Path();
        QList<int> order;
        ResetRandomSeed();
        TBatchCallbacks callbacks;
        callbacks.Saved = [&](int index, const QString&) { order << index; };
        const TBatchResult result = RunBatch(paths, o, callbacks, jobs);
        QVERIFY2(!result.Error, qPrintable(ErrorText(result.Error)));
        QCOMPARE(result.Saved, paths.size());
        QCOMPARE(result.Reprocessed, 0);
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        QCOMPARE(RandomSeed, seedAfterHand);
    }

    for (const Folder* folder : {&byWindow, &byOne, &byThree}) {
        const QHash<QString, QByteArray> made = Contents(folder->dir.path());
        QCOMPARE(made.keys().size(), expected.size());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(made.value(it.key()) == it.value(),
                     qPrintable(it.key() + (folder == &byWindow ? " by the window"
                                            : folder == &byOne  ? " by one worker"
                                                                : " by three workers")));
    }
    if (border == 2)
        QVERIFY(seedAfterHand != 0);
}

void TestBatchEngine::stopsAtTheFirstFailureInListOrder_data()
{
    QTest::addColumn<int>("broken");
    QTest::addColumn<int>("jobs");
    QTest::newRow("unreadable, 1 worker") << int(Broken::Unreadable) << 1;
    QTest::newRow("unreadable, 3 workers") << int(Broken::Unreadable) << 3;
    QTest::newRow("damaged, 1 worker") << int(Broken::Damaged) << 1;
    QTest::newRow("damaged, 3 workers") << int(Broken::Damaged) << 3;
    QTest::newRow("too narrow for the fit, 3 workers") << int(Broken::TooNarrow) << 3;
}

void TestBatchEngine::stopsAtTheFirstFailureInListOrder()
{
    QFETCH(int, broken);
    QFETCH(int, jobs);
    Folder source, byWindow, byEngine;
    MakeFixtures(source, static_cast<Broken>(broken));
    Window w(source);
    TForm1& f = *w.form;
    f.ResChk->setChecked(true);
    f.ImgSize->SetValue(120);
    f.FramChk->setChecked(true);
    f.BorderSize->SetValue(10);
    f.Borders->SetItemIndex(2);
    f.SaveName->SetItemIndex(1);
    f.BatchJobs = jobs;
    w.SetDestination(byWindow);
    const TPhotoOptions options = f.PhotoOptions();
    const QStringList paths = w.Paths();
    const int at = int(paths.indexOf(source.Path() + QStringLiteral("broken.jpg")));
    QVERIFY(at >= 0);

    // What the window's own commands say of it: loading an unreadable photo
    // fails, Process refuses one too narrow for the fit; a damaged one is
    // told once decoded.
    QString expected = QStringLiteral("broken.jpg is damaged: part of the picture is missing");
    if (broken != int(Broken::Damaged)) {
        f.TntListBox1->setCurrentRow(at);
        try {
            f.TntListBox1Click();
            f.TntButton1Click();
            QFAIL("the broken photo was processed");
        } catch (const Exception& e) {
            expected = e.Message();
        }
    }

    // The window's AUTO: the photos before it in list order, nothing after.
    QVERIFY(testsupport::RunAuto(f));
    QCOMPARE(w.ui.messages, QStringList{expected});
    QCOMPARE(f.PanelText(4), QStringLiteral("Stopped at broken.jpg: %1 of %2 saved").arg(at).arg(paths.size()));
    QCOMPARE(f.TntListBox1->currentRow(), at);
    QStringList before;
    for (int i = 0; i < at; ++i)
        before << QFileInfo(paths[i]).fileName();
    before.sort();
    QCOMPARE(QDir(byWindow.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);

    // The engine with the broken photo put in the middle, wherever the file
    // system listed it.
    QStringList ordered = paths;
    ordered.move(at, 3);
    TPhotoOptions o = options;
    o.Destination = byEngine.Path();
    QStringList saved;
    TBatchCallbacks callbacks;
    callbacks.Saved = [&](int, const QString& path) { saved << QFileInfo(path).fileName(); };
    const TBatchResult result = RunBatch(ordered, o, callbacks, jobs);
    QCOMPARE(result.FailedIndex, 3);
    QCOMPARE(result.Saved, 3);
    QCOMPARE(ErrorText(result.Error), expected);
    QStringList first3;
    for (int i = 0; i < 3; ++i)
        first3 << QFileInfo(ordered[i]).fileName();
    QCOMPARE(saved, first3);
    first3.sort();
    QCOMPARE(QDir(byEngine.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), first3);
}

void TestBatchEngine::keepGoingSavesEveryOtherPhoto_data()
{
    QTest::addColumn<int>("broken");
    QTest::newRow("unreadable") << int(Broken::Unreadable);
    QTest::newRow("damaged") << int(Broken::Damaged);
    QTest::newRow("too narrow for the fit") << int(Broken::TooNarrow);
}

// "Skip damaged photos and go on": the broken photo is skipped with the
// error it stops a run with, every other one is saved, the same bytes from
// one worker, three, and the window's AUTO, whose panel 4 names it.
void TestBatchEngine::keepGoingSavesEveryOtherPhoto()
{
    QFETCH(int, broken);
    Folder source, stopped, byOne, byThree, byWindow;
    MakeFixtures(source, static_cast<Broken>(broken));
    Window w(source);
    TForm1& f = *w.form;
    f.ResChk->setChecked(true);
    f.ImgSize->SetValue(120);
    f.FramChk->setChecked(true);
    f.BorderSize->SetValue(10);
    f.Borders->SetItemIndex(2);  // ragged: the seeds go on past the skipped photo
    f.SaveName->SetItemIndex(1);
    const TPhotoOptions options = f.PhotoOptions();
    const QStringList paths = w.Paths();
    const int at = int(paths.indexOf(source.Path() + QStringLiteral("broken.jpg")));
    QVERIFY(at > 0 && at + 1 < paths.size());

    TPhotoOptions o = options;
    o.Destination = stopped.Path();
    const QString error = ErrorText(RunBatch(paths, o, {}, 1).Error);
    QVERIFY(!error.isEmpty());

    QStringList others;
    for (const QString& path : paths)
        if (!path.endsWith(QLatin1String("/broken.jpg")))
            others << QFileInfo(path).fileName();
    others.sort();
    const TBatchRules keepGoing{true, false};
    for (const auto& [jobs, folder] : {std::pair{1, &byOne}, std::pair{3, &byThree}}) {
        o.Destination = folder->Path();
        QList<std::pair<int, QString>> told;
        TBatchCallbacks callbacks;
        callbacks.Skipped = [&](int index, const std::exception_ptr& e) { told.append({index, ErrorText(e)}); };
        ResetRandomSeed();
        const TBatchResult result = RunBatch(paths, o, callbacks, jobs, keepGoing);
        QVERIFY2(!result.Error, qPrintable(ErrorText(result.Error)));
        QCOMPARE(result.FailedIndex, -1);
        QCOMPARE(result.Saved, paths.size() - 1);
        QCOMPARE(result.Skipped.size(), std::size_t(1));
        QCOMPARE(result.Skipped[0].Index, at);
        QCOMPARE(ErrorText(result.Skipped[0].Error), error);
        QCOMPARE(told, (QList<std::pair<int, QString>>{{at, error}}));
        QCOMPARE(result.Reprocessed, 0);
        QCOMPARE(QDir(folder->dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), others);
    }
    QCOMPARE(Contents(byThree.dir.path()), Contents(byOne.dir.path()));

    // The window: no error box, the outcome in panel 4.
    w.SetDestination(byWindow);
    f.BatchJobs = 3;
    f.SkipDamagedChk->setChecked(true);
    ResetRandomSeed();
    QVERIFY(testsupport::RunAuto(f));
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(f.PanelText(4),
             QStringLiteral("Done: %1 of %2 saved, 1 skipped: broken.jpg").arg(paths.size() - 1).arg(paths.size()));
    QCOMPARE(Contents(byWindow.dir.path()), Contents(byOne.dir.path()));
}

void TestBatchEngine::savedOutputs_data()
{
    QTest::addColumn<int>("saveName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("existing");  // in the destination; "x/" a folder
    QTest::addColumn<QStringList>("found");     // for a.jpg, b.jpg, c.jpg; "" none

    const QString none;
    QTest::newRow("source names: the one there")
        << 1 << "" << false << QStringList{"b.jpg", "z.jpg"} << QStringList{none, "b.jpg", none};
    QTest::newRow("PNG: by the name it is saved under")
        << 1 << "" << true << QStringList{"a.png", "b.jpg"} << QStringList{"a.png", none, none};
    QTest::newRow("a shared caption: by the place among its photos")
        << 0 << "Sea" << false << QStringList{"Sea.jpg", "Sea [1].jpg"} << QStringList{"Sea.jpg", "Sea [1].jpg", none};
    QTest::newRow("a gap in the numbers: each place on its own")
        << 0 << "Sea" << false << QStringList{"Sea [1].jpg", "Sea [5].jpg"} << QStringList{none, "Sea [1].jpg", none};
    QTest::newRow("only the name before the numbers counts for a photo of its own")
        << 1 << "" << false << QStringList{"a [1].jpg"} << QStringList{none, none, none};
    QTest::newRow("a folder is no photo") << 1 << "" << false << QStringList{"b.jpg/"} << QStringList{none, none, none};
    QTest::newRow("a name SAVE refuses finds nothing")
        << 0 << "" << false << QStringList{".jpg", " [1].jpg"} << QStringList{none, none, none};
    QTest::newRow("overwriting makes nothing to find")
        << 3 << "" << false << QStringList{"a.jpg", "b.jpg"} << QStringList{none, none, none};
}

void TestBatchEngine::savedOutputs()
{
    QFETCH(int, saveName);
    QFETCH(QString, caption);
    QFETCH(bool, png);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, found);
    Folder destination;
    for (const QString& name : existing) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(destination.dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(testsupport::WriteAll(destination.Path() + name, "saved before"));
    }
    TPhotoOptions options;
    options.NameMode = static_cast<SaveNameMode>(saveName);
    options.Caption = caption;
    options.Format = png ? TOutputFormat::Png : TOutputFormat::Jpeg;
    options.Destination = destination.Path();
    // The destination itself as the source folder: overwriting finds the
    // originals there and still counts none as saved.
    const QStringList paths{destination.Path() + "a.jpg", destination.Path() + "b.jpg", destination.Path() + "c.jpg"};
    QStringList expected;
    for (const QString& name : found)
        expected << (name.isEmpty() ? name : destination.Path() + name);
    QCOMPARE(SavedOutputs(paths, options), expected);
}

void TestBatchEngine::rerunAfterAStoppedRunSavesWhatIsMissing_data()
{
    QTest::addColumn<int>("saveName");
    QTest::addColumn<int>("jobs");
    QTest::newRow("source names, 1 worker") << 1 << 1;
    QTest::newRow("source names, 3 workers") << 1 << 3;
    QTest::newRow("one caption for all (x, x [1] ...), 3 workers") << 0 << 3;
}

// A run stopped at a damaged photo; the photo mended, "Skip photos already
// saved" runs again and saves only what is missing: the destination ends
// as one run over the mended folder leaves it, byte for byte, each photo
// once. A further run finds them all.
void TestBatchEngine::rerunAfterAStoppedRunSavesWhatIsMissing()
{
    QFETCH(int, saveName);
    QFETCH(int, jobs);
    Folder source, destination, once;
    MakeFixtures(source, Broken::Damaged);
    Window w(source);
    TForm1& f = *w.form;
    f.ImgSize->SetValue(150);
    f.Borders->SetItemIndex(1);
    f.SaveName->SetItemIndex(saveName);
    f.TntEdit3->setText(QStringLiteral("Holiday"));
    TPhotoOptions options = f.PhotoOptions();
    const QStringList paths = w.Paths();
    const int at = int(paths.indexOf(source.Path() + QStringLiteral("broken.jpg")));
    QVERIFY(at > 0);

    options.Destination = destination.Path();
    const TBatchRules skipExisting{false, true};
    const TBatchResult first = RunBatch(paths, options, {}, jobs, skipExisting);
    QCOMPARE(first.FailedIndex, at);
    QCOMPARE(first.Saved, at);
    QVERIFY(testsupport::WriteAll(source.dir.filePath(QStringLiteral("broken.jpg")), PhotoBytes(Photos[3])));

    QList<int> found;
    TBatchCallbacks callbacks;
    callbacks.AlreadySaved = [&](int index, const QString& path) {
        QVERIFY(QFileInfo::exists(path));
        found << index;
    };
    QList<int> saved;
    callbacks.Saved = [&](int index, const QString&) { saved << index; };
    const TBatchResult second = RunBatch(paths, options, callbacks, jobs, skipExisting);
    QVERIFY2(!second.Error, qPrintable(ErrorText(second.Error)));
    QList<int> before, after;
    for (int i = 0; i < paths.size(); ++i)
        (i < at ? before : after) << i;
    QCOMPARE(found, before);
    QCOMPARE(QList<int>(second.AlreadySaved.begin(), second.AlreadySaved.end()), before);
    QCOMPARE(saved, after);
    QCOMPARE(second.Saved, paths.size() - at);

    options.Destination = once.Path();
    QVERIFY(!RunBatch(paths, options, {}, 1).Error);
    QCOMPARE(Contents(destination.dir.path()), Contents(once.dir.path()));

    // Once more through the window's AUTO: nothing left to save.
    f.SkipExistingChk->setChecked(true);
    f.BatchJobs = jobs;
    w.SetDestination(destination);
    QVERIFY(testsupport::RunAuto(f));
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(f.PanelText(4), QStringLiteral("Done: 0 of %1 saved, %1 already saved").arg(paths.size()));
    QCOMPARE(Contents(destination.dir.path()), Contents(once.dir.path()));
}

void TestBatchEngine::abortStopsBeforeTheNextSave()
{
    Folder source, destination;
    MakeFixtures(source);
    Window w(source);
    w.form->SaveName->SetItemIndex(1);
    w.SetDestination(destination);
    const QStringList paths = w.Paths();
    for (const int abortAfter : {0, 2}) {
        const TPhotoOptions o = w.form->PhotoOptions();
        QDir(destination.dir.path()).removeRecursively();
        QDir().mkpath(destination.dir.path());
        int saved = 0;
        TBatchCallbacks callbacks;
        callbacks.Saved = [&](int, const QString&) { ++saved; };
        callbacks.Aborted = [&] { return saved >= abortAfter; };
        const TBatchResult result = RunBatch(paths, o, callbacks, 3);
        QVERIFY2(!result.Error, qPrintable(ErrorText(result.Error)));
        QVERIFY(result.Aborted);
        QCOMPARE(result.Saved, abortAfter);
        QCOMPARE(QDir(destination.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), abortAfter);
    }
}

void TestBatchEngine::errorTextIsTheWindows_data()
{
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("text");
    using Fail = std::function<void()>;
    QTest::newRow("Exception: its message")
        << Fail([] { throw Exception(QStringLiteral("a.jpg: no")); }) << "a.jpg: no";
    QTest::newRow("EJPEG") << Fail([] { throw EJPEG(QStringLiteral("x.jpg is damaged")); }) << "x.jpg is damaged";
    QTest::newRow("out of memory") << Fail([] { throw std::bad_alloc(); }) << "Out of memory";
    QTest::newRow("another std::exception: its description")
        << Fail([] { throw std::runtime_error("vector too long"); }) << "vector too long";
}

void TestBatchEngine::errorTextIsTheWindows()
{
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, text);
    std::exception_ptr error;
    try {
        fail();
    } catch (...) {
        error = std::current_exception();
    }
    // What a run reports (--batch prints it)...
    QCOMPARE(ErrorText(error), text);
    // ... and what the window's error box shows, with its full stop.
    Folder source;
    Window w(source);
    w.form->Dispatch(fail);
    QCOMPARE(w.ui.errors, QStringList{StandardErrorText(text)});

    QCOMPARE(ErrorText(std::exception_ptr()), QString());
    QCOMPARE(ErrorText(std::make_exception_ptr(42)), QStringLiteral("Unknown error"));
}

namespace {

struct Outcome {
    int exitCode = -1;
    QString err;
};

Outcome RunProgram(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(LUMIVAST_PROGRAM), arguments);
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

void TestBatchEngine::commandLineWritesWhatAutoWrites()
{
    Folder source, byWindow, byCommand;
    MakeFixtures(source);
    Window w(source);
    TForm1& f = *w.form;
    f.ResChk->setChecked(true);
    f.ImgSize->SetValue(150);
    f.SizeTo->SetItemIndex(2);
    f.FramChk->setChecked(true);
    f.BorderSize->SetValue(9);
    f.Borders->SetItemIndex(2);
    f.TextTag->setChecked(true);
    f.SaveName->SetItemIndex(2);
    f.SaveSettingsFile();
    // A window that starts from that settings file, as the command does.
    Window started(source, f.SettingsPath());
    TForm1& g = *started.form;
    g.TntEdit5->setText(QStringLiteral("Trip"));
    g.TntEdit3->setText(QStringLiteral("Caption, drawn"));
    g.Rating->setCurrentIndex(4);
    started.SetDestination(byWindow);
    ResetRandomSeed();  // as a program starts
    QVERIFY(testsupport::RunAuto(g));
    QCOMPARE(started.ui.messages, QStringList());
    const QHash<QString, QByteArray> expected = Contents(byWindow.dir.path());
    QCOMPARE(expected.size(), int(std::size(Photos)));

    const Outcome run = RunProgram(
        {QStringLiteral("--batch"), source.dir.path(), QStringLiteral("--dest"), byCommand.dir.path(),
         QStringLiteral("--settings"), f.SettingsPath(), QStringLiteral("--caption"), QStringLiteral("Caption, drawn"),
         QStringLiteral("--name"), QStringLiteral("Trip"), QStringLiteral("--rating"), QStringLiteral("4")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Done: 6 of 6 saved in ")), qPrintable(run.err));
    // Not a terminal: one line per photo.
    for (int i = 1; i <= 6; ++i)
        QVERIFY2(run.err.contains(QStringLiteral("%1/6: ").arg(i)), qPrintable(run.err));
    const QHash<QString, QByteArray> made = Contents(byCommand.dir.path());
    QCOMPARE(made.size(), expected.size());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(made.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestBatchEngine::commandLineExitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");  // SRC and DEST stand for the folders
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("broken");  // what broken.jpg is (unreadable unless said)

    const QString src = QStringLiteral("SRC"), dest = QStringLiteral("DEST");
    QTest::newRow("a broken photo stops the run")
        << QStringList{"--batch", src, "--dest", dest} << 1 << "Stopped at broken.jpg: " << int(Broken::Unreadable);
    QTest::newRow("a damaged photo stops the run") << QStringList{"--batch", src, "--dest", dest} << 1
                                                   << "\nbroken.jpg is damaged: part of the picture is missing\n"
                                                   << int(Broken::Damaged);
    QTest::newRow("--keep-going: every other photo saved, the broken one named")
        << QStringList{"--batch", src, "--dest", dest, "--keep-going"} << 1
        << "\nDone: 6 of 7 saved, 1 skipped: broken.jpg\n"
        << int(Broken::Unreadable);
    QTest::newRow("--keep-going: a damaged photo told as it is skipped")
        << QStringList{"--batch", src, "--dest", dest, "--keep-going"} << 1
        << "3/7: broken.jpg skipped: broken.jpg is damaged: part of the picture is missing\n"
        << int(Broken::Damaged);
    QTest::newRow("the named photos only, broken one left out")
        << QStringList{"--batch", src, "--dest", dest, "--files", "a.jpg", "SRC/c.JPG"} << 0 << "Done: 2 of 2 saved"
        << int(Broken::Unreadable);
    QTest::newRow("no destination") << QStringList{"--batch", src} << 2 << "--batch needs --dest DIR"
                                    << int(Broken::Unreadable);
    QTest::newRow("rating out of range") << QStringList{"--batch", src, "--dest", dest, "--rating", "6"} << 2
                                         << "--rating: '6'" << int(Broken::Unreadable);
    QTest::newRow("a name not in the folder") << QStringList{"--batch", src, "--dest", dest, "--files", "zz.jpg"} << 2
                                              << "'zz.jpg' is not a photo of" << int(Broken::Unreadable);
    QTest::newRow("a batch option without --batch")
        << QStringList{"--png"} << 2 << "--png goes with --batch" << int(Broken::Unreadable);
    QTest::newRow("settings file missing") << QStringList{"--batch", src, "--dest", dest, "--settings", "SRC/none.00f"}
                                           << 2 << "--settings: " << int(Broken::Unreadable);
}

void TestBatchEngine::commandLineExitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(int, broken);
    Folder source, destination;
    MakeFixtures(source, static_cast<Broken>(broken));
    // Source names, so that the run needs no caption or name.
    QTemporaryDir settingsDir;
    TSettingsRecord record = DefaultSettings();
    record.NameMode = 1;
    const QString settings = settingsDir.filePath(QStringLiteral("s.00f"));
    WriteSettingsFile(settings, EncodeSettings(record));
    if (arguments.first() == QLatin1String("--batch") && !arguments.contains(QStringLiteral("--settings")))
        arguments << QStringLiteral("--settings") << settings;
    for (QString& a : arguments)
        a.replace(QStringLiteral("SRC"), source.dir.path()).replace(QStringLiteral("DEST"), destination.dir.path());

    const Outcome run = RunProgram(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    const QStringList written = QDir(destination.dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (exitCode == 2)
        QCOMPARE(written, QStringList());
    if (arguments.contains(QStringLiteral("--keep-going"))) {
        // Everything but the broken photo.
        QStringList others = ListedJpegNames(source.Path());
        others.removeOne(QStringLiteral("broken.jpg"));
        others.sort();
        QStringList sorted = written;
        sorted.sort();
        QCOMPARE(sorted, others);
    } else if (exitCode == 1) {
        // Everything before the broken photo in list order, nothing after.
        QStringList before = ListedJpegNames(source.Path());
        before = before.mid(0, before.indexOf(QStringLiteral("broken.jpg")));
        before.sort();
        QStringList sorted = written;
        sorted.sort();
        QCOMPARE(sorted, before);
        QVERIFY(run.err.contains(QStringLiteral("Stopped at broken.jpg: %1 of 7 saved").arg(before.size())));
    }
}

QTEST_MAIN(TestBatchEngine)
void TestBatchEngine::photoCostFromTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("progressive");
    jpegfixtures::Options progressive;
    progressive.progressive = true;
    const QByteArray baselineBytes = jpegfixtures::Encode(jpegfixtures::Pattern(200, 150));
    const QByteArray progressiveBytes = jpegfixtures::Encode(jpegfixtures::Pattern(200, 150), progressive);
    // The camera's segments (EXIF with a baseline thumbnail, XMP, ICC...)
    // come before the frame header and must be skipped, not read.
    const std::vector<TMarkerSegment> camera = photofixtures::MakePhoto().segments;
    QTest::newRow("baseline") << baselineBytes << false;
    QTest::newRow("progressive") << progressiveBytes << true;
    QTest::newRow("camera's segments, baseline") << photofixtures::WithSegments(baselineBytes, camera) << false;
    QTest::newRow("camera's segments and thumbnail, progressive")
        << photofixtures::WithSegments(progressiveBytes, camera) << true;
    QTest::newRow("fill bytes before a marker")
        << QByteArray(progressiveBytes.left(2) + QByteArray("\xFF\xFF", 2) + progressiveBytes.mid(2)) << true;
    QTest::newRow("no JPEG") << QByteArray("\x89PNG\r\n\x1A\n and more", 18) << false;
    QTest::newRow("cut off before the frame") << progressiveBytes.left(40) << false;
}

// A photo's cost is its file's size, times the progressive factor for a
// progressive JPEG, told from the frame header (as libjpeg tells it).
void TestBatchEngine::photoCostFromTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, progressive);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(testsupport::WriteAll(path, bytes));
    if (bytes.startsWith("\xFF\xD8") && bytes.size() > 100) {
        TJpegDecodeOptions header;
        header.read = TJpegRead::HeaderOnly;
        const TJpegDecodeResult read = DecodeJpeg(bytes, header);
        QVERIFY(!read.error);
        QCOMPARE(read.header.multiScan, progressive);
    }
    const double size = static_cast<double>(bytes.size());
    QCOMPARE(EstimatedPhotoCost(path), progressive ? size * ProgressiveCostFactor : size);
    QCOMPARE(EstimatedPhotoCost(dir.filePath(QStringLiteral("missing.jpg"))), 0.0);
    // A FIFO named like a photo: nothing to guess, and no wait for a writer.
    const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(EstimatedPhotoCost(fifo), 0.0);
}

void TestBatchEngine::takesTheCostliestInReachFirst_data()
{
    QTest::addColumn<QList<double>>("costs");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("byCost");
    QTest::addColumn<bool>("saving");  // each photo saved as soon as taken, in list order
    QTest::addColumn<QList<int>>("order");

    const QList<double> rising{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    QTest::newRow("list order") << QList<double>{1, 9, 2, 8} << 1 << false << true << QList<int>{0, 1, 2, 3};
    QTest::newRow("list order, nothing saved: 2 x jobs ahead")
        << rising << 2 << false << false << QList<int>{0, 1, 2, 3};
    QTest::newRow("by cost, few photos: all of them in reach")
        << QList<double>{1, 5, 3, 9, 2} << 1 << true << true << QList<int>{3, 1, 2, 4, 0};
    // 3 ahead of the save while more than 6 are left, then all that are left.
    QTest::newRow("by cost, 3 x jobs ahead, then the last 6 x jobs")
        << rising.mid(0, 10) << 1 << true << true << QList<int>{2, 1, 0, 5, 9, 8, 7, 6, 4, 3};
    QTest::newRow("by cost, nothing saved: 3 x jobs ahead")
        << rising << 2 << true << false << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("by cost, equal costs in list order")
        << QList<double>{3, 3, 7, 3} << 1 << true << true << QList<int>{2, 0, 1, 3};
}

// The order workers take photos in, with costs made known only for the
// places Unknown names (a photo out of reach is never guessed): a run that
// saves as it takes goes through every photo; one that saves nothing stops
// where the reach ends.
void TestBatchEngine::takesTheCostliestInReachFirst()
{
    QFETCH(QList<double>, costs);
    QFETCH(int, jobs);
    QFETCH(bool, byCost);
    QFETCH(bool, saving);
    QFETCH(QList<int>, order);

    const int count = int(costs.size());
    TBatchOrder taker(count, jobs, byCost);
    QList<int> taken;
    std::vector<bool> isTaken(static_cast<std::size_t>(count));
    int nextToSave = 0;
    for (;;) {
        for (const int place : taker.Unknown(nextToSave)) {
            QVERIFY(place >= nextToSave && !isTaken[static_cast<std::size_t>(place)]);
            taker.SetCost(place, costs[place]);
        }
        QVERIFY(taker.Unknown(nextToSave).empty());
        const bool canTake = taker.CanTake(nextToSave);
        const int place = taker.Take(nextToSave);
        QCOMPARE(place >= 0, canTake);
        if (place < 0)
            break;
        QVERIFY(!isTaken[static_cast<std::size_t>(place)]);
        isTaken[static_cast<std::size_t>(place)] = true;
        taken << place;
        while (saving && nextToSave < count && isTaken[static_cast<std::size_t>(nextToSave)])
            ++nextToSave;
    }
    QCOMPARE(taken, order);
    QCOMPARE(taker.AllTaken(), saving);
}

// A folder whose list order is the opposite of its cost order (the largest
// photos last), more photos than the workers' reach, names that number
// ("x", "x [1]" ...): two workers taking the costliest first write the files
// one worker writes, under the same names; the run tells and saves in list
// order; the window's AUTO ends with the same outcome; and a stop in the
// middle leaves exactly the first photos' files, whole. Every share of the
// thread budget comes back.
void TestBatchEngine::costliestFirstKeepsListOrder()
{
    Folder source, byOne, byTwo, stopped, windowOne, windowTwo;
    constexpr int count = 16;
    for (int k = 0; k < count; ++k) {
        jpegfixtures::Options options;
        options.progressive = k % 3 == 0;
        const QByteArray bytes = jpegfixtures::Encode(jpegfixtures::Pattern(60 + 40 * k, 40 + 30 * k), options);
        QVERIFY(testsupport::WriteAll(source.dir.filePath(QStringLiteral("p%1.jpg").arg(k, 2, 10, QLatin1Char('0'))),
                                      bytes));
    }
    Window w(source);
    TForm1& f = *w.form;
    f.ResChk->setChecked(true);
    f.ImgSize->SetValue(120);
    f.FramChk->setChecked(true);
    f.BorderSize->SetValue(8);
    f.Borders->SetItemIndex(1);  // no ragged edge: no seed chain, so by cost
    f.TextTag->setChecked(true);
    f.TntEdit3->setText(QStringLiteral(" Holiday"));
    f.SaveName->SetItemIndex(0);  // the caption names them
    const TPhotoOptions options = f.PhotoOptions();
    const QStringList paths = w.Paths();
    QCOMPARE(paths.size(), count);
    // The cost order is not the list order: the costliest comes last.
    std::vector<double> costs;
    for (const QString& path : paths)
        costs.push_back(EstimatedPhotoCost(path));
    QCOMPARE(std::max_element(costs.begin(), costs.end()) - costs.begin(), count - 1);

    QList<int> all;
    for (int i = 0; i < count; ++i)
        all << i;
    QHash<QString, QByteArray> expected;
    for (const auto& [jobs, folder] : {std::pair{1, &byOne}, std::pair{2, &byTwo}}) {
        TPhotoOptions o = options;
        o.Destination = folder->Path();
        QList<int> next, saving, saved;
        QStringList names;
        TBatchCallbacks callbacks;
        callbacks.Next = [&](int index) { next << index; };
        callbacks.Saving = [&](int index, TBatchPhoto&) { saving << index; };
        callbacks.Saved = [&](int index, const QString& path) {
            saved << index;
            names << QFileInfo(path).fileName();
        };
        const TBatchResult result = RunBatch(paths, o, callbacks, jobs);
        QVERIFY2(!result.Error, qPrintable(ErrorText(result.Error)));
        QCOMPARE(result.Saved, count);
        QCOMPARE(result.Reprocessed, 0);
        QCOMPARE(next, all);
        QCOMPARE(saving, all);
        QCOMPARE(saved, all);
        QCOMPARE(names.first(), QStringLiteral("Holiday.jpg"));
        QCOMPARE(names.last(), QStringLiteral("Holiday [15].jpg"));
        QCOMPARE(FreeBusyShares(), BusyShareCount());
        if (jobs == 1)
            expected = Contents(folder->dir.path());
        else
            QVERIFY(Contents(folder->dir.path()) == expected);
    }
    QCOMPARE(expected.size(), count);

    // Stopped after 5 saves: the first 5 in list order, as one worker made
    // them, and nothing else (no file half written).
    {
        TPhotoOptions o = options;
        o.Destination = stopped.Path();
        int saved = 0;
        TBatchCallbacks callbacks;
        callbacks.Saved = [&](int, const QString&) { ++saved; };
        callbacks.Aborted = [&] { return saved >= 5; };
        const TBatchResult result = RunBatch(paths, o, callbacks, 2);
        QVERIFY(result.Aborted);
        QCOMPARE(result.Saved, 5);
        QCOMPARE(FreeBusyShares(), BusyShareCount());
        const QHash<QString, QByteArray> made = Contents(stopped.dir.path());
        QCOMPARE(made.size(), 5);
        for (const QString& name :
             {QStringLiteral("Holiday.jpg"), QStringLiteral("Holiday [1].jpg"), QStringLiteral("Holiday [2].jpg"),
              QStringLiteral("Holiday [3].jpg"), QStringLiteral("Holiday [4].jpg")})
            QVERIFY2(made.value(name) == expected.value(name), qPrintable(name));
    }

    // The window's AUTO, with one worker and with two.
    for (const auto& [jobs, folder] : {std::pair{1, &windowOne}, std::pair{2, &windowTwo}}) {
        f.TntEdit3->setText(QStringLiteral(" Holiday"));
        w.SetDestination(*folder);
        f.BatchJobs = jobs;
        QVERIFY(testsupport::RunAuto(f));
        QCOMPARE(w.ui.messages, QStringList());
        QVERIFY2(f.PanelText(4).startsWith(QStringLiteral("Done: 16 of 16 saved in ")), qPrintable(f.PanelText(4)));
        QCOMPARE(f.TntEdit2->text(), paths.last());
        QVERIFY(Contents(folder->dir.path()) == expected);
    }
}

#include "test_batchengine.moc"
