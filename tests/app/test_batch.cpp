// AUTO and ABORT over a real folder of small photos: which files a run
// loads, processes, captions and saves, in which order and under which
// names; how errors, ABORT and a list changed under the run end it; and
// what the window looks like during and after a run.
#include "app/Unit1.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "scriptedui.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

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

struct BatchWindow {
    QTemporaryDir settings;
    QTemporaryDir source;
    QTemporaryDir destination;
    TScriptedUi ui;
    std::unique_ptr<TForm1> form;
    QHash<QString, QByteArray> original;  // listed name -> file bytes
    QHash<QString, QSize> sizes;          // listed name -> photo size

    explicit BatchWindow(int photos = 5)
    {
        form = std::make_unique<TForm1>(ui, settings.filePath(QStringLiteral("lumivast.00f")));
        for (int i = 0; i < photos; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            original[name] = jpegfixtures::Encode(jpegfixtures::Pattern(PhotoSize(i).width(), PhotoSize(i).height()));
            sizes[name] = PhotoSize(i);
            testsupport::WriteAll(source.filePath(name), original[name]);
        }
        ui.folders.push_back(source.path());
        form->Button1->click();
        ui.folders.push_back(destination.path());
        form->Button2->click();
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
    QStringList Written() const
    {
        return QDir(destination.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Runs a call at the run's first turn of the event loop.
    template <typename F>
    void AtFirstPump(F&& call)
    {
        QMetaObject::invokeMethod(form.get(), std::forward<F>(call), Qt::QueuedConnection);
    }
    void Run() { form->TntButton7->click(); }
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
    void overwriteReplacesTheCheckedFiles();
    void errorsEndTheRun_data();
    void errorsEndTheRun();
    void abortStopsBeforeTheNextFile();
    void listShrinkingUnderTheRun();
    void previewDuringAndAfter_data();
    void previewDuringAndAfter();
    void runningStateDuringAndAfter_data();
    void runningStateDuringAndAfter();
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
    // ABORT while no run is going is forgotten by the next AUTO.
    w.form->TntButton8->click();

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

void TestBatch::overwriteReplacesTheCheckedFiles()
{
    BatchWindow w;
    w.form->Button2->click();  // no destination needed
    w.form->SaveName->SetItemIndex(Overwrite);
    w.form->savepng->setChecked(true);  // ignored under Overwrite
    w.Check({1, 3});
    w.Run();
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(QDir(w.source.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    for (int row = 0; row < 5; ++row) {
        const TBitmap now = Decode(w.PathOf(row));
        const QSize expected = (row == 1 || row == 3) ? w.LayoutAt(row) : w.sizes[w.Item(row)];
        QCOMPARE(QSize(now.Width(), now.Height()), expected);
        if (row != 1 && row != 3)
            QCOMPARE(testsupport::ReadAll(w.PathOf(row)), w.original[w.Item(row)]);
    }
    QVERIFY(w.form->Aborted);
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
        expected = QStringLiteral("Not a valid file name.  Must not be blank\rand cannot contain chars <>/\\\"|:*?");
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
    // The user clicks ABORT while the third file is being worked on; the
    // click waits in the event queue like any other.
    bool clicked = false;
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        if (!clicked && w.form->TntEdit2->text() == w.PathOf(2)) {
            clicked = true;
            QMetaObject::invokeMethod(w.form->TntButton8, "click", Qt::QueuedConnection);
        }
    };

    w.Run();
    QVERIFY(clicked);
    QCOMPARE(w.ui.messages, QStringList());
    QCOMPARE(w.Written(), (QStringList{"x [1].jpg", "x [2].jpg", "x.jpg"}));
    const TBitmap third = Decode(w.destination.filePath("x [2].jpg"));
    QCOMPARE(QSize(third.Width(), third.Height()), w.LayoutAt(2));
    QCOMPARE(w.form->TntEdit2->text(), w.PathOf(2));
    QVERIFY(w.form->Aborted);
}

void TestBatch::listShrinkingUnderTheRun()
{
    BatchWindow w;
    QTemporaryDir fewer;
    for (const char* name : {"a.jpg", "b.jpg"})
        testsupport::WriteAll(fewer.filePath(name), jpegfixtures::Encode(jpegfixtures::Pattern(30, 20)));
    w.form->TntEdit3->setText(QStringLiteral("cap"));
    w.Check({4});
    // A new source folder chosen at the run's first pause.
    w.AtFirstPump([&] {
        w.ui.folders.push_back(fewer.path());
        w.form->Button1->click();
    });

    w.Run();
    QCOMPARE(w.form->TntListBox1->count(), 2);
    QCOMPARE(w.ui.messages, QStringList{"List index out of bounds (2)"});
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.Written(), QStringList());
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
    auto notify = w.form->Picture().OnChange;
    w.form->Picture().OnChange = [&, notify] {
        notify();
        hiddenDuring << w.form->TntImage1->isHidden();
        panel4During << w.form->PanelText(4);
    };

    w.Run();
    QVERIFY(!hiddenDuring.isEmpty());
    QCOMPARE(hiddenDuring, QList<bool>(hiddenDuring.size(), !showit));
    QCOMPARE(panel4During, QStringList(panel4During.size(), QString()));  // panel 4 is never written
    QVERIFY(w.form->TntImage1->isVisible());
    QCOMPARE(w.ui.messages.size(), fails ? 1 : 0);
    QCOMPARE(w.Written().size(), fails ? 0 : 2);
    QVERIFY(w.form->Aborted);
}

void TestBatch::runningStateDuringAndAfter_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("run completes") << false;
    QTest::newRow("run fails") << true;
}

// The running state the enabled states can follow: set for the whole run
// and cleared however it ends. AUTO and ABORT keep following the checked
// files meanwhile.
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

    w.Run();
    QCOMPARE(during, (QList<bool>{true, true, true}));
    QVERIFY(!w.form->BatchRunning());
    QCOMPARE(w.ui.messages.size(), fails ? 1 : 0);
    QVERIFY(w.form->TntButton7->isEnabled() && w.form->TntButton8->isEnabled());
}

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
