// The Trash on every drive: which Trash folder a volume's files go to and how
// it is made (on a folder standing in for a volume's top), the info file a
// volume's Trash writes (a path relative to the top), a real second file
// system where one can be mounted, and the words for a Trash that cannot be.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trash.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivast;

namespace {

const QString Uid = QString::number(::getuid());

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// While it lives, the folder given stands for the top of a volume of its
// own, and every other path for the root's.
class TFakeVolume {
public:
    explicit TFakeVolume(const QString& top)
    {
        previous_ = SetTopDirLookup([top](const QString& path) {
            return path == top || path.startsWith(top + QLatin1Char('/')) ? top : QStringLiteral("/");
        });
    }
    ~TFakeVolume() { SetTopDirLookup(previous_); }
    TFakeVolume(const TFakeVolume&) = delete;
    TFakeVolume& operator=(const TFakeVolume&) = delete;

private:
    TTopDirLookup previous_;
};

QString InfoOf(const QString& trash, const QString& name)
{
    return QString::fromUtf8(
        testsupport::ReadAll(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")));
}

}  // namespace

class TestTrash : public QObject {
    Q_OBJECT

private slots:
    void volumeTrashChosen_data();
    void volumeTrashChosen();
    void copyOnAnotherVolume();
    void noTrashOnTheVolume();
    void homeTrashThatIsADeadLink();
    void realSecondFileSystem();
};

void TestTrash::volumeTrashChosen_data()
{
    QTest::addColumn<QString>("setup");    // what the volume's top holds before
    QTest::addColumn<QString>("chosen");   // the Trash folder, relative to the top ("" none)
    QTest::addColumn<QString>("refusal");  // the start of the reason when none
    const QString own = QStringLiteral(".Trash-") + Uid;
    const QString shared = QStringLiteral(".Trash/") + Uid;
    QTest::newRow("nothing: .Trash-UID made") << "" << own << "";
    QTest::newRow("sticky .Trash: UID made in it") << "sticky" << shared << "";
    QTest::newRow("sticky .Trash with UID") << "sticky uid" << shared << "";
    QTest::newRow(".Trash not sticky") << "plain" << own << "";
    QTest::newRow(".Trash a link to a sticky folder") << "link" << own << "";
    QTest::newRow("sticky .Trash, UID a link") << "sticky uidlink" << own << "";
    QTest::newRow(".Trash-UID already there") << "own" << own << "";
    QTest::newRow(".Trash-UID a file") << "ownfile"
                                       << ""
                                       << "the drive has no Trash it can use: ";
    QTest::newRow(".Trash-UID a dead link") << "owndead"
                                            << ""
                                            << "the drive has no Trash it can use: ";
}

// The administrator's sticky .Trash holds a folder per user; anything else
// (no .Trash, a plain folder, a link, a link in place of the user's folder)
// leaves the user's own .Trash-UID, made private. A .Trash-UID that is not
// a folder of the user's own is refused with the reason.
void TestTrash::volumeTrashChosen()
{
    QFETCH(QString, setup);
    QFETCH(QString, chosen);
    QFETCH(QString, refusal);
    QTemporaryDir top, elsewhere;
    const QString own = top.filePath(QStringLiteral(".Trash-") + Uid);
    const QString shared = top.filePath(QStringLiteral(".Trash"));
    if (setup.startsWith(QLatin1String("sticky")) || setup == QLatin1String("plain")) {
        QVERIFY(QDir().mkdir(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), setup == QLatin1String("plain") ? 0777 : 01777), 0);
    }
    if (setup == QLatin1String("sticky uid"))
        QCOMPARE(::mkdir(QFile::encodeName(shared + QLatin1Char('/') + Uid).constData(), 0755), 0);
    if (setup == QLatin1String("sticky uidlink"))
        QVERIFY(QFile::link(elsewhere.path(), shared + QLatin1Char('/') + Uid));
    if (setup == QLatin1String("link")) {
        QCOMPARE(::chmod(QFile::encodeName(elsewhere.path()).constData(), 01777), 0);
        QVERIFY(QFile::link(elsewhere.path(), shared));
    }
    if (setup == QLatin1String("own"))
        QCOMPARE(::mkdir(QFile::encodeName(own).constData(), 0755), 0);
    if (setup == QLatin1String("ownfile"))
        QVERIFY(testsupport::WriteAll(own, "not a folder"));
    if (setup == QLatin1String("owndead"))
        QVERIFY(QFile::link(top.filePath(QStringLiteral("gone")), own));

    QString folder;
    const QString reason = VolumeTrash(top.path(), folder);
    if (chosen.isEmpty()) {
        QVERIFY2(reason.startsWith(refusal) && reason.contains(own), qPrintable(reason));
        if (setup == QLatin1String("owndead"))
            QVERIFY2(reason.contains(QStringLiteral("which does not exist")), qPrintable(reason));
        return;
    }
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QCOMPARE(folder, top.filePath(chosen));
    // What it made is private; a folder of the user's that was there stays
    // as the user set it.
    const bool there = setup == QLatin1String("sticky uid") || setup == QLatin1String("own");
    for (const QString& inside : {QString(), QStringLiteral("/files"), QStringLiteral("/info")}) {
        const mode_t mode = ModeOf(folder + inside);
        QVERIFY(S_ISDIR(mode));
        QCOMPARE(mode & 0777, mode_t(inside.isEmpty() && there ? 0755 : 0700));
    }
    // Nothing was made anywhere else: not in the link's folder.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A photo on another volume goes to that volume's Trash, byte for byte
// (a second name: nothing is copied), its info file naming it relative to
// the volume's top, percent-encoded; the home trash gets nothing.
void TestTrash::copyOnAnotherVolume()
{
    const testsupport::TPrivateTrash home;
    QTemporaryDir volume;
    const TFakeVolume fake(volume.path());
    QVERIFY(QDir(volume.path()).mkpath(QStringLiteral("DCIM/Day 1")));
    const QString photo = volume.filePath(QStringLiteral("DCIM/Day 1/IMG 1%.jpg"));
    QVERIFY(testsupport::WriteAll(photo, "the original"));
    QCOMPARE(TrashRefusal(photo), QString());

    const QString trash = volume.filePath(QStringLiteral(".Trash-") + Uid);
    {
        TTrashedCopy copy(photo);
        QCOMPARE(copy.TrashedPath(), trash + QStringLiteral("/files/IMG 1%.jpg"));
        copy.Keep();
    }
    QCOMPARE(testsupport::ReadAll(trash + QStringLiteral("/files/IMG 1%.jpg")), QByteArray("the original"));
    const QString info = InfoOf(trash, QStringLiteral("IMG 1%.jpg"));
    QVERIFY2(info.startsWith(QStringLiteral("[Trash Info]\nPath=DCIM/Day%201/IMG%201%25.jpg\nDeletionDate=")),
             qPrintable(info));
    QVERIFY(!QFileInfo::exists(home.Files()));

    // A copy not kept takes its name and info file away again.
    {
        const TTrashedCopy dropped(photo);
        QCOMPARE(dropped.TrashedPath(), trash + QStringLiteral("/files/IMG 1%.2.jpg"));
    }
    QCOMPARE(QDir(trash + QStringLiteral("/files")).entryList(QDir::Files), QStringList{"IMG 1%.jpg"});
    QCOMPARE(QDir(trash + QStringLiteral("/info")).entryList(QDir::Files), QStringList{"IMG 1%.jpg.trashinfo"});
}

// Where the volume has no Trash that can be used, the refusal says so and
// names what is in the way; nothing is linked anywhere.
void TestTrash::noTrashOnTheVolume()
{
    const testsupport::TPrivateTrash home;
    QTemporaryDir volume;
    const TFakeVolume fake(volume.path());
    const QString photo = volume.filePath(QStringLiteral("a.jpg"));
    QVERIFY(testsupport::WriteAll(photo, "the original"));
    const QString own = volume.filePath(QStringLiteral(".Trash-") + Uid);
    QVERIFY(testsupport::WriteAll(own, "in the way"));

    const QString reason = TrashRefusal(photo);
    QVERIFY2(reason.startsWith(QStringLiteral("the drive has no Trash it can use: ")) && reason.contains(own),
             qPrintable(reason));
    try {
        const TTrashedCopy copy(photo);
        QFAIL("a Trash took the photo");
    } catch (const ETrashUnavailable& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot move \"%1\" to the Trash: %2").arg(photo, reason));
    }
    QCOMPARE(testsupport::ReadAll(own), QByteArray("in the way"));
    QVERIFY(!QFileInfo::exists(home.Files()));
}

// A home trash that is a link leading nowhere (a data folder moved away) is
// said to be one, not "Permission denied".
void TestTrash::homeTrashThatIsADeadLink()
{
    const testsupport::TPrivateTrash home;
    const QString trash = HomeTrashFolder();
    QVERIFY(QDir().mkpath(QFileInfo(trash).path()));
    QTemporaryDir photos;
    const QString gone = photos.filePath(QStringLiteral("moved away"));
    QVERIFY(QFile::link(gone, trash));
    const QString photo = photos.filePath(QStringLiteral("a.jpg"));
    QVERIFY(testsupport::WriteAll(photo, "the original"));
    // The photos' folder and the home trash on one volume.
    const TFakeVolume fake(QStringLiteral("/nowhere"));

    const QString reason = TrashRefusal(photo);
    QCOMPARE(
        reason,
        QStringLiteral("%1 cannot be made: It is a symbolic link to \"%2\", which does not exist").arg(trash, gone));
    QVERIFY(!QFileInfo::exists(gone));
}

// A tmpfs mounted for the test is a real second file system: the real top
// folder lookup finds its mount point, and the photo goes to its Trash.
void TestTrash::realSecondFileSystem()
{
    const testsupport::TPrivateTrash home;
    QTemporaryDir mountPoint;
    if (::mount("lumivast-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here (%1): needs root and the right to mount")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    struct TUnmount {
        QByteArray path;
        ~TUnmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mountPoint.path())};

    QVERIFY(QDir(mountPoint.path()).mkdir(QStringLiteral("shoot")));
    const QString photo = mountPoint.filePath(QStringLiteral("shoot/a.jpg"));
    QVERIFY(testsupport::WriteAll(photo, "the original"));
    QCOMPARE(VolumeTopDir(photo), mountPoint.path());
    QCOMPARE(VolumeTopDir(mountPoint.path()), mountPoint.path());
    QVERIFY(VolumeTopDir(home.Files()) != mountPoint.path());
    {
        TTrashedCopy copy(photo);
        copy.Keep();
    }
    const QString trash = mountPoint.filePath(QStringLiteral(".Trash-") + Uid);
    QCOMPARE(testsupport::ReadAll(trash + QStringLiteral("/files/a.jpg")), QByteArray("the original"));
    QVERIFY(InfoOf(trash, QStringLiteral("a.jpg")).startsWith(QStringLiteral("[Trash Info]\nPath=shoot/a.jpg\n")));
    QVERIFY(!QFileInfo::exists(home.Files() + QStringLiteral("a.jpg")));
}

QTEST_MAIN(TestTrash)
#include "test_trash.moc"
