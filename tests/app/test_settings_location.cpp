// Where the options live (portable, build tree or per user), how the settings
// files are written through symbolic links, and the folders the dialogs
// remember.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Unit1.h"
#include "app/settings.h"
#include "platform/exceptions.h"
#include "scriptedui.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivast;
using testsupport::TScriptedUi;

namespace {

// Wraps symlink(2) and returns true on success. The target need not exist, which the dangling-link
// rows rely on.
bool Link(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// The default record is encoded once, at static initialisation, and shared by every test in this
// file as bytes to write and compare.
const TSettingsBytes Record = EncodeSettings(DefaultSettings());

QByteArray RecordBytes()
{
    // Copies the shared record into a QByteArray for comparison with file contents and for
    // building variants such as an older or one-byte-longer file.
    return QByteArray(reinterpret_cast<const char*>(Record.data()), Record.size());
}

}  // namespace

class TestSettingsLocation : public QObject {
    Q_OBJECT
private slots:
    void location_data();
    void location();
    void perUserFolderMadeAtFirstSave();
    void writeThroughLink_data();
    void writeThroughLink();
    void folderMemoryRoundTrip();
    void folderMemoryRefusesForeignLink();
    void dialogsOpenWhereTheyLeftOff();
};

// The program's folder is laid out per row, then asked where its options go.
void TestSettingsLocation::location_data()
{
    QTest::addColumn<QString>("beside");    // what stands at bin/lumivast.00f: "", file, empty, folder, dangling
    QTest::addColumn<bool>("buildTree");    // bin/CMakeFiles/ exists
    QTest::addColumn<bool>("readOnly");     // bin/ is read-only
    QTest::addColumn<QString>("xdg");       // XDG_CONFIG_HOME, "<abs>" for an absolute folder of the fixture
    QTest::addColumn<QString>("expected");  // "beside", "xdg" or "home"

    // Expected results: a file beside the program, even an empty one, makes the program portable,
    // even when bin/ is read-only. So does a build tree, marked by CMakeFiles/. A folder or a
    // dangling link at that name does not count. XDG_CONFIG_HOME is used only when it is absolute;
    // otherwise the path falls under home's .config.
    QTest::newRow("installed, XDG_CONFIG_HOME set") << "" << false << false << "<abs>"
                                                    << "xdg";
    QTest::newRow("installed in a read-only folder") << "" << false << true << "<abs>"
                                                     << "xdg";
    QTest::newRow("XDG_CONFIG_HOME unset") << "" << false << false << ""
                                           << "home";
    QTest::newRow("XDG_CONFIG_HOME relative") << "" << false << false << "config"
                                              << "home";
    QTest::newRow("portable: settings file present") << "file" << false << false << "<abs>"
                                                     << "beside";
    QTest::newRow("portable: empty file present") << "empty" << false << false << "<abs>"
                                                  << "beside";
    QTest::newRow("portable in a read-only folder") << "file" << false << true << "<abs>"
                                                    << "beside";
    QTest::newRow("build tree") << "" << true << false << "<abs>"
                                << "beside";
    QTest::newRow("a folder of that name is no settings file") << "folder" << false << false << "<abs>"
                                                               << "xdg";
    QTest::newRow("a dangling link is no settings file") << "dangling" << false << false << "<abs>"
                                                         << "xdg";
}

void TestSettingsLocation::location()
{
    QFETCH(QString, beside);
    QFETCH(bool, buildTree);
    QFETCH(bool, readOnly);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString exe = bin + QStringLiteral("/lumivast");
    QVERIFY(testsupport::WriteAll(exe, "#!"));
    const QString besidePath = bin + QStringLiteral("/lumivast.00f");
    if (beside == QLatin1String("file"))
        QVERIFY(testsupport::WriteAll(besidePath, RecordBytes()));
    else if (beside == QLatin1String("empty"))
        QVERIFY(testsupport::WriteAll(besidePath, QByteArray()));
    else if (beside == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(besidePath));
    else if (beside == QLatin1String("dangling"))
        QVERIFY(Link(dir.filePath(QStringLiteral("gone")), besidePath));
    if (buildTree)
        QVERIFY(QDir().mkdir(bin + QStringLiteral("/CMakeFiles")));
    if (readOnly)
        QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
    // "<abs>" becomes a folder inside the fixture that is never created. This lets the checks
    // below show that asking for the location made nothing.
    const QString xdgHome = xdg == QLatin1String("<abs>") ? dir.filePath(QStringLiteral("xdg")) : xdg;
    const QString home = dir.filePath(QStringLiteral("home"));

    // The permissions are restored straight after the call so that QTemporaryDir can remove bin/
    // afterwards.
    const TSettingsLocation location = SettingsLocationFor(exe, xdgHome, home);
    ::chmod(QFile::encodeName(bin).constData(), 0755);

    QString record;
    if (expected == QLatin1String("beside"))
        record = besidePath;
    else if (expected == QLatin1String("xdg"))
        record = xdgHome + QStringLiteral("/lumivast/lumivast.00f");
    else
        record = home + QStringLiteral("/.config/lumivast/lumivast.00f");
    QCOMPARE(location.RecordPath, record);
    // The folder-memory file always lives in the same folder as the record, whichever location was
    // chosen.
    QCOMPARE(location.FolderMemoryPath, QFileInfo(record).path() + QStringLiteral("/lumivast-folders.ini"));
    // Asking creates nothing.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("xdg"))));
    QVERIFY(!QFileInfo::exists(home));
}

// The per-user folder does not exist before the first close; saving makes it
// (and a missing XDG_CONFIG_HOME above it), private to the user.
void TestSettingsLocation::perUserFolderMadeAtFirstSave()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("lumivast"));
    // XDG_CONFIG_HOME sits two levels below the fixture under "new", which does not exist yet, so
    // the first write has to create both levels.
    const QString xdg = dir.filePath(QStringLiteral("new/config"));
    const TSettingsLocation location = SettingsLocationFor(exe, xdg, dir.path());
    WriteSettingsFile(location.RecordPath, Record);
    QCOMPARE(testsupport::ReadAll(location.RecordPath), RecordBytes());
    for (const QString& folder : {xdg, xdg + QStringLiteral("/lumivast")}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // Both the XDG folder and the lumivast folder inside it must have mode 0700 exactly.
        QCOMPARE(st.st_mode & 0777, 0700u);
    }
}

// A link at the settings path is followed only to an earlier settings file
// (regular, 0 or 104 bytes); whatever else it points at stays untouched.
void TestSettingsLocation::writeThroughLink_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    // Each row builds the target the link points at and says whether the write must go through it.
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("settings file") << "record" << true;
    QTest::newRow("link to a link to a settings file") << "chain" << true;
    QTest::newRow("a document") << "document" << false;
    QTest::newRow("a one-byte-longer file") << "long" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("nothing (dangling)") << "dangling" << false;
    QTest::newRow("a device") << "device" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
}

void TestSettingsLocation::writeThroughLink()
{
    QFETCH(QString, target);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lumivast.00f"));
    QString to = dir.filePath(QStringLiteral("target"));
    QByteArray before;
    // "chain" also starts from an empty target, which it then reaches through a second link named
    // "middle".
    if (target == QLatin1String("empty") || target == QLatin1String("chain")) {
        QVERIFY(testsupport::WriteAll(to, before));
    } else if (target == QLatin1String("record")) {
        before = RecordBytes();
        // Changing byte 70 makes the target differ from Record, so a successful write is visible
        // as a change.
        before[70] = 1;  // an older record, so the write shows
        QVERIFY(testsupport::WriteAll(to, before));
    } else if (target == QLatin1String("document")) {
        before = "a letter that must survive\n";
        QVERIFY(testsupport::WriteAll(to, before));
    } else if (target == QLatin1String("long")) {
        // One byte longer than a record, which is enough for the link to be refused.
        before = RecordBytes() + 'x';
        QVERIFY(testsupport::WriteAll(to, before));
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(to));
    } else if (target == QLatin1String("device")) {
        // The device row points straight at /dev/null, so no target is created inside the fixture.
        to = QStringLiteral("/dev/null");
    } else if (target == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(to).constData(), 0600), 0);
    }
    if (target == QLatin1String("chain")) {
        const QString middle = dir.filePath(QStringLiteral("middle"));
        QVERIFY(Link(to, middle));
        QVERIFY(Link(middle, path));
    } else {
        QVERIFY(Link(to, path));
    }
    // /dev/null's device number is taken before the write so the test can check afterwards that it
    // is still the same character device.
    struct stat devBefore {};
    if (target == QLatin1String("device"))
        QCOMPARE(::stat("/dev/null", &devBefore), 0);

    if (written) {
        WriteSettingsFile(path, Record);
        QCOMPARE(testsupport::ReadAll(to), RecordBytes());
        QVERIFY(QFileInfo(path).isSymLink());  // the link stays a link
    } else {
        bool refused = false;
        try {
            WriteSettingsFile(path, Record);
        } catch (const EFCreateError& e) {
            // Only an EFCreateError whose message starts with the path counts as a refusal. Any
            // other exception escapes and fails the test.
            refused = e.Message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path));
        }
        QVERIFY(refused);
        QVERIFY(QFileInfo(path).isSymLink());
        if (target == QLatin1String("device")) {
            struct stat devAfter {};
            QCOMPARE(::stat("/dev/null", &devAfter), 0);
            QVERIFY(S_ISCHR(devAfter.st_mode));
            QCOMPARE(devAfter.st_rdev, devBefore.st_rdev);
        } else if (target == QLatin1String("document") || target == QLatin1String("long")) {
            QCOMPARE(testsupport::ReadAll(to), before);
        } else if (target == QLatin1String("dangling")) {
            QVERIFY(!QFileInfo::exists(to));
        }
        // No temporary file left behind.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
            target == QLatin1String("device") || target == QLatin1String("dangling") ? 1 : 2);
    }
}

void TestSettingsLocation::folderMemoryRoundTrip()
{
    QTemporaryDir dir;
    // The folder-memory path is derived from the record path as lumivast-folders.ini in the same
    // folder.
    const QString memory = FolderMemoryPathFor(dir.filePath(QStringLiteral("cfg/lumivast.00f")));
    QCOMPARE(memory, dir.filePath(QStringLiteral("cfg/lumivast-folders.ini")));
    QCOMPARE(LastFolder(memory, TFolderKind::Source), QString());  // no file yet

    // Any path survives: spaces, '%', '=', a line break, non-ASCII.
    const QString source = QStringLiteral("/home/ana/Pictures/Ferien 100% = schön\nTeil 2/");
    const QString destination = QStringLiteral("/home/ana/Web/");
    RememberFolder(memory, TFolderKind::Source, source);
    RememberFolder(memory, TFolderKind::Destination, destination);
    QCOMPARE(LastFolder(memory, TFolderKind::Source), source);
    QCOMPARE(LastFolder(memory, TFolderKind::Destination), destination);
    const QByteArray text = testsupport::ReadAll(memory);
    // The stored text starts with the [folders] section and puts the source line first, with '%'
    // escaped as %25. The check stops before the non-ASCII letter, and the destination line ends
    // the file.
    QVERIFY2(text.startsWith("[folders]\nsource=/home/ana/Pictures/Ferien 100%25 = sch"), text.constData());
    QVERIFY(text.endsWith("destination=/home/ana/Web/\n"));

    // A file that is not ours yields nothing, and a new choice replaces it.
    QVERIFY(testsupport::WriteAll(memory, QByteArray("\xff\xfe garbage\n[other]\nsource=/x/\n", 30)));
    QCOMPARE(LastFolder(memory, TFolderKind::Source), QString());
    // A new choice overwrites the foreign file, and the value can be read back.
    RememberFolder(memory, TFolderKind::Destination, destination);
    QCOMPARE(LastFolder(memory, TFolderKind::Destination), destination);
}

void TestSettingsLocation::folderMemoryRefusesForeignLink()
{
    QTemporaryDir dir;
    const QString memory = dir.filePath(QStringLiteral("lumivast-folders.ini"));
    const QString big = dir.filePath(QStringLiteral("big"));
    // One byte more than MaxFolderMemorySize means this is not a folder-memory file.
    // RememberFolder must throw through the link and leave the target byte for byte.
    const QByteArray bigBytes(MaxFolderMemorySize + 1, 'x');
    QVERIFY(testsupport::WriteAll(big, bigBytes));
    QVERIFY(Link(big, memory));
    QVERIFY_THROWS_EXCEPTION(EFCreateError, RememberFolder(memory, TFolderKind::Source, QStringLiteral("/a/")));
    QCOMPARE(testsupport::ReadAll(big), bigBytes);
}

// The Source and Destination dialogs each open at the folder last chosen in
// them, in this run or an earlier one.
void TestSettingsLocation::dialogsOpenWhereTheyLeftOff()
{
    QTemporaryDir settings;
    // photos serves as the source folder. The settings folder doubles as the destination.
    QTemporaryDir photos;
    const QString path = settings.filePath(QStringLiteral("lumivast.00f"));
    const QString source = photos.path() + QLatin1Char('/');
    const QString destination = settings.path() + QLatin1Char('/');
    {
        // The first form lives in its own scope and is destroyed before the second is built, so
        // the second sees only what the first left on disk.
        TScriptedUi ui;
        TForm1 form(ui, path);
        // ui.folders holds the answers the scripted folder dialogs give, in order. ui.folderStarts
        // records where each dialog opened, and on a first run both open with no folder.
        ui.folders = {photos.path(), settings.path()};
        form.Button1->click();
        form.Button2->click();
        QCOMPARE(ui.folderStarts, (QStringList{QString(), QString()}));
    }
    TScriptedUi ui;
    TForm1 form(ui, path);
    // This time ui.folders is empty, so the first click is cancelled. The third click still opens
    // at source because the cancel stored nothing. Each remembered folder comes back with a
    // trailing slash.
    form.Button1->click();  // cancelled: remembers nothing new
    form.Button2->click();
    form.Button1->click();
    QCOMPARE(ui.folderStarts, (QStringList{source, destination, source}));
    // None of the clicks may have reported an error through the scripted UI.
    QVERIFY(ui.errors.isEmpty());
}

// QTEST_MAIN supplies main(). The .moc include provides the meta-object code for the Q_OBJECT
// class declared in this file.
QTEST_MAIN(TestSettingsLocation)
#include "test_settings_location.moc"
