// SPDX-License-Identifier: GPL-3.0-or-later
// The window-free core on its own. This suite links lumivast_core and no
// widget library (tests/CMakeLists.txt), so it stops linking as soon as
// anything the command-line batch needs reaches into the window, and stops
// compiling when QtWidgets comes onto its link line through the core. It
// runs `lumivast --batch`'s job (RunBatchCommand) over a folder of photos it
// makes, checks what was written, and checks that QtWidgets was not loaded
// into the process some other way.
#include "app/batchcommand.h"
#include "app/naming.h"
#include "app/settings.h"
#include "imaging/bitmapstuff.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

// Qt6::Widgets defines this for everything that links it, directly or
// through another library.
#ifdef QT_WIDGETS_LIB
#error "The core links QtCore and QtGui only: QtWidgets is on this test's link line"
#endif

using namespace lumivast;

namespace {

// What was written to err.
QString Written(std::FILE* err)
{
    std::fflush(err);
    std::rewind(err);
    QByteArray text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, err))
        text.append(buffer, static_cast<qsizetype>(n));
    return QString::fromLocal8Bit(text);
}

}  // namespace

class TestHeadlessBatch : public QObject {
    Q_OBJECT

private slots:
    void batchWritesEveryPhoto_data();
    void batchWritesEveryPhoto();
    void noWidgetLibraryLoaded();
};

void TestHeadlessBatch::batchWritesEveryPhoto_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("png");
    QTest::newRow("one photo at a time, JPEG") << 1 << false;
    QTest::newRow("two at a time, PNG") << 2 << true;
}

// Three photos (and a file the list does not show) in, three photos out,
// under their source names, fitted to the settings' size.
void TestHeadlessBatch::batchWritesEveryPhoto()
{
    QFETCH(int, jobs);
    QFETCH(bool, png);
    QTemporaryDir source, destination, settings;
    const QStringList names = {QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c.jpeg")};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(testsupport::WriteAll(source.filePath(names[i]),
                                      jpegfixtures::Encode(jpegfixtures::Pattern(320 + 40 * i, 240))));
    QVERIFY(testsupport::WriteAll(source.filePath(QStringLiteral("notes.txt")), "not a photo"));

    TSettingsRecord record = DefaultSettings();
    record.Resize = true;
    record.Size = 200;
    record.Fit = static_cast<std::int32_t>(FitMode::Width);
    record.Frame = false;
    record.TextStrip = false;
    record.NameMode = static_cast<std::int32_t>(SaveNameMode::UseSourceName);
    const TSettingsBytes bytes = EncodeSettings(record);
    const QString settingsFile = settings.filePath(QStringLiteral("lumivast.00f"));
    QVERIFY(testsupport::WriteAll(
        settingsFile, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))));

    TCommandLine::TBatch batch;
    batch.Source = source.path() + QLatin1Char('/');
    batch.Destination = destination.path() + QLatin1Char('/');
    batch.Settings = settingsFile;
    batch.Png = png;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    QVERIFY(err);
    QCOMPARE(RunBatchCommand(batch, err.get(), false, jobs), int(BatchAllSaved));
    QVERIFY2(Written(err.get()).contains(QStringLiteral("Done: 3 of 3 saved")), qPrintable(Written(err.get())));

    QStringList expected;
    for (const QString& name : names)
        expected << (png ? QFileInfo(name).completeBaseName() + QStringLiteral(".png") : name);
    expected.sort();
    QCOMPARE(testsupport::Entries(destination.path()), expected);
    for (const QString& name : expected) {
        const QByteArray written = testsupport::ReadAll(destination.filePath(name));
        if (png) {
            QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
            continue;
        }
        TJPEGImage photo;
        photo.LoadFromBytes(written);
        QCOMPARE(photo.Width(), 200);
        QCOMPARE(photo.Height(), 240 * 200 / (320 + 40 * names.indexOf(name)));
    }
}

// The batch above ran in this process: the widget library must not be
// mapped into it (the core's own libraries are, which shows the map is read).
void TestHeadlessBatch::noWidgetLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Gui"));
    QVERIFY(!mapped.contains("libQt6Widgets"));
}

QTEST_MAIN(TestHeadlessBatch)
#include "test_headless_batch.moc"
