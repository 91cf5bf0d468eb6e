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
#include "app/settings.h"
#include "hostilejpegs.h"
#include "jpegfixtures.h"
#include "platform/jpegimage.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lumivast;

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
};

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
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    }

private slots:
    void initTestCase();
    void originalsReplacedOnlyWhenAsked_data();
    void originalsReplacedOnlyWhenAsked();
    void namesWithoutACaption_data();
    void namesWithoutACaption();
    void noPhotosIsAnError_data();
    void noPhotosIsAnError();
    void outOfProportionRefused_data();
    void outOfProportionRefused();
    void unreadableSettingsAreNamed_data();
    void unreadableSettingsAreNamed();
    void rerunAfterAStoppedRun_data();
    void rerunAfterAStoppedRun();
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

QTEST_MAIN(TestBatchCommand)
#include "test_batchcommand.moc"
