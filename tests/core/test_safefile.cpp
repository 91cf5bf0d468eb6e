// SPDX-License-Identifier: GPL-3.0-or-later
// Safe writing: a file appears complete or not at all, nothing is replaced
// by accident, and failures say what went wrong where.
#include "platform/exceptions.h"
#include "platform/safefile.h"

#include "coresupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivast;
using testsupport::Entries;
using testsupport::MessageOf;

// Registering TWriteMode as a metatype lets it serve as a QTest data column, which
// addColumn<TWriteMode> and QFETCH(TWriteMode, ...) both need.
Q_DECLARE_METATYPE(lumivast::TWriteMode)

namespace {

// Captures the array by value, so the writer stays usable after the caller's array is gone, and
// hands the whole array to the sink in one Write call, casting Qt's int size to std::size_t.
TFileWriter WriteBytes(const QByteArray& bytes)
{
    return [bytes](TWriteSink& out) { out.Write(bytes.constData(), std::size_t(bytes.size())); };
}

// Follows links like stat does and masks with 07777, which keeps the permission bits (including
// setuid, setgid and sticky) but drops the file-type bits. The result can then be compared
// directly with values such as 0755.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    // On a failed stat this returns mode_t(-1), which has the type bits set and so can never equal
    // any of the tested permission values.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// Switches the injected write fault off again however a test ends.
struct FaultGuard {
    // A failing QCOMPARE or QVERIFY returns from the test function early, so a reset call placed
    // at the end would be skipped; this destructor still runs on that return.
    ~FaultGuard() { SetWriteFaultForTesting(-1, 0); }
};

}  // namespace

class TestSafeFile : public QObject {
    Q_OBJECT

private slots:
    void createNewWritesWholeFileAndNothingElse()
    {
        // QTemporaryDir deletes the folder when the test ends, so every test starts from an empty
        // folder of its own.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.jpg"));
        const QByteArray content(200000, 'x');
        WriteFileAtomically(path, WriteBytes(content), TWriteMode::CreateNew);
        QCOMPARE(testsupport::ReadAll(path), content);
        // Exactly one entry shows that no temporary file was left beside the result.
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
    }

    // A failure part-way leaves the folder as it was: no temporary file, no
    // new file, the original untouched.
    void failureMidWriteLeavesNothing_data()
    {
        QTest::addColumn<TWriteMode>("mode");
        QTest::addColumn<bool>("writerThrows");
        QTest::addColumn<QString>("expectedMessage");  // %1 = the final path
        // The path is not known until the test creates its temporary folder, so the message keeps
        // a %1 placeholder and the test fills it in later.
        const QString diskFull = QStringLiteral("Cannot write file \"%1\". ") + SystemErrorText(ENOSPC);
        const QString encoderError = QStringLiteral("JPEG error #42");
        QTest::newRow("new, disk full") << TWriteMode::CreateNew << false << diskFull;
        QTest::newRow("new, encoder fails") << TWriteMode::CreateNew << true << encoderError;
        QTest::newRow("overwrite, disk full") << TWriteMode::Replace << false << diskFull;
        QTest::newRow("overwrite, encoder fails") << TWriteMode::Replace << true << encoderError;
    }
    void failureMidWriteLeavesNothing()
    {
        QFETCH(TWriteMode, mode);
        QFETCH(bool, writerThrows);
        QFETCH(QString, expectedMessage);
        // The guard is declared before the fault is armed, so the reset also happens when a later
        // comparison fails.
        FaultGuard guard;
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("other.jpg"));
        // other.jpg is the file that must survive in both modes: in Replace it is the target
        // itself, and in CreateNew it is a bystander.
        QVERIFY(testsupport::WriteAll(other, "keep me"));
        // Overwrite targets an existing file; a new file a free name.
        const QString path =
            dir.filePath(mode == TWriteMode::Replace ? QStringLiteral("other.jpg") : QStringLiteral("new.jpg"));

        // Two writes of 100000 bytes give 200000 in all; the fault limit of 150000 is crossed only
        // during the second write, so some data has already gone out when the failure comes.
        const QByteArray half(100000, 'h');
        TFileWriter writer = [&](TWriteSink& out) {
            out.Write(half.constData(), std::size_t(half.size()));
            if (writerThrows)
                throw EJPEG(QStringLiteral("JPEG error #42"));
            out.Write(half.constData(), std::size_t(half.size()));
        };
        // When the writer throws, no fault is armed, so the exception is the only failure in that
        // row.
        if (!writerThrows)
            SetWriteFaultForTesting(150000, ENOSPC);

        // replace leaves the encoder message unchanged, since it has no %1, whereas QString::arg
        // would warn about a missing placeholder.
        QCOMPARE(MessageOf([&] { WriteFileAtomically(path, writer, mode); }),
                 QString(expectedMessage).replace(QStringLiteral("%1"), path));
        // Only other.jpg remains: no temporary file, and in CreateNew no new.jpg.
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("other.jpg")});
        // Even when Replace fails, the old content is still in place.
        QCOMPARE(testsupport::ReadAll(other), QByteArray("keep me"));
    }

    // The writer's own exception type must reach the caller unchanged rather than being turned
    // into a message, and the folder must still be left empty.
    void writerExceptionTypeSurvives()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                                 WriteFileAtomically(
                                     dir.filePath(QStringLiteral("x.png")), [](TWriteSink&) { throw std::bad_alloc(); },
                                     TWriteMode::CreateNew));
        QVERIFY(Entries(dir.path()).isEmpty());
    }

    // Folders that cannot take a file: the message names the full path and
    // the system's reason, whichever way the file was to be written.
    void unusableFolderIsReported_data()
    {
        QTest::addColumn<TWriteMode>("mode");
        QTest::addColumn<bool>("folderIsFile");
        QTest::newRow("missing folder, new") << TWriteMode::CreateNew << false;
        QTest::newRow("missing folder, overwrite") << TWriteMode::Replace << false;
        QTest::newRow("folder is a file, new") << TWriteMode::CreateNew << true;
        QTest::newRow("folder is a file, overwrite") << TWriteMode::Replace << true;
    }
    void unusableFolderIsReported()
    {
        QFETCH(TWriteMode, mode);
        QFETCH(bool, folderIsFile);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("sub"));
        if (folderIsFile)
            QVERIFY(testsupport::WriteAll(folder, "a file"));
        const QString path = folder + QStringLiteral("/out.jpg");
        // A missing folder gives ENOENT, and a plain file standing where the folder should be
        // gives ENOTDIR. In both cases the message names the final path rather than any temporary
        // one.
        const QString reason = SystemErrorText(folderIsFile ? ENOTDIR : ENOENT);
        QCOMPARE(MessageOf([&] { WriteFileAtomically(path, WriteBytes("data"), mode); }),
                 QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
        // The missing-folder rows leave the test folder empty; the other rows leave only the file
        // "sub".
        QCOMPARE(Entries(dir.path()), folderIsFile ? QStringList{QStringLiteral("sub")} : QStringList{});
    }

    void readOnlyFolderIsReported()
    {
        // root ignores permission bits, so the write would succeed and nothing would be tested.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders; the missing-folder cases cover the error path");
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const QString path = dir.filePath(QStringLiteral("out.jpg"));
        const QString message = MessageOf([&] { WriteFileAtomically(path, WriteBytes("x"), TWriteMode::CreateNew); });
        // Write permission is restored before any comparison, so a failing QCOMPARE cannot stop
        // QTemporaryDir from deleting the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EACCES)));
        QVERIFY(Entries(dir.path()).isEmpty());
    }

    void createNewRefusesExistingEntries_data()
    {
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void createNewRefusesExistingEntries()
    {
        QFETCH(bool, isFolder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        if (isFolder)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.jpg")));
        else
            QVERIFY(testsupport::WriteAll(path, "old"));
        // An existing folder is reported as EISDIR and an existing file as EEXIST; neither is
        // touched.
        QCOMPARE(
            MessageOf([&] { WriteFileAtomically(path, WriteBytes("new"), TWriteMode::CreateNew); }),
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(isFolder ? EISDIR : EEXIST)));
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("x.jpg")});
        if (!isFolder)
            QCOMPARE(testsupport::ReadAll(path), QByteArray("old"));
    }

    // Another program creates the name while we are still writing.
    void createNewNeverReplacesFileThatAppeared()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        // The name is still free when writing starts, but another file takes it before the result
        // is put in place. CreateNew must then fail with EEXIST rather than replace the newcomer.
        TFileWriter writer = [&](TWriteSink& out) {
            QVERIFY(testsupport::WriteAll(path, "theirs"));
            out.Write("ours", 4);
        };
        QCOMPARE(MessageOf([&] { WriteFileAtomically(path, writer, TWriteMode::CreateNew); }),
                 QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EEXIST)));
        QCOMPARE(testsupport::ReadAll(path), QByteArray("theirs"));
        // A single entry also shows that the temporary file holding "ours" was removed.
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("x.jpg")});
    }

    void overwriteKeepsPermissions_data()
    {
        // The modes mix group, other and execute bits, so a result that simply took the default
        // mode for new files would fail at least one row.
        QTest::addColumn<int>("mode");
        QTest::newRow("0600") << 0600;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0755") << 0755;
        QTest::newRow("0664") << 0664;
    }
    void overwriteKeepsPermissions()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("IMG_01.JPG"));
        QVERIFY(testsupport::WriteAll(path, "original"));
        // chmod after creation sets the exact bits, which file creation alone would have reduced
        // by the umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        WriteFileAtomically(path, WriteBytes("replaced"), TWriteMode::Replace);
        QCOMPARE(testsupport::ReadAll(path), QByteArray("replaced"));
        QCOMPARE(ModeOf(path), mode_t(mode));
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("IMG_01.JPG")});
    }

    void overwriteRefusesReadOnlyFile()
    {
        if (::geteuid() == 0)
            QSKIP("root may write to read-only files");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.jpg"));
        QVERIFY(testsupport::WriteAll(path, "original"));
        // The folder stays writable, so the EACCES can only come from the file's own 0444 mode;
        // the original content must survive.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        QCOMPARE(MessageOf([&] { WriteFileAtomically(path, WriteBytes("new"), TWriteMode::Replace); }),
                 QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EACCES)));
        QCOMPARE(testsupport::ReadAll(path), QByteArray("original"));
    }

    void overwriteOfFolderIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        // A folder at the target name is refused with EISDIR in Replace mode as well, and it is
        // left in place.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.jpg")));
        QCOMPARE(MessageOf([&] { WriteFileAtomically(path, WriteBytes("new"), TWriteMode::Replace); }),
                 QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EISDIR)));
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("x.jpg")});
    }

    // Overwriting through a link rewrites the photo, not the link.
    void overwriteThroughSymbolicLinkReplacesTarget()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString target = dir.filePath(QStringLiteral("real/photo.jpg"));
        // The link sits in dir and points into dir/real, so the link and the photo live in
        // different folders.
        const QString link = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(testsupport::WriteAll(target, "original"));
        QVERIFY(QFile::link(target, link));
        WriteFileAtomically(link, WriteBytes("replaced"), TWriteMode::Replace);
        // The link is still a link afterwards, not a regular file put in its place.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(testsupport::ReadAll(target), QByteArray("replaced"));
        // Only photo.jpg in real/ means no temporary file was left next to the target.
        QCOMPARE(Entries(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("photo.jpg")});
    }

    void numberedFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        // The number goes before the last full stop of the file name, as " [n]", and the extension
        // keeps its case. n = 0 leaves the path as it is, and a dot in a folder name does not
        // count: "/d.e/photo" with 1 gives "/d.e/photo [1]".
        QTest::newRow("n = 0") << "/d/photo.jpg" << 0 << "/d/photo.jpg";
        QTest::newRow("first") << "/d/photo.jpg" << 1 << "/d/photo [1].jpg";
        QTest::newRow("many") << "/d/photo.JPG" << 12 << "/d/photo [12].JPG";
        QTest::newRow("last full stop") << "/d/a.b.png" << 2 << "/d/a.b [2].png";
        QTest::newRow("no extension") << "/d/photo" << 3 << "/d/photo [3]";
        QTest::newRow("dot in folder only") << "/d.e/photo" << 1 << "/d.e/photo [1]";
    }
    void numberedFileName()
    {
        QFETCH(QString, path);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(NumberedFileName(path, n), expected);
    }

    void saveUniqueCountsFromTheGivenName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        const QStringList expected = {QStringLiteral("x.jpg"), QStringLiteral("x [1].jpg"),
                                      QStringLiteral("x [2].jpg")};
        // Each call returns the path it actually wrote: the given name first, then "x [1].jpg",
        // then "x [2].jpg", each holding its own index as content.
        for (int i = 0; i < expected.size(); ++i) {
            const QByteArray content = QByteArray::number(i);
            QCOMPARE(SaveUnique(path, WriteBytes(content)), dir.filePath(expected[i]));
            QCOMPARE(testsupport::ReadAll(dir.filePath(expected[i])), content);
        }
        // Sorting puts a space (0x20) before a full stop (0x2E), so the expected order is "x
        // [1].jpg", "x [2].jpg", "x.jpg", which is the order the comparison with Entries uses.
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(Entries(dir.path()), sorted);
    }

    // The free name gets taken while the picture is being written: the
    // next one is used, and the newcomer is left alone.
    void saveUniqueMovesOnWhenNameIsTaken_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("appears");
        QTest::addColumn<QString>("written");
        // With nothing present, x.jpg is chosen, gets taken, and x [1].jpg is used. With x.jpg
        // present, x [1].jpg is chosen, gets taken, and x [2].jpg is used.
        QTest::newRow("free name taken") << QStringList{} << "x.jpg"
                                         << "x [1].jpg";
        QTest::newRow("numbered name taken") << QStringList{"x.jpg"} << "x [1].jpg"
                                             << "x [2].jpg";
    }
    void saveUniqueMovesOnWhenNameIsTaken()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, appears);
        QFETCH(QString, written);
        QTemporaryDir dir;
        for (const QString& name : existing)
            QVERIFY(testsupport::WriteAll(dir.filePath(name), "old"));
        TFileWriter writer = [&](TWriteSink& out) {
            QVERIFY(testsupport::WriteAll(dir.filePath(appears), "theirs"));
            out.Write("ours", 4);
        };
        QCOMPARE(SaveUnique(dir.filePath(QStringLiteral("x.jpg")), writer), dir.filePath(written));
        QCOMPARE(testsupport::ReadAll(dir.filePath(appears)), QByteArray("theirs"));
        QCOMPARE(testsupport::ReadAll(dir.filePath(written)), QByteArray("ours"));
        // The count is the existing files plus the newcomer plus the file that was written, with
        // no temporary file left over.
        QCOMPARE(Entries(dir.path()).size(), existing.size() + 2);
    }

    // A folder does not make a name taken: the file cannot be created there.
    void saveUniqueOntoFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.jpg")));
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        // The folder is not counted as a taken name to step past: SaveUnique fails with EISDIR
        // instead of moving on to "x [1].jpg".
        QCOMPARE(MessageOf([&] { SaveUnique(path, WriteBytes("data")); }),
                 QStringLiteral("Cannot create file \"%1\". %2").arg(path, SystemErrorText(EISDIR)));
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("x.jpg")});
    }

    void saveUniqueFailureLeavesNothing()
    {
        FaultGuard guard;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.jpg"));
        // Ten bytes into a 100-byte write, the armed fault fails with EIO; the message names the
        // given path, and nothing is left behind.
        SetWriteFaultForTesting(10, EIO);
        QCOMPARE(MessageOf([&] { SaveUnique(path, WriteBytes(QByteArray(100, 'x'))); }),
                 QStringLiteral("Cannot write file \"%1\". %2").arg(path, SystemErrorText(EIO)));
        QVERIFY(Entries(dir.path()).isEmpty());
    }

    void unicodePathsKeepTheirNames()
    {
        QTemporaryDir dir;
        // The names mix Latin accents, CJK and a character outside the Basic Multilingual Plane,
        // which takes a surrogate pair in QString. QFile::encodeName has to carry all of them into
        // the bytes given to the system.
        const QString folder = dir.filePath(QStringLiteral("Fotos Ü 写真"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = QStringLiteral("Öl \u00e9t\u00e9 \U0001F305.jpg");
        const QString path = folder + QLatin1Char('/') + name;
        QCOMPARE(SaveUnique(path, WriteBytes("1")), path);
        QCOMPARE(SaveUnique(path, WriteBytes("2")), folder + QStringLiteral("/Öl \u00e9t\u00e9 \U0001F305 [1].jpg"));
        // After two SaveUnique calls and one Replace, the folder holds exactly the original name
        // and its [1] copy, and the original now contains "3".
        WriteFileAtomically(path, WriteBytes("3"), TWriteMode::Replace);
        QCOMPARE(Entries(folder).size(), 2);
        QVERIFY(Entries(folder).contains(name));
        QCOMPARE(testsupport::ReadAll(path), QByteArray("3"));
    }
    // A crash or kill can leave one of our temporary files behind; the next
    // write into that folder removes it, and nothing that merely resembles
    // one, nor one that may still be being written.
    void staleTemporaryFilesAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, link (to an old file elsewhere) or folder
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<TWriteMode>("mode");
        QTest::addColumn<bool>("removed");
        // The rows that are kept show what counts as one of ours: hidden, this prefix, exactly six
        // letters or digits, and ".tmp". The cutoff lies between 23 and 25 hours of age.
        const QString ours = QStringLiteral(".lumivast-Ab3xY9.tmp");
        const auto file = QStringLiteral("file");
        QTest::newRow("ours, 25 hours, new file") << ours << file << 25 << TWriteMode::CreateNew << true;
        QTest::newRow("ours, a week, replaced file") << ours << file << 24 * 7 << TWriteMode::Replace << true;
        QTest::newRow("ours, 23 hours") << ours << file << 23 << TWriteMode::CreateNew << false;
        QTest::newRow("ours, just written") << ours << file << 0 << TWriteMode::Replace << false;
        // An old link or folder with a matching name is kept. The link row also checks that the
        // file it points to is not touched.
        QTest::newRow("link with our name") << ours << QStringLiteral("link") << 48 << TWriteMode::CreateNew << false;
        QTest::newRow("folder with our name")
            << ours << QStringLiteral("folder") << 48 << TWriteMode::CreateNew << false;
        QTest::newRow("seven random characters")
            << QStringLiteral(".lumivast-Ab3xY9Z.tmp") << file << 48 << TWriteMode::CreateNew << false;
        QTest::newRow("five random characters")
            << QStringLiteral(".lumivast-Ab3xY.tmp") << file << 48 << TWriteMode::CreateNew << false;
        QTest::newRow("punctuation in the random part")
            << QStringLiteral(".lumivast-Ab-x.9.tmp") << file << 48 << TWriteMode::CreateNew << false;
        QTest::newRow("other extension") << QStringLiteral(".lumivast-Ab3xY9.jpg") << file << 48 << TWriteMode::Replace
                                         << false;
        QTest::newRow("not hidden") << QStringLiteral("lumivast-Ab3xY9.tmp") << file << 48 << TWriteMode::CreateNew
                                    << false;
        QTest::newRow("another program's")
            << QStringLiteral(".otherapp-Ab3xY9.tmp") << file << 48 << TWriteMode::CreateNew << false;
    }
    void staleTemporaryFilesAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, ageHours);
        QFETCH(TWriteMode, mode);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        // The link target lives in a separate temporary folder, so it is outside the folder being
        // cleaned, and only its content can show whether it was followed.
        QTemporaryDir elsewhere;
        const QString entry = dir.filePath(name);
        const QString linkTarget = elsewhere.filePath(QStringLiteral("target.jpg"));
        if (kind == QLatin1String("file")) {
            QVERIFY(testsupport::WriteAll(entry, "left over"));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(testsupport::WriteAll(linkTarget, "someone's photo"));
            QVERIFY(QFile::link(linkTarget, entry));
        } else {
            QVERIFY(QDir().mkdir(entry));
        }
        // Age the entry itself (for a link, the link and its target both).
        const timespec then{std::time(nullptr) - ageHours * 3600, 0};
        const timespec times[2] = {then, then};
        // AT_SYMLINK_NOFOLLOW sets the times of the link itself rather than of what it points to.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        if (kind == QLatin1String("link"))
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(linkTarget).constData(), times, 0), 0);
        const QString target = dir.filePath(QStringLiteral("lumivast.00f"));
        // In Replace mode the target must already exist, so the cleanup is tested on both paths:
        // writing a new file and replacing one.
        if (mode == TWriteMode::Replace)
            QVERIFY(testsupport::WriteAll(target, "old settings"));

        WriteFileAtomically(target, WriteBytes("new"), mode);

        QCOMPARE(testsupport::ReadAll(target), QByteArray("new"));
        // When the entry is kept it sits beside the target, and sorting matches the order used by
        // the comparison with Entries.
        const QStringList expected =
            removed ? QStringList{QStringLiteral("lumivast.00f")} : QStringList{name, QStringLiteral("lumivast.00f")};
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(Entries(dir.path()), sorted);
        if (kind == QLatin1String("link"))
            QCOMPARE(testsupport::ReadAll(linkTarget), QByteArray("someone's photo"));
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file rather than in a header.
QTEST_MAIN(TestSafeFile)
#include "test_safefile.moc"
