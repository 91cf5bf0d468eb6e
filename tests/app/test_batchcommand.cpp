// `lumivast --batch` as a user meets it: the real program, copied out of the
// build tree so that it keeps its settings where an installed one does (in
// XDG_CONFIG_HOME, not beside itself), run with a home, settings and Trash
// of each test's own. It replaces an original only when its command line
// says --overwrite-originals, whatever the settings say; with no caption to
// name by it keeps the source names; a source without a photo is an error
// that names what it skipped; a run after a stopped one skips what it
// cannot make and what it saved before, asked on the command line or by the
// options kept beside the settings.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchengine.h"
#include "app/extrasettings.h"
#include "app/folderlist.h"
#include "app/presets.h"
#include "app/settings.h"
#include "hostilejpegs.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "platform/pictureencode.h"
#include "platform/pictureformat.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lumivast;

Q_DECLARE_METATYPE(TSettingsRecord)

namespace {

// The source photos: landscape, so the default fit (1000 px on the longer
// side) makes every one 1000 px wide.
const QStringList PhotoNames{"p0.jpg", "p1.JPG", "p2.jpeg"};
QByteArray PhotoBytes(int i)
{
    return jpegfixtures::Encode(jpegfixtures::Pattern(90 + 30 * i, 60));
}

int WidthOf(const QString& path)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    return jpeg.Width();
}

QStringList Files(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// A user of the program: a home with the settings folder and the Trash in
// it, and nothing else until a test puts it there.
struct TUser {
    QTemporaryDir home;
    QString Config() const { return home.filePath(QStringLiteral("config")); }
    QString Data() const { return home.filePath(QStringLiteral("data")); }
    QString Trash() const { return Data() + QStringLiteral("/Trash/"); }
    QString SettingsFile() const { return Config() + QStringLiteral("/lumivast/lumivast.00f"); }
    // The settings the window leaves when it closes with this naming.
    void Store(int saveName) const
    {
        TSettingsRecord record = DefaultSettings();
        record.NameMode = saveName;
        QVERIFY(QDir().mkpath(Config() + QStringLiteral("/lumivast")));
        WriteSettingsFile(SettingsFile(), EncodeSettings(record));
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        return env;
    }
};

struct TOutcome {
    int exitCode = -1;
    QString err;
    QString out;
};

// The records of an RFC 4180 file, each a list of fields.
QList<QStringList> ReadCsv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            records << (fields << field);
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// The paths a run says it saved at (stderr, one line per photo when not a
// terminal: "i/n: NAME -> PATH"), or a dry run would (stdout: "NAME ->
// PATH"), in list order.
QStringList SavedAt(const QString& lines)
{
    static const QRegularExpression line(QStringLiteral("^(?:\\d+/\\d+: )?[^ ]+ -> (.*?)(?: \\(the original in the "
                                                        "Trash\\))?$"));
    QStringList paths;
    for (const QString& l : lines.split(QLatin1Char('\n')))
        if (const QRegularExpressionMatch m = line.match(l); m.hasMatch())
            paths << m.captured(1);
    return paths;
}

// The photos of a shoot, and a destination beside them, in one folder that
// is also the working folder, so that SOURCE can be given as typed.
struct TShoot {
    QTemporaryDir top;
    QString Source() const { return top.filePath(QStringLiteral("Shoot")); }
    QString Destination() const { return top.filePath(QStringLiteral("Out")); }
    TShoot()
    {
        QDir(top.path()).mkdir(QStringLiteral("Shoot"));
        QDir(top.path()).mkdir(QStringLiteral("Out"));
    }
    void AddPhotos() const
    {
        for (int i = 0; i < PhotoNames.size(); ++i)
            QVERIFY(testsupport::WriteAll(Source() + QLatin1Char('/') + PhotoNames[i], PhotoBytes(i)));
    }
    // SRC, DEST and SETTINGS in arguments stand for the source, the
    // destination and a settings file of that name in the top folder.
    static QStringList Expand(QStringList arguments)
    {
        for (QString& a : arguments)
            if (a == QLatin1String("SRC"))
                a = QStringLiteral("Shoot");
            else if (a == QLatin1String("DEST"))
                a = QStringLiteral("Out");
        return arguments;
    }
};

}  // namespace

class TestBatchCommand : public QObject {
    Q_OBJECT
    QTemporaryDir installed;
    QString program;

    TOutcome Run(const TUser& user, const TShoot& shoot, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(user.Environment());
        p.setWorkingDirectory(shoot.top.path());
        p.start(program, TShoot::Expand(arguments));
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()),
                QString::fromLocal8Bit(p.readAllStandardOutput())};
    }

private slots:
    void initTestCase();
    void originalsReplacedOnlyWhenAsked_data();
    void originalsReplacedOnlyWhenAsked();
    void namesWithoutACaption_data();
    void namesWithoutACaption();
    void exportOptionsReachTheRun_data();
    void exportOptionsReachTheRun();
    void noPhotosIsAnError_data();
    void noPhotosIsAnError();
    void flagsMatchSettings_data();
    void flagsMatchSettings();
    void badValueWritesNothing();
    void presetMatchesSettings_data();
    void presetMatchesSettings();
    void presetRefused_data();
    void presetRefused();
    void dryRunNamesAsTheRunWill_data();
    void dryRunNamesAsTheRunWill();
    void reportTellsEachPhoto_data();
    void reportTellsEachPhoto();
    void recursiveKeepsTheTree();
    void recursiveGoesOnPastACutPhoto();
    void recursiveLeavesNoEmptyFolder();
    void outOfProportionRefused_data();
    void outOfProportionRefused();
    void unreadableSettingsAreNamed_data();
    void unreadableSettingsAreNamed();
    void rerunAfterAStoppedRun_data();
    void rerunAfterAStoppedRun();
    void savesInTheWebFormats_data();
    void savesInTheWebFormats();
};

// The program in a folder of its own, as an installed one: no build tree and
// no settings file beside it, so it reads the user's settings.
void TestBatchCommand::initTestCase()
{
    QVERIFY(installed.isValid());
    program = installed.filePath(QStringLiteral("lumivast"));
    QVERIFY(QFile::copy(QStringLiteral(LUMIVAST_PROGRAM), program));
    const TUser user;
    QCOMPARE(SettingsLocationFor(program, user.Config(), user.home.path()).RecordPath, user.SettingsFile());
}

void TestBatchCommand::originalsReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<int>("stored");  // the SaveName the user's settings hold, -1: no settings file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");  // a part of stderr
    QTest::addColumn<QString>("outcome");

    const int none = -1, sourceName = 1, overwrite = 3;
    const QStringList toDest{"--batch", "SRC", "--dest", "DEST"};
    const QStringList replace{"--batch", "SRC", "--overwrite-originals"};
    const QString refused = QStringLiteral("cannot go with --overwrite-originals");
    QTest::newRow("stored overwrite, --dest: refused")
        << overwrite << toDest << 2
        << "say \"Overwrite original file\", which --batch does only with --overwrite-originals; nothing was written"
        << "nothing";
    QTest::newRow("stored overwrite through --settings: refused")
        << none << toDest + QStringList{"--settings", "SETTINGS"} << 2 << "--overwrite-originals"
        << "nothing";
    QTest::newRow("stored overwrite, no --dest")
        << overwrite << QStringList{"--batch", "SRC"} << 2 << "--batch needs --dest DIR (or --overwrite-originals)"
        << "nothing";
    QTest::newRow("stored source names, --dest: into DEST") << sourceName << toDest << 0 << "Done: 3 of 3 saved"
                                                            << "dest";
    QTest::newRow("stored overwrite, flag: replaced") << overwrite << replace << 0 << "(the original in the Trash)"
                                                      << "replaced";
    QTest::newRow("stored source names, flag: replaced") << sourceName << replace << 0 << "Done: 3 of 3 saved"
                                                         << "replaced";
    QTest::newRow("no settings, flag and caption: replaced")
        << none << replace + QStringList{"--caption", "Dune"} << 0 << "Done: 3 of 3 saved"
        << "replaced";
    QTest::newRow("flag, the Trash cannot take them: stopped at the first")
        << overwrite << replace << 1 << "0 of 3 saved\nCannot move \""
        << "no trash";
    QTest::newRow("flag with --dest") << none << replace + QStringList{"--dest", "DEST"} << 2 << "--dest " + refused
                                      << "nothing";
    QTest::newRow("flag with --png") << none << replace + QStringList{"--png"} << 2 << "--png " + refused << "nothing";
    QTest::newRow("flag with --name") << none << replace + QStringList{"--name", "x"} << 2 << "--name " + refused
                                      << "nothing";
    QTest::newRow("flag with --rating") << none << replace + QStringList{"--rating", "3"} << 2 << "--rating " + refused
                                        << "nothing";
    QTest::newRow("flag with --skip-existing")
        << none << replace + QStringList{"--skip-existing"} << 2 << "--skip-existing " + refused << "nothing";
    QTest::newRow("flag without --batch")
        << none << QStringList{"--overwrite-originals"} << 2 << "--overwrite-originals goes with --batch"
        << "nothing";
}

// Whatever the run, an original is either untouched or replaced by its
// processed picture with its old bytes in the Trash, and the destination
// gets files only from a run told to write there.
void TestBatchCommand::originalsReplacedOnlyWhenAsked()
{
    QFETCH(int, stored);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, outcome);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    if (stored >= 0)
        user.Store(stored);
    if (arguments.contains(QStringLiteral("SETTINGS"))) {
        // The same record as a file named on the command line.
        TSettingsRecord record = DefaultSettings();
        record.NameMode = 3;
        const QString file = shoot.top.filePath(QStringLiteral("overwrite.00f"));
        WriteSettingsFile(file, EncodeSettings(record));
        arguments.replace(arguments.indexOf(QStringLiteral("SETTINGS")), file);
    }
    if (outcome == QLatin1String("no trash"))
        QVERIFY(testsupport::WriteAll(user.Data(), "a file where the data folder should be"));
    const QStringList listed = ListedJpegNames(shoot.Source() + QLatin1Char('/'));

    const TOutcome run = Run(user, shoot, arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    if (outcome == QLatin1String("no trash"))
        QVERIFY2(run.err.contains(QStringLiteral("Stopped at %1: ").arg(listed.first())), qPrintable(run.err));

    const bool replaced = outcome == QLatin1String("replaced");
    QCOMPARE(Files(shoot.Source()).size(), PhotoNames.size());
    for (int i = 0; i < PhotoNames.size(); ++i) {
        const QString path = shoot.Source() + QLatin1Char('/') + PhotoNames[i];
        if (replaced) {
            QCOMPARE(WidthOf(path), 1000);
            QCOMPARE(testsupport::ReadAll(user.Trash() + QStringLiteral("files/") + PhotoNames[i]), PhotoBytes(i));
            QVERIFY(
                QFile::exists(user.Trash() + QStringLiteral("info/") + PhotoNames[i] + QStringLiteral(".trashinfo")));
        } else {
            QCOMPARE(testsupport::ReadAll(path), PhotoBytes(i));
        }
    }
    if (!replaced && outcome != QLatin1String("no trash"))
        QVERIFY(!QFileInfo::exists(user.Trash()));
    QStringList sorted = PhotoNames;
    sorted.sort();
    QCOMPARE(Files(shoot.Destination()), outcome == QLatin1String("dest") ? sorted : QStringList());
}

void TestBatchCommand::namesWithoutACaption_data()
{
    QTest::addColumn<int>("stored");  // SaveName in the user's settings, -1: no settings file (a fresh install)
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("names");  // the destination's files afterwards, sorted

    const int none = -1, addedText = 0, newName = 2;
    const QStringList source{"p0.jpg", "p1.JPG", "p2.jpeg"};
    QTest::newRow("fresh install, no caption: source names") << none << QStringList{} << 0 << source;
    QTest::newRow("fresh install, caption: caption names")
        << none << QStringList{"--caption", "Dune"} << 0 << QStringList{"Dune [1].jpg", "Dune [2].jpg", "Dune.jpg"};
    QTest::newRow("fresh install, a blank caption names nothing")
        << none << QStringList{"--caption", "  "} << 0 << source;
    QTest::newRow("fresh install, no caption, rated")
        << none << QStringList{"--rating", "3"} << 0
        << QStringList{"[3 Star]p0.jpg", "[3 Star]p1.JPG", "[3 Star]p2.jpeg"};
    QTest::newRow("fresh install, no caption, PNG")
        << none << QStringList{"--png"} << 0 << QStringList{"p0.png", "p1.png", "p2.png"};
    QTest::newRow("stored added text, no caption: source names") << addedText << QStringList{} << 0 << source;
    QTest::newRow("stored new name: that name") << newName << QStringList{"--name", "Trip", "--caption", "Dune"} << 0
                                                << QStringList{"Trip [1].jpg", "Trip [2].jpg", "Trip.jpg"};
    // Only the caption falls back: a new name asked for and not given is
    // still refused, as SAVE refuses it.
    QTest::newRow("stored new name, none given: refused at the first photo")
        << newName << QStringList{} << 1 << QStringList{};
}

void TestBatchCommand::namesWithoutACaption()
{
    QFETCH(int, stored);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, names);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    if (stored >= 0)
        user.Store(stored);

    const TOutcome run = Run(user, shoot, QStringList{"--batch", "SRC", "--dest", "DEST"} + options);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), names);
    if (exitCode == 1)
        QVERIFY2(run.err.contains(QStringLiteral("Cannot save as \".jpg\": a file name must not be blank")),
                 qPrintable(run.err));
    // The run used the settings it found (the defaults when there are none:
    // a fit to 1000 px) and wrote none.
    for (const QString& name : names)
        if (!name.endsWith(QLatin1String(".png")))
            QCOMPARE(WidthOf(shoot.Destination() + QLatin1Char('/') + name), 1000);
    QCOMPARE(QFileInfo::exists(user.SettingsFile()), stored >= 0);
    for (int i = 0; i < PhotoNames.size(); ++i)
        QCOMPARE(testsupport::ReadAll(shoot.Source() + QLatin1Char('/') + PhotoNames[i]), PhotoBytes(i));
}

void TestBatchCommand::exportOptionsReachTheRun_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("widths");
    const QList<int> enlarged{1000, 1000, 1000}, own{90, 120, 150};
    QTest::newRow("none: enlarged to the default 1000 px") << QByteArray() << QStringList{} << enlarged;
    QTest::newRow("--no-enlarge: their own sizes") << QByteArray() << QStringList{"--no-enlarge"} << own;
    QTest::newRow("kept beside the settings") << QByteArray("[options]\nno-enlarge=true\n") << QStringList{} << own;
    QTest::newRow("by height") << QByteArray() << QStringList{"--fit", "height", "--size", "200"}
                               << QList<int>{300, 400, 500};
    // 30 of the 200 rows go to the strip: 170 rows of photo.
    QTest::newRow("by height, --fit-whole")
        << QByteArray() << QStringList{"--fit", "height", "--size", "200", "--fit-whole"} << QList<int>{255, 340, 425};
    QTest::newRow("fit-whole kept, by height")
        << QByteArray("[options]\nfit-whole=true\n") << QStringList{"--fit", "height", "--size", "200"}
        << QList<int>{255, 340, 425};
}

// The export options kept beside the user's settings, and those of the
// command line over them, are the run's.
void TestBatchCommand::exportOptionsReachTheRun()
{
    QFETCH(QByteArray, kept);
    QFETCH(QStringList, options);
    QFETCH(QList<int>, widths);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    user.Store(1);
    if (!kept.isEmpty())
        QVERIFY(testsupport::WriteAll(ExtraSettingsPathFor(user.SettingsFile()), kept));
    const TOutcome run = Run(user, shoot, QStringList{"--batch", "SRC", "--dest", "DEST"} + options);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    for (int i = 0; i < PhotoNames.size(); ++i)
        QCOMPARE(WidthOf(shoot.Destination() + QLatin1Char('/') + PhotoNames[i]), widths[i]);
}

void TestBatchCommand::noPhotosIsAnError_data()
{
    QTest::addColumn<QStringList>("entries");  // in SOURCE; "x/" a folder
    QTest::addColumn<QString>("given");        // SOURCE as typed, in the working folder
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("says");  // stderr's last line

    QStringList many;
    for (int i = 12; i >= 1; --i)
        many << QStringLiteral("IMG_%1.CR2").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("empty") << QStringList{} << "Shoot" << QStringList{} << "No photos in Shoot";
    QTest::newRow("other files, in name order")
        << QStringList{"notes.txt", "b.gif", "A.cr2"} << "Shoot/" << QStringList{}
        << "No photos in Shoot/ (skipped 3 other files: A.cr2, b.gif, notes.txt)";
    QTest::newRow("one other file") << QStringList{"IMG_1.cr2"} << "./Shoot" << QStringList{}
                                    << "No photos in ./Shoot (skipped 1 other file: IMG_1.cr2)";
    QTest::newRow("folders only") << QStringList{"2024/", "2023/"} << "Shoot" << QStringList{}
                                  << "No photos in Shoot (skipped 2 folders: 2023/, 2024/)";
    QTest::newRow("files and a folder") << QStringList{"raw/", "a.gif"} << "Shoot" << QStringList{}
                                        << "No photos in Shoot (skipped 1 other file and 1 folder: a.gif, raw/)";
    QTest::newRow("hidden entries are not named")
        << QStringList{".thumbnails/", ".directory"} << "Shoot" << QStringList{} << "No photos in Shoot";
    QTest::newRow("many: the first five")
        << many << "Shoot" << QStringList{}
        << "No photos in Shoot (skipped 12 other files: IMG_01.CR2, IMG_02.CR2, IMG_03.CR2, IMG_04.CR2, "
           "IMG_05.CR2 and 7 more)";
    QTest::newRow("with --files") << QStringList{"a.gif"} << "Shoot" << QStringList{"--files", "a.gif"}
                                  << "No photos in Shoot (skipped 1 other file: a.gif)";
    QTest::newRow("with --overwrite-originals")
        << QStringList{"a.gif"} << "Shoot" << QStringList{"--overwrite-originals"}
        << "No photos in Shoot (skipped 1 other file: a.gif)";
    // The subfolders were looked in, not skipped.
    QTest::newRow("empty folders, --recursive") << QStringList{"2024/", "2023/"} << "Shoot"
                                                << QStringList{"--recursive"} << "No photos in Shoot or its subfolders";
    QTest::newRow("a file and a folder, --recursive")
        << QStringList{"raw/", "a.gif"} << "Shoot" << QStringList{"--recursive"}
        << "No photos in Shoot or its subfolders (skipped 1 other file: a.gif)";
}

void TestBatchCommand::noPhotosIsAnError()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, given);
    QFETCH(QStringList, options);
    QFETCH(QString, says);
    TUser user;
    TShoot shoot;
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(shoot.Source()).mkdir(entry.chopped(1)));
        else
            QVERIFY(testsupport::WriteAll(shoot.Source() + QLatin1Char('/') + entry, "not a photo"));
    }
    QStringList arguments{"--batch", given};
    if (!options.contains(QStringLiteral("--overwrite-originals")))
        arguments << QStringLiteral("--dest") << QStringLiteral("DEST");

    const TOutcome run = Run(user, shoot, arguments + options);
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QLatin1Char('\n') + says + QLatin1Char('\n')) || run.err == says + QLatin1Char('\n'),
             qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), QStringList());
    QCOMPARE(testsupport::Entries(shoot.Source()).size(), entries.size());
}

void TestBatchCommand::flagsMatchSettings_data()
{
    QTest::addColumn<TSettingsRecord>("record");  // the settings that say it
    QTest::addColumn<QStringList>("flags");       // the command line that says it over the defaults

    const auto with = [](auto change) {
        TSettingsRecord r = DefaultSettings();
        change(r);
        return r;
    };
    QTest::newRow("fit, simple frame, strip, position, naming, quality") << with([](TSettingsRecord& r) {
        r.Size = 300, r.Fit = 0, r.BorderWidth = 20, r.Border = 1, r.FrameColor = 0x302010;
        r.CaptionPosition = 2, r.NameMode = 1, r.Compress = true, r.Quality = 70;
    }) << QStringList{"--size",        "300",      "--fit",          "width",     "--border", "20",
                      "--border-type", "simple",   "--frame-colour", "#102030",   "--strip",  "--caption-position",
                      "right",         "--naming", "source",         "--quality", "70"};
    TFont font;
    font.Name = QStringLiteral("DejaVu Serif");
    font.Height = -16;
    font.Style.Bold = true;
    QTest::newRow("ragged edge, caption font, new name, PNG") << with([&](TSettingsRecord& r) {
        r.Size = 200, r.Fit = 1, r.BorderWidth = 12, r.Border = 2, r.TextStrip = false;
        r.Font = MakeLogFontForDialogFont(font), r.FontColor = 0x0000FF;
        r.CaptionPosition = 1, r.NameMode = 2;
    })
                                                              << QStringList{"--size",
                                                                             "200",
                                                                             "--fit",
                                                                             "height",
                                                                             "--border",
                                                                             "12",
                                                                             "--border-type",
                                                                             "ragged",
                                                                             "--no-strip",
                                                                             "--font",
                                                                             "DejaVu Serif",
                                                                             "--font-size",
                                                                             "12",
                                                                             "--font-style",
                                                                             "bold",
                                                                             "--font-colour",
                                                                             "#FF0000",
                                                                             "--caption-position",
                                                                             "center",
                                                                             "--naming",
                                                                             "new",
                                                                             "--name",
                                                                             "Trip",
                                                                             "--png"};
    QTest::newRow("no resize, no frame") << with([](TSettingsRecord& r) {
        r.Resize = false, r.Frame = false, r.BorderWidth = 0;
    }) << QStringList{"--no-resize", "--border", "0", "--no-compress"};
}

// A command line and a settings file that say the same give the same files,
// byte for byte.
void TestBatchCommand::flagsMatchSettings()
{
    QFETCH(TSettingsRecord, record);
    QFETCH(QStringList, flags);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    const QString saying = shoot.top.filePath(QStringLiteral("saying.00f"));
    const QString defaults = shoot.top.filePath(QStringLiteral("defaults.00f"));
    WriteSettingsFile(saying, EncodeSettings(record));
    WriteSettingsFile(defaults, EncodeSettings(DefaultSettings()));
    const QStringList png = flags.contains(QStringLiteral("--png")) ? QStringList{"--png"} : QStringList{};
    const QStringList name = flags.contains(QStringLiteral("Trip")) ? QStringList{"--name", "Trip"} : QStringList{};
    QVERIFY(QDir(shoot.top.path()).mkdir(QStringLiteral("Flags")));

    const TOutcome fromSettings =
        Run(user, shoot,
            QStringList{"--batch", "SRC", "--dest", "DEST", "--settings", saying, "--caption", "Dune"} + png + name);
    QVERIFY2(fromSettings.exitCode == 0, qPrintable(fromSettings.err));
    const TOutcome fromFlags =
        Run(user, shoot,
            QStringList{"--batch", "SRC", "--dest", "Flags", "--settings", defaults, "--caption", "Dune"} + flags);
    QVERIFY2(fromFlags.exitCode == 0, qPrintable(fromFlags.err));

    const QString flagged = shoot.top.filePath(QStringLiteral("Flags"));
    QCOMPARE(Files(flagged), Files(shoot.Destination()));
    QCOMPARE(Files(flagged).size(), PhotoNames.size());
    for (const QString& file : Files(flagged))
        QVERIFY2(testsupport::ReadAll(flagged + QLatin1Char('/') + file) ==
                     testsupport::ReadAll(shoot.Destination() + QLatin1Char('/') + file),
                 qPrintable(file));
    // The flags changed the output: the defaults alone make other files.
    QVERIFY(testsupport::ReadAll(flagged + QLatin1Char('/') + Files(flagged).first()) !=
            testsupport::ReadAll(shoot.Source() + QLatin1Char('/') + PhotoNames.first()));
}

void TestBatchCommand::badValueWritesNothing()
{
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    const TOutcome run =
        Run(user, shoot, {"--batch", "SRC", "--dest", "DEST", "--report", "r.csv", "--size", "800", "--fit", "wide"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("lumivast: --fit: 'wide' is not one of width, height, max\n")),
             qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), QStringList());
    QCOMPARE(testsupport::Entries(shoot.top.path()), (QStringList{"Out", "Shoot"}));
}

void TestBatchCommand::presetMatchesSettings_data()
{
    QTest::addColumn<TSettingsRecord>("record");
    QTest::addColumn<QStringList>("flags");  // given with both
    TFont font;
    font.Name = QStringLiteral("DejaVu Serif");
    font.Height = -15;  // 11.25 pt
    font.Style.Italic = true;
    TSettingsRecord framed = DefaultSettings();
    framed.Size = 200, framed.Fit = 1, framed.BorderWidth = 12, framed.Border = 2, framed.FrameColor = 0x203040;
    framed.Font = MakeLogFontForDialogFont(font), framed.FontColor = 0x00FF00, framed.CaptionPosition = 2;
    framed.Compress = true, framed.Quality = 66;
    QTest::newRow("ragged frame, caption font, quality") << framed << QStringList{};
    TSettingsRecord unframed = DefaultSettings();
    unframed.Resize = false, unframed.Frame = false, unframed.BorderWidth = 30, unframed.NameMode = 1;
    QTest::newRow("no resize, no frame, the border's width kept") << unframed << QStringList{};
    QTest::newRow("the command line over the preset") << framed << QStringList{"--size", "150", "--no-strip"};
}

// A preset saved from a window's options makes the files its settings file
// makes, byte for byte; options given on the command line go over it.
void TestBatchCommand::presetMatchesSettings()
{
    QFETCH(TSettingsRecord, record);
    QFETCH(QStringList, flags);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    const QString saying = shoot.top.filePath(QStringLiteral("saying.00f"));
    WriteSettingsFile(saying, EncodeSettings(record));
    // In the user's presets, under a name that is no plain file name.
    const QString presets = PresetFolderFor(user.SettingsFile());
    WritePreset(presets + PresetFileName(QStringLiteral("Dune: 50% ✓")), {record, {}});
    QVERIFY(QFileInfo::exists(presets + QStringLiteral("Dune%3A 50%25 ✓.ini")));
    QVERIFY(QDir(shoot.top.path()).mkdir(QStringLiteral("Preset")));

    const TOutcome fromSettings =
        Run(user, shoot,
            QStringList{"--batch", "SRC", "--dest", "DEST", "--settings", saying, "--caption", "Dune"} + flags);
    QVERIFY2(fromSettings.exitCode == 0, qPrintable(fromSettings.err));
    const TOutcome fromPreset =
        Run(user, shoot,
            QStringList{"--batch", "SRC", "--dest", "Preset", "--preset", "Dune: 50% ✓", "--caption", "Dune"} + flags);
    QVERIFY2(fromPreset.exitCode == 0, qPrintable(fromPreset.err));

    const QString made = shoot.top.filePath(QStringLiteral("Preset"));
    QCOMPARE(Files(made), Files(shoot.Destination()));
    QCOMPARE(Files(made).size(), PhotoNames.size());
    for (const QString& file : Files(made))
        QVERIFY2(testsupport::ReadAll(made + QLatin1Char('/') + file) ==
                     testsupport::ReadAll(shoot.Destination() + QLatin1Char('/') + file),
                 qPrintable(file));
    // The user's settings file was not read: there is none.
    QVERIFY(!QFileInfo::exists(user.SettingsFile()));
}

void TestBatchCommand::presetRefused_data()
{
    QTest::addColumn<QByteArray>("preset");  // written to mine.ini; empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such preset") << QByteArray() << QStringList{"--preset", "web"}
                                    << "lumivast: --preset: there is no preset 'web' (";
    QTest::newRow("no such file") << QByteArray() << QStringList{"--preset", "mine.ini"}
                                  << "lumivast: --preset: Cannot open file";
    QTest::newRow("a bad value") << QByteArray("[preset]\nsize=800\nfit=wide\n") << QStringList{"--preset", "mine.ini"}
                                 << "lumivast: --preset: The preset \"";
    QTest::newRow("no preset at all") << QByteArray("size=800\n") << QStringList{"--preset", "./mine.ini"}
                                      << "holds no [preset] group: it is no preset.";
    QTest::newRow("a name no file can have") << QByteArray() << QStringList{"--preset", "a\tb"}
                                             << "lumivast: --preset: 'a\tb': A preset's name holds no control";
    QTest::newRow("with --settings") << QByteArray("[preset]\n")
                                     << QStringList{"--preset", "mine.ini", "--settings", "mine.ini"}
                                     << "lumivast: --preset cannot go with --settings";
}

// A preset that is not there or cannot be followed stops the run before
// anything is written, exit 2.
void TestBatchCommand::presetRefused()
{
    QFETCH(QByteArray, preset);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    if (!preset.isEmpty())
        QVERIFY(testsupport::WriteAll(shoot.top.filePath(QStringLiteral("mine.ini")), preset));
    const TOutcome run =
        Run(user, shoot, QStringList{"--batch", "SRC", "--dest", "DEST", "--report", "r.csv"} + arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), QStringList());
    QVERIFY(!QFileInfo::exists(shoot.top.filePath(QStringLiteral("r.csv"))));
}

void TestBatchCommand::dryRunNamesAsTheRunWill_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("existing");  // files in DEST before the runs
    QTest::addColumn<int>("exitCode");

    QTest::newRow("caption names after files already there")
        << QStringList{"--caption", "Dune"} << QStringList{"Dune.jpg", "Dune [2].jpg"} << 0;
    QTest::newRow("source names, one taken") << QStringList{} << QStringList{"p1.JPG"} << 0;
    QTest::newRow("rated PNG") << QStringList{"--png", "--rating", "2"} << QStringList{} << 0;
    QTest::newRow("a name SAVE refuses stops it at the first") << QStringList{"--caption", "a/b"} << QStringList{} << 1;
    QTest::newRow("originals") << QStringList{"--overwrite-originals", "--caption", "Dune"} << QStringList{} << 0;
}

// A dry run lists the paths the run then saves at, in its order, and writes
// nothing: no output, no original replaced, no Trash.
void TestBatchCommand::dryRunNamesAsTheRunWill()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, existing);
    QFETCH(int, exitCode);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    for (const QString& name : existing)
        QVERIFY(testsupport::WriteAll(shoot.Destination() + QLatin1Char('/') + name, "there before"));
    QStringList arguments{"--batch", "SRC"};
    if (!options.contains(QStringLiteral("--overwrite-originals")))
        arguments << QStringLiteral("--dest") << QStringLiteral("DEST");
    arguments += options;

    const TOutcome dry = Run(user, shoot, arguments + QStringList{"--dry-run"});
    QVERIFY2(dry.exitCode == exitCode, qPrintable(dry.err));
    QStringList sorted = existing;
    sorted.sort();
    QCOMPARE(Files(shoot.Destination()), sorted);
    for (int i = 0; i < PhotoNames.size(); ++i)
        QCOMPARE(testsupport::ReadAll(shoot.Source() + QLatin1Char('/') + PhotoNames[i]), PhotoBytes(i));
    QVERIFY(!QFileInfo::exists(user.Trash()));
    QCOMPARE(testsupport::Entries(shoot.top.path()), (QStringList{"Out", "Shoot"}));

    const TOutcome real = Run(user, shoot, arguments);
    QVERIFY2(real.exitCode == exitCode, qPrintable(real.err));
    QCOMPARE(SavedAt(dry.out), SavedAt(real.err));
    QCOMPARE(SavedAt(dry.out).size(), exitCode == 0 ? PhotoNames.size() : 0);
    for (const QString& path : SavedAt(dry.out))
        QVERIFY2(QFileInfo(path).size() > 1000, qPrintable(path));
    if (exitCode != 0) {
        const QString stop = real.err.mid(real.err.indexOf(QStringLiteral("Stopped at")));
        QVERIFY2(dry.err.contains(stop.section(QLatin1Char('\n'), 1)), qPrintable(dry.err));
        QVERIFY2(dry.err.contains(stop.section(QLatin1Char(':'), 0, 0)), qPrintable(dry.err));
    }
}

void TestBatchCommand::reportTellsEachPhoto_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("broken");  // a photo that cannot be read, second in list order
    QTest::addColumn<QString>("quality");

    QTest::newRow("as made: Process's quality") << QStringList{} << false << "90";
    QTest::newRow("compressed again") << QStringList{"--quality", "70"} << false << "70";
    QTest::newRow("PNG: none") << QStringList{"--png"} << false << "";
    QTest::newRow("stopped at a broken photo") << QStringList{"--quality", "55"} << true << "55";
    QTest::newRow("dry run: named only") << QStringList{"--dry-run"} << false << "";
}

void TestBatchCommand::reportTellsEachPhoto()
{
    QFETCH(QStringList, options);
    QFETCH(bool, broken);
    QFETCH(QString, quality);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    if (broken)
        QVERIFY(testsupport::WriteAll(shoot.Source() + QStringLiteral("/p1a.jpg"), "not, a \"photo\""));
    const QString report = shoot.top.filePath(QStringLiteral("report.csv"));
    QVERIFY(testsupport::WriteAll(report, "an older report"));
    const QStringList listed = ListedJpegNames(shoot.Source() + QLatin1Char('/'));
    const bool dry = options.contains(QStringLiteral("--dry-run"));

    const TOutcome run =
        Run(user, shoot, QStringList{"--batch", "SRC", "--dest", "DEST", "--report", "report.csv"} + options);
    QVERIFY2(run.exitCode == (broken ? 1 : 0), qPrintable(run.err));

    const QList<QStringList> records = ReadCsv(testsupport::ReadAll(report));
    QCOMPARE(records.size(), listed.size() + 1);
    QCOMPARE(records[0], (QStringList{"source", "output", "pixels", "bytes", "quality", "outcome", "message"}));
    const int failed = broken ? static_cast<int>(listed.indexOf(QStringLiteral("p1a.jpg"))) : -1;
    for (int i = 0; i < listed.size(); ++i) {
        const QStringList& r = records[i + 1];
        QCOMPARE(r.size(), 7);
        QCOMPARE(r[0], shoot.Source() + QLatin1Char('/') + listed[i]);
        const QString outcome = dry                        ? "dry run"
                                : failed < 0 || i < failed ? "saved"
                                : i == failed              ? "failed"
                                                           : "not reached";
        QCOMPARE(r[5], outcome);
        QCOMPARE(r[6].isEmpty(), outcome != QLatin1String("failed"));
        if (outcome == QLatin1String("saved")) {
            QVERIFY2(r[1].startsWith(shoot.Destination() + QLatin1Char('/')), qPrintable(r[1]));
            QImage saved(r[1]);
            QVERIFY(!saved.isNull());
            QCOMPARE(r[2], QStringLiteral("%1x%2").arg(saved.width()).arg(saved.height()));
            QCOMPARE(r[3], QString::number(QFileInfo(r[1]).size()));
            QCOMPARE(r[4], quality);
        } else {
            QCOMPARE(r[1].isEmpty(), outcome != QLatin1String("dry run"));
            QCOMPARE(r[2] + r[3] + r[4], QString());
        }
    }
    if (dry)
        QCOMPARE(Files(shoot.Destination()), QStringList());
}

// --recursive: the tree's photos, each saved in its own folder below DEST
// (made as needed) as a run over that folder alone would save it; hidden
// folders, links to folders and a DEST inside SRC are not walked; a dry run
// names the same files and makes no folder.
void TestBatchCommand::recursiveKeepsTheTree()
{
    TUser user;
    TShoot shoot;
    const QString src = shoot.Source() + QLatin1Char('/');
    for (const char* folder : {"2024/deep", "2024/none", ".hidden", "Out2"})
        QVERIFY(QDir(src).mkpath(QLatin1String(folder)));
    QVERIFY(QDir(shoot.top.path()).mkdir(QStringLiteral("elsewhere")));
    const QStringList photos{"a.jpg",         "2024/b.jpg", "2024/c.JPG",        "2024/deep/d.jpeg",
                             ".hidden/e.jpg", "Out2/f.jpg", "../elsewhere/g.jpg"};
    for (int i = 0; i < photos.size(); ++i)
        QVERIFY(testsupport::WriteAll(src + photos[i], PhotoBytes(i % 3)));
    QVERIFY(QFile::link(shoot.top.filePath(QStringLiteral("elsewhere")), src + QStringLiteral("link")));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("2024/notes.txt"), "not a photo"));
    const QStringList options{"--caption", "Dune", "--naming", "caption", "--border-type", "simple"};
    // The destination inside the source: its photo is an output, not an input.
    const QStringList arguments = QStringList{"--batch", "SRC", "--dest", "Shoot/Out2", "--recursive"} + options;

    const TOutcome dry = Run(user, shoot, arguments + QStringList{"--dry-run"});
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
    QCOMPARE(testsupport::Entries(src + QStringLiteral("Out2")), QStringList{"f.jpg"});
    const TOutcome real = Run(user, shoot, arguments);
    QVERIFY2(real.exitCode == 0, qPrintable(real.err));
    QCOMPARE(SavedAt(dry.out), SavedAt(real.err));

    const QString out = src + QStringLiteral("Out2/");
    QStringList written;
    for (const QString& path : SavedAt(real.err))
        written << path.mid(out.size());
    // Each folder's photos in the window's order, then its subfolders by name.
    QCOMPARE(written, (QStringList{"Dune.jpg", "2024/Dune.jpg", "2024/Dune [1].jpg", "2024/deep/Dune.jpg"}));
    QCOMPARE(testsupport::Entries(out), (QStringList{"2024", "Dune.jpg", "f.jpg"}));
    QCOMPARE(testsupport::Entries(out + QStringLiteral("2024")), (QStringList{"Dune [1].jpg", "Dune.jpg", "deep"}));

    // Each folder's files as a run over that folder alone makes them.
    for (const QString& folder : {QString(), QStringLiteral("2024/"), QStringLiteral("2024/deep/")}) {
        const QString alone = shoot.top.filePath(QStringLiteral("Alone/") + folder);
        QVERIFY(QDir().mkpath(alone));
        const TOutcome run = Run(user, shoot, QStringList{"--batch", src + folder, "--dest", alone} + options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Files(alone).size(), folder == QLatin1String("2024/") ? 2 : 1);
        for (const QString& name : Files(alone))
            QVERIFY2(testsupport::ReadAll(alone + name) == testsupport::ReadAll(out + folder + name),
                     qPrintable(folder + name));
    }
}

// --recursive with --keep-going, where every photo of a subfolder two
// levels down is skipped: the folders made for it are taken away again, a
// folder that was there before stays.
void TestBatchCommand::recursiveLeavesNoEmptyFolder()
{
    TUser user;
    TShoot shoot;
    const QString src = shoot.Source() + QLatin1Char('/');
    const QString out = shoot.Destination() + QLatin1Char('/');
    QVERIFY(QDir(src).mkpath(QStringLiteral("2024/cut")));
    QVERIFY(QDir(src).mkpath(QStringLiteral("kept")));
    QVERIFY(QDir(out).mkpath(QStringLiteral("kept")));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("a.jpg"), PhotoBytes(0)));
    const QByteArray whole = jpegfixtures::Encode(jpegfixtures::Pattern(640, 480));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("2024/cut/b.jpg"), whole.left(whole.size() / 2)));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("kept/c.jpg"), whole.left(whole.size() / 2)));

    const TOutcome run =
        Run(user, shoot, QStringList{"--batch", "SRC", "--dest", "DEST", "--recursive", "--keep-going"});
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("\nDone: 1 of 3 saved, 2 skipped: 2024/cut/b.jpg, kept/c.jpg\n")),
             qPrintable(run.err));
    QCOMPARE(testsupport::Entries(out), (QStringList{"a.jpg", "kept"}));
    QCOMPARE(testsupport::Entries(out + QStringLiteral("kept")), QStringList{});
}

// --recursive with --keep-going over a tree with a cut photo in a
// subfolder: the others are saved, each in its folder, the cut one is named
// by its path in the tree and reported as skipped; a rerun with
// --skip-existing finds the saved ones in their folders (its dry run lists
// them as such) and saves nothing again. Subfolders go in name order (day2
// before day10), and a PNG is among the photos.
void TestBatchCommand::recursiveGoesOnPastACutPhoto()
{
    TUser user;
    TShoot shoot;
    const QString src = shoot.Source() + QLatin1Char('/');
    const QString out = shoot.Destination() + QLatin1Char('/');
    for (const char* folder : {"day2", "day10"})
        QVERIFY(QDir(src).mkdir(QLatin1String(folder)));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("a.jpg"), PhotoBytes(0)));
    const QByteArray whole = jpegfixtures::Encode(jpegfixtures::Pattern(640, 480));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("day2/c_cut.jpg"), whole.left(whole.size() * 3 / 4)));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("day2/d.jpg"), PhotoBytes(1)));
    QImage png(120, 60, QImage::Format_RGB32);
    png.fill(QColor(40, 120, 200));
    QVERIFY(png.save(src + QStringLiteral("day10/f.png"), "PNG"));
    QVERIFY(testsupport::WriteAll(src + QStringLiteral("day10/g.jpg"), PhotoBytes(2)));
    const QStringList listed{"a.jpg", "day2/c_cut.jpg", "day2/d.jpg", "day10/f.png", "day10/g.jpg"};
    const QStringList saved{"a.jpg", "day2/d.jpg", "day10/f.jpg", "day10/g.jpg"};
    const QStringList arguments{"--batch",     "SRC",          "--dest",   "DEST",
                                "--recursive", "--keep-going", "--report", "report.csv"};
    const QString report = shoot.top.filePath(QStringLiteral("report.csv"));
    const auto outcomes = [&] {
        QStringList rows;
        for (const QStringList& r : ReadCsv(testsupport::ReadAll(report)).mid(1))
            rows << r[0].mid(src.size()) + QLatin1Char(' ') + r[5] + QLatin1Char(' ') + r[1].mid(out.size());
        return rows;
    };

    const TOutcome first = Run(user, shoot, arguments);
    QVERIFY2(first.exitCode == 1, qPrintable(first.err));
    QVERIFY2(first.err.contains(QStringLiteral("2/5: day2/c_cut.jpg skipped: c_cut.jpg is damaged")),
             qPrintable(first.err));
    QVERIFY2(first.err.endsWith(QStringLiteral("\nDone: 4 of 5 saved, 1 skipped: day2/c_cut.jpg\n")),
             qPrintable(first.err));
    QStringList written;
    for (const QString& path : SavedAt(first.err))
        written << path.mid(out.size());
    QCOMPARE(written, saved);
    QCOMPARE(testsupport::Entries(out), (QStringList{"a.jpg", "day10", "day2"}));
    QCOMPARE(testsupport::Entries(out + QStringLiteral("day2")), QStringList{"d.jpg"});
    QCOMPARE(testsupport::Entries(out + QStringLiteral("day10")), (QStringList{"f.jpg", "g.jpg"}));
    QCOMPARE(outcomes(), (QStringList{"a.jpg saved a.jpg", "day2/c_cut.jpg skipped ", "day2/d.jpg saved day2/d.jpg",
                                      "day10/f.png saved day10/f.jpg", "day10/g.jpg saved day10/g.jpg"}));
    QVERIFY(ReadCsv(testsupport::ReadAll(report))[2][6].contains(QStringLiteral("is damaged")));

    const QByteArray firstD = testsupport::ReadAll(out + QStringLiteral("day2/d.jpg"));
    const TOutcome dry = Run(user, shoot, arguments + QStringList{"--skip-existing", "--dry-run"});
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
    QCOMPARE(dry.out, QStringLiteral("a.jpg already saved as %1a.jpg\n"
                                     "day2/c_cut.jpg -> %1day2/c_cut.jpg\n"
                                     "day2/d.jpg already saved as %1day2/d.jpg\n"
                                     "day10/f.png already saved as %1day10/f.jpg\n"
                                     "day10/g.jpg already saved as %1day10/g.jpg\n")
                          .arg(out));
    QCOMPARE(outcomes(), (QStringList{"a.jpg already saved a.jpg", "day2/c_cut.jpg dry run day2/c_cut.jpg",
                                      "day2/d.jpg already saved day2/d.jpg", "day10/f.png already saved day10/f.jpg",
                                      "day10/g.jpg already saved day10/g.jpg"}));

    const TOutcome again = Run(user, shoot, arguments + QStringList{"--skip-existing"});
    QVERIFY2(again.exitCode == 1, qPrintable(again.err));
    QVERIFY2(again.err.contains(QStringLiteral("4/5: day10/f.png already saved as %1day10/f.jpg\n").arg(out)),
             qPrintable(again.err));
    QVERIFY2(again.err.endsWith(QStringLiteral("\nDone: 0 of 5 saved, 4 already saved, 1 skipped: day2/c_cut.jpg\n")),
             qPrintable(again.err));
    QCOMPARE(testsupport::Entries(out + QStringLiteral("day2")), QStringList{"d.jpg"});
    QCOMPARE(testsupport::ReadAll(out + QStringLiteral("day2/d.jpg")), firstD);
    QCOMPARE(outcomes(),
             (QStringList{"a.jpg already saved a.jpg", "day2/c_cut.jpg skipped ", "day2/d.jpg already saved day2/d.jpg",
                          "day10/f.png already saved day10/f.jpg", "day10/g.jpg already saved day10/g.jpg"}));
}

// A few KB that would cost most of a minute and gigabytes to decode
// (hostilejpegs.h): the run stops at once, the file named with the reason,
// exit 1, nothing written.
void TestBatchCommand::outOfProportionRefused_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    for (const hostilejpegs::Case& c : hostilejpegs::Cases())
        QTest::newRow(qPrintable(c.name)) << c.bytes;
}

void TestBatchCommand::outOfProportionRefused()
{
    QFETCH(QByteArray, jpeg);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    TUser user;
    TShoot shoot;
    QVERIFY(testsupport::WriteAll(shoot.Source() + QLatin1Char('/') + name, jpeg));
    const TOutcome run = Run(user, shoot, {"--batch", "SRC", "--dest", "DEST"});
    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    const QRegularExpression says(QStringLiteral("%1: JPEG (image too large for its data|data has too many scans "
                                                 "for its size) \\(.* from \\d+ bytes of image data\\)")
                                      .arg(QRegularExpression::escape(name)));
    QVERIFY2(says.match(run.err).hasMatch(), qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), QStringList());
}

void TestBatchCommand::unreadableSettingsAreNamed_data()
{
    QTest::addColumn<bool>("given");      // by --settings, else found where the user's settings live
    QTest::addColumn<QString>("entry");   // what stands at the settings path
    QTest::addColumn<QString>("reason");  // %1: the path
    const QList<std::pair<const char*, const char*>> entries{
        {"fifo", "Not a regular file"},
        {"zero", "Not a regular file"},
        {"loop", "It is a symbolic link in a loop of links"},
        {"dead", "It is a symbolic link to \"%1.gone\", which does not exist"},
        {"folder", "Is a directory"}};
    // A folder found where the settings live counts as no file, as in the
    // window; one given is refused.
    for (const bool given : {true, false})
        for (const auto& [entry, reason] : entries)
            if (given || QByteArray(entry) != "folder")
                QTest::addRow("%s, %s", given ? "given" : "found", entry) << given << entry << reason;
}

// A settings file that cannot be read, whether named by --settings or found
// where the user's settings live (a FIFO, which must not block the run, a
// link to a device, a link loop, a link to nothing; a folder given), is named
// with the reason: exit status 2 and nothing written, never a run with the
// defaults as if there were no file.
void TestBatchCommand::unreadableSettingsAreNamed()
{
    QFETCH(bool, given);
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    const QString path = given ? shoot.top.filePath(QStringLiteral("preset.00f")) : user.SettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (entry == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (entry == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (entry == QLatin1String("loop"))
        QVERIFY(QFile::link(path, path));
    else if (entry == QLatin1String("dead"))
        QVERIFY(QFile::link(path + QStringLiteral(".gone"), path));
    else
        QVERIFY(QDir().mkdir(path));
    QStringList arguments{"--batch", "SRC", "--dest", "DEST"};
    if (given)
        arguments << QStringLiteral("--settings") << path;

    const TOutcome run = Run(user, shoot, arguments);
    QVERIFY2(run.exitCode == 2, qPrintable(run.err));
    const QString said =
        QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString(reason).replace(QStringLiteral("%1"), path));
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(Files(shoot.Destination()), QStringList());
}

void TestBatchCommand::rerunAfterAStoppedRun_data()
{
    // How the two rules are asked for: on the command line, or by the
    // options the window keeps beside a settings file, the user's own or
    // one given with --settings.
    QTest::addColumn<QString>("asked");
    QTest::newRow("--keep-going, --skip-existing") << "flags";
    QTest::newRow("the options beside the user's settings") << "own";
    QTest::newRow("the options beside --settings FILE") << "named";
}

// A shoot with a cut photo (the third of four in name order): the first run
// stops there; asked to skip damaged and saved photos, the next saves the
// fourth alone and names the cut one; with that photo whole again, a last
// run saves it alone. Every photo ends in the destination once, under its
// own name.
void TestBatchCommand::rerunAfterAStoppedRun()
{
    QFETCH(QString, asked);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    const QString cutName = QStringLiteral("p1_cut.jpg");
    const QString cut = shoot.Source() + QLatin1Char('/') + cutName;
    const QByteArray whole = jpegfixtures::Encode(jpegfixtures::Pattern(640, 480));
    QVERIFY(testsupport::WriteAll(cut, whole.left(whole.size() * 3 / 4)));
    QCOMPARE(ListedJpegNames(shoot.Source() + QLatin1Char('/')), (QStringList{"p0.jpg", "p1.JPG", cutName, "p2.jpeg"}));

    // Source names throughout (a fresh install's naming without a caption).
    QStringList arguments{"--batch", "SRC", "--dest", "DEST"};
    QString optionsFile;
    if (asked == QLatin1String("own")) {
        user.Store(1);
        optionsFile = ExtraSettingsPathFor(user.SettingsFile());
    } else if (asked == QLatin1String("named")) {
        const QString file = shoot.top.filePath(QStringLiteral("shoot.00f"));
        TSettingsRecord record = DefaultSettings();
        record.NameMode = 1;
        WriteSettingsFile(file, EncodeSettings(record));
        arguments << QStringLiteral("--settings") << file;
        optionsFile = shoot.top.filePath(QStringLiteral("shoot-options.ini"));
    }
    const TOutcome first = Run(user, shoot, arguments);
    QVERIFY2(first.exitCode == 1, qPrintable(first.err));
    QVERIFY2(first.err.contains(QStringLiteral("Stopped at p1_cut.jpg: 2 of 4 saved\n")), qPrintable(first.err));
    QCOMPARE(Files(shoot.Destination()), (QStringList{"p0.jpg", "p1.JPG"}));

    if (optionsFile.isEmpty())
        arguments << QStringLiteral("--keep-going") << QStringLiteral("--skip-existing");
    else
        QVERIFY(testsupport::WriteAll(optionsFile, "[options]\nskip-damaged=true\nskip-existing=true\n"));
    const QByteArray firstSaved = testsupport::ReadAll(shoot.Destination() + QStringLiteral("/p0.jpg"));
    const TOutcome second = Run(user, shoot, arguments);
    QVERIFY2(second.exitCode == 1, qPrintable(second.err));
    for (const QString& line : {QStringLiteral("1/4: p0.jpg already saved as %1/p0.jpg\n").arg(shoot.Destination()),
                                QStringLiteral("3/4: p1_cut.jpg skipped: p1_cut.jpg is damaged: part of the picture "
                                               "is missing\n"),
                                QStringLiteral("\nDone: 1 of 4 saved, 2 already saved, 1 skipped: p1_cut.jpg\n")})
        QVERIFY2(second.err.contains(line), qPrintable(second.err));
    QCOMPARE(Files(shoot.Destination()), (QStringList{"p0.jpg", "p1.JPG", "p2.jpeg"}));
    // Left as the first run saved it.
    QCOMPARE(testsupport::ReadAll(shoot.Destination() + QStringLiteral("/p0.jpg")), firstSaved);

    QVERIFY(testsupport::WriteAll(cut, whole));
    const TOutcome third = Run(user, shoot, arguments);
    QVERIFY2(third.exitCode == 0, qPrintable(third.err));
    QVERIFY2(third.err.endsWith(QStringLiteral("\nDone: 1 of 4 saved, 3 already saved\n")), qPrintable(third.err));
    QCOMPARE(Files(shoot.Destination()), (QStringList{"p0.jpg", "p1.JPG", cutName, "p2.jpeg"}));
    QCOMPARE(WidthOf(shoot.Destination() + QLatin1Char('/') + cutName), 1000);
}

void TestBatchCommand::savesInTheWebFormats_data()
{
    QTest::addColumn<QByteArray>("kept");  // the options file beside the settings ("": none)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");     // where the outputs are: "Out" or "Shoot"
    QTest::addColumn<QString>("extension");  // of every output
    QTest::addColumn<bool>("trashed");       // the originals are in the Trash

    const QStringList toDest{"--batch", "SRC", "--dest", "DEST"};
    const QStringList replace{"--batch", "SRC", "--overwrite-originals"};
    QTest::newRow("--format webp --quality 60")
        << QByteArray() << toDest + QStringList{"--format", "webp", "--quality", "60"} << "Out"
        << ".webp" << false;
    QTest::newRow("--format webp --lossless")
        << QByteArray() << toDest + QStringList{"--format", "webp", "--lossless"} << "Out"
        << ".webp" << false;
    QTest::newRow("kept avif") << QByteArray("[options]\nformat=avif\nquality=50\n") << toDest << "Out"
                               << ".avif" << false;
    QTest::newRow("kept avif, --format jpeg")
        << QByteArray("[options]\nformat=avif\n") << toDest + QStringList{"--format", "jpeg"} << "Out"
        << ".jpg" << false;
    QTest::newRow("kept webp, --png") << QByteArray("[options]\nformat=webp\n") << toDest + QStringList{"--png"}
                                      << "Out"
                                      << ".png" << false;
    // Originals go in another format only when the command line says so.
    QTest::newRow("kept webp, --overwrite-originals: JPEG in place")
        << QByteArray("[options]\nformat=webp\n") << replace << "Shoot"
        << ".jpg" << true;
    QTest::newRow("--overwrite-originals --format avif: beside, originals in the Trash")
        << QByteArray() << replace + QStringList{"--format", "avif"} << "Shoot"
        << ".avif" << true;
}

// Every photo saved in the format asked for, under its source name with the
// format's extension, at the size the settings give; originals replaced
// only as the command line says.
void TestBatchCommand::savesInTheWebFormats()
{
    QFETCH(QByteArray, kept);
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QString, extension);
    QFETCH(bool, trashed);
    TUser user;
    TShoot shoot;
    shoot.AddPhotos();
    user.Store(1);  // source names
    if (!kept.isEmpty())
        QVERIFY(testsupport::WriteAll(ExtraSettingsPathFor(user.SettingsFile()), kept));

    // A dry run names the files the run then writes, and writes nothing.
    const TOutcome dry = Run(user, shoot, arguments + QStringList{"--dry-run"});
    QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
    QStringList originals = PhotoNames;
    originals.sort();
    QCOMPARE(Files(shoot.Source()), originals);
    QVERIFY(Files(shoot.Destination()).isEmpty());

    const TOutcome run = Run(user, shoot, arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(SavedAt(run.err), SavedAt(dry.out));
    QCOMPARE(SavedAt(run.err).size(), PhotoNames.size());
    const QString where = shoot.top.filePath(folder) + QLatin1Char('/');
    QStringList expected;
    for (const QString& name : PhotoNames)
        expected << (extension == QLatin1String(".jpg") ? name : QFileInfo(name).completeBaseName() + extension);
    expected.sort();
    QCOMPARE(Files(where), expected);
    for (const QString& name : expected) {
        const QByteArray bytes = testsupport::ReadAll(where + name);
        if (extension == QLatin1String(".webp"))
            QCOMPARE(SniffPictureFormat(bytes), std::optional(TPictureFormat::WebP));
        else if (extension == QLatin1String(".avif"))
            QVERIFY(IsAvifData(bytes));
        else if (extension == QLatin1String(".png"))
            QCOMPARE(SniffPictureFormat(bytes), std::optional(TPictureFormat::Png));
        else
            QCOMPARE(SniffPictureFormat(bytes), std::optional(TPictureFormat::Jpeg));
        QCOMPARE(WidthOf(where + name), 1000);
    }
    QStringList inTrash = Files(user.Trash() + QStringLiteral("files"));
    QCOMPARE(inTrash, trashed ? originals : QStringList{});
    if (!trashed)
        QCOMPARE(Files(shoot.Source()), originals);
}

QTEST_MAIN(TestBatchCommand)
#include "test_batchcommand.moc"
