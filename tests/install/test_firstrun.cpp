// The installed program's first `lumivast --batch`, as a new user runs it:
// `cmake --install` into a temporary DESTDIR, the program found on PATH, no
// display, and a home and configuration folder that are empty, so there is
// no settings file anywhere. The commands are the README's own, taken from
// README.md as written, over a folder of photos in that home.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "installsupport.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using installsupport::Run;
using installsupport::TRun;

// The README's indented code block that holds needle, as the shell gets it.
QString ReadmeBlock(const QString& needle)
{
    const QStringList lines =
        QString::fromUtf8(testsupport::ReadAll(testsupport::SourceDir() + QStringLiteral("/README.md")))
            .split(QLatin1Char('\n'));
    QStringList block;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("    "))) {
            block << line.mid(4);
            continue;
        }
        if (block.join(QLatin1Char('\n')).contains(needle))
            return block.join(QLatin1Char('\n')) + QLatin1Char('\n');
        block.clear();
    }
    return QString();
}

// The first command of the README's prose that begins with start, without
// its backticks.
QString ReadmeCommand(const QString& start)
{
    const QString readme =
        QString::fromUtf8(testsupport::ReadAll(testsupport::SourceDir() + QStringLiteral("/README.md")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("`(%1[^`]*)`").arg(QRegularExpression::escape(start))).match(readme);
    return m.hasMatch() ? m.captured(1) + QLatin1Char('\n') : QString();
}

}  // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
    QTemporaryDir destdir;
    QString Bin() const { return destdir.path() + QStringLiteral("/usr/bin"); }

private slots:
    void initTestCase();
    void readmeCommandsOnAFreshHome_data();
    void readmeCommandsOnAFreshHome();
};

void TestFirstRun::initTestCase()
{
    QVERIFY(destdir.isValid());
    const TRun r = installsupport::InstallInto(destdir.path());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Nothing beside the installed program makes it keep its settings
    // there (a portable copy's file, a build tree): it looks in the home.
    QVERIFY(QFileInfo(Bin() + QStringLiteral("/lumivast")).isExecutable());
    QVERIFY(!QFileInfo::exists(Bin() + QStringLiteral("/lumivast.00f")));
    QVERIFY(!QFileInfo::exists(Bin() + QStringLiteral("/CMakeFiles")));
}

void TestFirstRun::readmeCommandsOnAFreshHome_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("needs");  // a program it runs besides lumivast
    const QString first = ReadmeCommand(QStringLiteral("lumivast --batch ~/Pictures/Holiday --dest ~/Out"));
    QVERIFY(!first.isEmpty());
    QTest::newRow("the first --batch") << QStringLiteral("mkdir -p ~/Out\n") + first << QString();
    const QString parallel = ReadmeBlock(QStringLiteral("parallel "));
    QVERIFY(!parallel.isEmpty());
    QTest::newRow("spread over processes with GNU parallel") << parallel << "parallel";
}

// No settings, no caption: every photo is saved under its own name with the
// window's default options (a fit to 1000 px), and no settings file appears.
void TestFirstRun::readmeCommandsOnAFreshHome()
{
    QFETCH(QString, script);
    QFETCH(QString, needs);
    if (!needs.isEmpty() && QStandardPaths::findExecutable(needs).isEmpty())
        QSKIP(qPrintable(needs + QStringLiteral(" is not installed (scripts/setup.sh installs it)")));
    QTemporaryDir home, config;
    const QString holiday = home.filePath(QStringLiteral("Pictures/Holiday"));
    QVERIFY(QDir().mkpath(holiday));
    // More than one process's share of 50, every spelling of the extension,
    // a name with a space, and files the listing leaves out.
    QStringList photos;
    for (int i = 1; i <= 57; ++i)
        photos << QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    photos << QStringLiteral("DSC_0001.JPG") << QStringLiteral("scan.jpeg") << QStringLiteral("Beach day.jpg");
    for (int i = 0; i < photos.size(); ++i) {
        QImage photo(64 + i, 48, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(i * 6 % 360, 200, 200));
        QVERIFY(photo.save(holiday + QLatin1Char('/') + photos[i], "JPEG", 90));
    }
    QVERIFY(testsupport::WriteAll(holiday + QStringLiteral("/notes.txt"), "not a photo"));
    QVERIFY(testsupport::WriteAll(holiday + QStringLiteral("/edit.psd"), "not a photo"));
    const QStringList before = testsupport::Entries(holiday);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("PATH"), Bin() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const TRun r = Run(QStringLiteral("bash"), {"-e", "-o", "pipefail", "-c", script}, env, home.path());
    QVERIFY2(r.exitCode == 0, (script.toUtf8() + r.err).constData());

    const QString out = home.filePath(QStringLiteral("Out"));
    QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    photos.sort();
    QCOMPARE(written, photos);
    for (const QString& name : written) {
        const QSize size = QImageReader(out + QLatin1Char('/') + name).size();
        QVERIFY2(size.width() == 1000, qPrintable(name));
    }
    QCOMPARE(testsupport::Entries(holiday), before);
    QCOMPARE(testsupport::Entries(config.path()), QStringList());
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config/lumivast"))));
}

QTEST_MAIN(TestFirstRun)
#include "test_firstrun.moc"
