// The installed program as a packager or a user meets it: `cmake --install`
// into a temporary DESTDIR, the tree it makes, the desktop validators, and
// the installed executable answering --help and --version without a display.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "installsupport.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Id = QStringLiteral("io.github.lumivast.Lumivast");

using installsupport::Run;
using installsupport::TRun;

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir destdir;
    QString Usr(const QString& relative) const { return destdir.path() + QStringLiteral("/usr/") + relative; }
    // A gzipped file's contents (empty when it is no gzip file).
    static QByteArray Gunzipped(const QString& path)
    {
        const TRun r = Run(QStringLiteral("gzip"), {"-dc", path});
        return r.exitCode == 0 ? r.out : QByteArray();
    }
    QByteArray ManPage() const { return Gunzipped(Usr("share/man/man1/lumivast.1.gz")); }

private slots:
    void initTestCase();
    void tree();
    void icons();
    void desktopEntry();
    void desktopFileValidates();
    void metainfoValidates();
    void versionEverywhere();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void manPageRenders();
    void manPageListsEveryExitStatus();
};

void TestInstall::initTestCase()
{
    QVERIFY(destdir.isValid());
    const TRun r = installsupport::InstallInto(destdir.path());
    QVERIFY2(r.exitCode == 0, r.err.constData());
}

// Exactly these files, nothing more: no test, benchmark or library slips in.
void TestInstall::tree()
{
    QStringList files;
    QDirIterator it(destdir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(destdir.path().size() + 1);
    files.sort();
    QStringList expected{
        "usr/bin/lumivast",
        "usr/share/applications/" + Id + ".desktop",
        "usr/share/doc/lumivast/LICENSE",
        "usr/share/doc/lumivast/README.md",
        "usr/share/doc/lumivast/changelog.Debian.gz",
        "usr/share/doc/lumivast/copyright",
        "usr/share/icons/hicolor/scalable/apps/" + Id + ".svg",
        "usr/share/man/man1/lumivast.1.gz",
        "usr/share/metainfo/" + Id + ".metainfo.xml",
    };
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(Id);
    expected.sort();
    QCOMPARE(files, expected);
    QVERIFY(QFileInfo(Usr("bin/lumivast")).isExecutable());
    QCOMPARE(testsupport::ReadAll(Usr("share/doc/lumivast/LICENSE")),
             testsupport::ReadAll(testsupport::SourceDir() + "/LICENSE"));
    QVERIFY(testsupport::ReadAll(Usr("share/doc/lumivast/LICENSE"))
                .contains("GNU GENERAL PUBLIC LICENSE\n                       Version 3"));
}

// Each PNG is the size its folder names, with a transparent corner (an icon,
// not a square picture); the SVG is an SVG of the same artwork.
void TestInstall::icons()
{
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(Usr(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(Id)));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255);
    }
    const QByteArray svg = testsupport::ReadAll(Usr("share/icons/hicolor/scalable/apps/" + Id + ".svg"));
    QVERIFY(svg.contains("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\""));
}

// The entry claims the photos lumivast reads and nothing else: a folder type
// would make it the desktop's folder opener where no file manager is.
void TestInstall::desktopEntry()
{
    const QString entry = QString::fromUtf8(testsupport::ReadAll(Usr("share/applications/" + Id + ".desktop")));
    for (const QString& line : QStringList{"Exec=lumivast %f", "Icon=" + Id, "GenericName=Photo batch processor",
                                           "Categories=Graphics;Photography;", "MimeType=image/jpeg;"})
        QVERIFY2(entry.contains(QLatin1Char('\n') + line + QLatin1Char('\n')), qPrintable(line));
    QCOMPARE(entry.count(QStringLiteral("MimeType=")), 1);
}

void TestInstall::desktopFileValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    const TRun r = Run(validator, {Usr("share/applications/" + Id + ".desktop")});
    QVERIFY2(r.exitCode == 0 && r.out.isEmpty(), (r.out + r.err).constData());
}

// The metainfo alone, and the installed tree as a software centre reads it
// (metainfo, its desktop entry and icon together).
void TestInstall::metainfoValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        QSKIP("appstreamcli is not installed (appstream)");
    TRun r = Run(validator, {"validate", "--no-net", "--no-color", Usr("share/metainfo/" + Id + ".metainfo.xml")});
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    r = Run(validator, {"validate-tree", "--no-net", "--no-color", destdir.path()});
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
}

// --version, the newest release in the metainfo and the manual page name the
// same version, the project's.
void TestInstall::versionEverywhere()
{
    const TRun r = Run(Usr("bin/lumivast"), {"--version"});
    QCOMPARE(r.out, QByteArray("lumivast " LUMIVAST_VERSION "\n"));
    const QString metainfo = QString::fromUtf8(testsupport::ReadAll(Usr("share/metainfo/" + Id + ".metainfo.xml")));
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(metainfo);
    QVERIFY(release.hasMatch());
    QCOMPARE(release.captured(1), QStringLiteral(LUMIVAST_VERSION));
    QVERIFY(ManPage().contains("\"lumivast " LUMIVAST_VERSION "\""));
    // The package's changelog names the package's version.
    QVERIFY(Gunzipped(Usr("share/doc/lumivast/changelog.Debian.gz")).startsWith("lumivast (" LUMIVAST_VERSION "-"));
}

void TestInstall::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");  // the start of stdout
    QTest::addColumn<QByteArray>("err");  // the start of stderr
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QByteArray("Usage: lumivast [OPTION]... [FOLDER | PHOTO]\n") << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("lumivast ") << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                    << QByteArray("lumivast: Unknown option 'frobnicate'.\nUsage: lumivast");
    QTest::newRow("missing folder") << QStringList{"/nonexistent/Holiday"} << 2 << QByteArray()
                                    << QByteArray("lumivast: cannot open '/nonexistent/Holiday'");
}

void TestInstall::answersWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const TRun r = Run(Usr("bin/lumivast"), args, env);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.startsWith(out) && (!out.isEmpty() || r.out.isEmpty()), r.out.constData());
    QVERIFY2(r.err.startsWith(err) && (!err.isEmpty() || r.err.isEmpty()), r.err.constData());
}

void TestInstall::manPageRenders()
{
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        QSKIP("groff is not installed");
    const QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("lumivast.1"));
    QVERIFY(testsupport::WriteAll(page, ManPage()));
    const TRun r = Run(groff, {"-man", "-Tutf8", "-ww", "-z", page});
    QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), r.err.constData());
}

// The statuses --help names (a number before "when" or "for" after "Exit
// status:") are exactly those the manual page's EXIT STATUS lists.
void TestInstall::manPageListsEveryExitStatus()
{
    const TRun r = Run(Usr("bin/lumivast"), {"--help"});
    QCOMPARE(r.exitCode, 0);
    const QString help = QString::fromUtf8(r.out).simplified();
    const qsizetype from = help.indexOf(QStringLiteral("Exit status:"));
    QVERIFY(from >= 0);
    const QString statusText = help.mid(from, help.indexOf(QLatin1Char('.'), from) - from);
    QStringList inHelp;
    for (const auto& m : QRegularExpression(QStringLiteral("\\b(\\d+) (?:when|for)\\b")).globalMatch(statusText))
        inHelp << m.captured(1);
    QCOMPARE(inHelp, (QStringList{"0", "1", "2"}));

    const QString man = QString::fromUtf8(ManPage());
    const qsizetype section = man.indexOf(QStringLiteral("\n.SH EXIT STATUS\n"));
    QVERIFY(section >= 0);
    const QString exitStatus = man.mid(section + 1, man.indexOf(QStringLiteral("\n.SH "), section + 1) - section);
    QStringList inMan;
    for (const auto& m : QRegularExpression(QStringLiteral("\\n\\.TP\\n\\.B (\\d+)\\n")).globalMatch(exitStatus))
        inMan << m.captured(1);
    QCOMPARE(inMan, inHelp);
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
