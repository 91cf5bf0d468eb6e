// `lumivast --batch` as a user meets it: the real program, copied out of the
// build tree so that it keeps its settings where an installed one does (in
// XDG_CONFIG_HOME, not beside itself), run with a home, settings and Trash
// of each test's own. It replaces an original only when its command line
// says --overwrite-originals, whatever the settings say; with no caption to
// name by it keeps the source names; a source without a photo is an error
// that names what it skipped.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchengine.h"
#include "app/folderlist.h"
#include "app/settings.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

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
    void noPhotosIsAnError_data();
    void noPhotosIsAnError();
    void flagsMatchSettings_data();
    void flagsMatchSettings();
    void badValueWritesNothing();
    void dryRunNamesAsTheRunWill_data();
    void dryRunNamesAsTheRunWill();
    void reportTellsEachPhoto_data();
    void reportTellsEachPhoto();
    void recursiveKeepsTheTree();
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

void TestBatchCommand::noPhotosIsAnError_data()
{
    QTest::addColumn<QStringList>("entries");  // in SOURCE; "x/" a folder
    QTest::addColumn<QString>("given");        // SOURCE as typed, in the working folder
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("says");  // stderr's last line

    QStringList many;
    for (int i = 12; i >= 1; --i)
        many << QStringLiteral("IMG_%1.HEIC").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("empty") << QStringList{} << "Shoot" << QStringList{} << "No photos in Shoot";
    QTest::newRow("other files, in name order")
        << QStringList{"notes.txt", "b.png", "A.heic"} << "Shoot/" << QStringList{}
        << "No photos in Shoot/ (skipped 3 other files: A.heic, b.png, notes.txt)";
    QTest::newRow("one other file") << QStringList{"IMG_1.heic"} << "./Shoot" << QStringList{}
                                    << "No photos in ./Shoot (skipped 1 other file: IMG_1.heic)";
    QTest::newRow("folders only") << QStringList{"2024/", "2023/"} << "Shoot" << QStringList{}
                                  << "No photos in Shoot (skipped 2 folders: 2023/, 2024/)";
    QTest::newRow("files and a folder") << QStringList{"raw/", "a.png"} << "Shoot" << QStringList{}
                                        << "No photos in Shoot (skipped 1 other file and 1 folder: a.png, raw/)";
    QTest::newRow("hidden entries are not named")
        << QStringList{".thumbnails/", ".directory"} << "Shoot" << QStringList{} << "No photos in Shoot";
    QTest::newRow("many: the first five")
        << many << "Shoot" << QStringList{}
        << "No photos in Shoot (skipped 12 other files: IMG_01.HEIC, IMG_02.HEIC, IMG_03.HEIC, IMG_04.HEIC, "
           "IMG_05.HEIC and 7 more)";
    QTest::newRow("with --files") << QStringList{"a.png"} << "Shoot" << QStringList{"--files", "a.png"}
                                  << "No photos in Shoot (skipped 1 other file: a.png)";
    QTest::newRow("with --overwrite-originals")
        << QStringList{"a.png"} << "Shoot" << QStringList{"--overwrite-originals"}
        << "No photos in Shoot (skipped 1 other file: a.png)";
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

QTEST_MAIN(TestBatchCommand)
#include "test_batchcommand.moc"
