// SPDX-License-Identifier: GPL-3.0-or-later
// Broken and hostile files and folders through the window: files that go
// bad between the scan and their load, a source folder removed while
// listed, destinations that are no folder, refuse writing, vanish or fill up,
// a command that runs out of memory, and a batch over a folder that mixes
// good photos with one broken file. Each case must end in a clear message,
// leave every existing file as it was, and let the program go on.
#include "app/Unit1.h"
#include "jpegfixtures.h"
#include "platform/exceptions.h"
#include "platform/jpegimage.h"
#include "platform/safefile.h"
#include "scriptedui.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csetjmp>
#include <optional>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

using namespace lumivast;
using testsupport::Entries;
using testsupport::TScriptedUi;

namespace {

constexpr int UseSourceName = 1, Overwrite = 3;
constexpr int FitWidth = 0;

const testsupport::TPrivateTrash trash;

// Process of the 100 x 20000 strip at width 3000, text strip on.
QString TooLargeText()
{
    return QStringLiteral("strip.jpg would become 3000 x 600030 px, more than the 65500 px a JPEG side can have");
}

// ---- the file system

// Every entry under a folder with its content, so that any change shows.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content = info.isSymLink() ? "link to " + info.symLinkTarget().toUtf8()
                             : info.isFile()
                                 ? QCryptographicHash::hash(testsupport::ReadAll(path), QCryptographicHash::Sha256)
                                 : QByteArray("other");
        entries.insert(path.mid(folder.size()), content);
    }
    return entries;
}

// Root passes every permission check, so for as long as this lives the
// thread reaches the file system as the unprivileged user "nobody": then a
// 0555 folder or a 0000 file refuses it as it would refuse a user. As
// anyone else the permission bits apply anyway and nothing changes.
class TAsOrdinaryUser {
public:
    TAsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(65534);
        ::setfsuid(65534);
        active_ = true;
    }
    ~TAsOrdinaryUser()
    {
        if (!active_)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
    TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;

private:
    bool active_ = false;
};

// Whether a folder really refuses new files to the ordinary user.
bool RefusesNewFiles(const QString& folder)
{
    const TAsOrdinaryUser user;
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return errno == EACCES;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

// A temporary folder an ordinary user may enter and read.
void OpenToEveryone(const QTemporaryDir& dir)
{
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
}

// ---- JPEG files

QByteArray Photo(int width, int height)
{
    return jpegfixtures::Encode(jpegfixtures::Pattern(width, height));
}

// A complete, valid JPEG file: libjpeg reads it to its end marker without a
// single warning (no premature end, no corrupt data), and its size.
struct TStrictErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings;
};

void StrictFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TStrictErrors*>(info->err)->jump, 1);
}

void StrictMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<TStrictErrors*>(info->err)->warnings;
}

bool StrictDecode(jpeg_decompress_struct& info, TStrictErrors& err, const QByteArray& bytes, JSAMPROW row, QSize* size)
{
    if (setjmp(err.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width > 4096)
        return false;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, &row, 1);
    jpeg_finish_decompress(&info);
    *size = QSize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    return err.warnings == 0 && bytes.endsWith("\xFF\xD9");
}

bool CompleteJpeg(const QByteArray& bytes, QSize* size)
{
    jpeg_decompress_struct info{};
    TStrictErrors err{};
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = StrictFail;
    err.pub.emit_message = StrictMessage;
    std::vector<JSAMPLE> row(4096 * 3);
    const bool ok = StrictDecode(info, err, bytes, row.data(), size);
    jpeg_destroy_decompress(&info);
    return ok;
}

// ---- the window

// A window with a source folder of photos listed and a destination chosen;
// Process fits to 120 on the longer side with its default border and strip.
struct HostileWindow : testsupport::TWindowFixture {
    explicit HostileWindow(const QMap<QString, QByteArray>& files)
    {
        OpenToEveryone(source);
        OpenToEveryone(destination);
        for (auto f = files.begin(); f != files.end(); ++f)
            AddFile(f.key(), f.value());
        Open();
        ChooseSource();
        ChooseDestination();
        form->ImgSize->SetValue(120);
        form->SizeTo->SetItemIndex(2);
        form->SaveName->SetItemIndex(UseSourceName);
    }
    void Select(const QString& name) { form->TntListBox1->setCurrentRow(Row(name)); }
    QSize Shown() const
    {
        const TJPEGImage* g = form->Picture().Graphic();
        return g ? QSize(g->Width(), g->Height()) : QSize();
    }
};

// How a listed file goes bad after the scan listed it.
enum class Spoil { Delete, Unreadable, Folder, Fifo, DeviceLink, DanglingLink, LinkLoop, Emptied, HugeHeader };

void SpoilFile(const QString& path, Spoil how)
{
    const QByteArray name = QFile::encodeName(path);
    if (how != Spoil::Unreadable && how != Spoil::Emptied && how != Spoil::HugeHeader)
        QFile::remove(path);
    switch (how) {
    case Spoil::Delete:
        break;
    case Spoil::Unreadable:
        ::chmod(name.constData(), 0);
        break;
    case Spoil::Folder:
        QDir().mkdir(path);
        break;
    case Spoil::Fifo:
        ::mkfifo(name.constData(), 0644);
        break;
    case Spoil::DeviceLink:
        QFile::link(QStringLiteral("/dev/zero"), path);
        break;
    case Spoil::DanglingLink:
        QFile::link(path + QStringLiteral(".gone"), path);
        break;
    case Spoil::LinkLoop:
        QFile::link(path, path);
        break;
    case Spoil::Emptied:
        testsupport::WriteAll(path, QByteArray());
        break;
    case Spoil::HugeHeader:
        testsupport::WriteAll(path, jpegfixtures::WithSize(Photo(16, 16), 65000, 65000));
        break;
    }
}

QString OpenError(const QString& path, const QString& reason)
{
    return StandardErrorText(EFOpenError(path, reason).Message());
}

}  // namespace

Q_DECLARE_METATYPE(Spoil)

class TestHostileWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void fileSpoiledAfterTheScan_data();
    void fileSpoiledAfterTheScan();
    void sourceFolderRemovedWhileListed();
    void undecodableNameIsNotListed();
    void destinationHazards_data();
    void destinationHazards();
    void overwriteInAReadOnlyFolder();
    void outOfMemoryInACommand();
    void outOfMemoryEndsABatch();
    void mixedBatchStopsAtTheFirstBroken_data();
    void mixedBatchStopsAtTheFirstBroken();
};

void TestHostileWindow::cleanup()
{
    SetWriteFaultForTesting(-1, 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestHostileWindow::fileSpoiledAfterTheScan_data()
{
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<QString>("reason");  // empty: the message is given in full below
    QTest::newRow("deleted") << Spoil::Delete << SystemErrorText(ENOENT);
    QTest::newRow("made unreadable") << Spoil::Unreadable << SystemErrorText(EACCES);
    QTest::newRow("replaced by a folder") << Spoil::Folder << SystemErrorText(EISDIR);
    // A FIFO would block the window for ever, /dev/zero would fill memory.
    QTest::newRow("replaced by a FIFO") << Spoil::Fifo << QStringLiteral("Not a regular file");
    QTest::newRow("replaced by a link to /dev/zero") << Spoil::DeviceLink << QStringLiteral("Not a regular file");
    QTest::newRow("replaced by a dangling link") << Spoil::DanglingLink << SystemErrorText(ENOENT);
    QTest::newRow("replaced by a link to itself") << Spoil::LinkLoop << SystemErrorText(ELOOP);
    QTest::newRow("emptied") << Spoil::Emptied << QString();
    QTest::newRow("rewritten with a 65000 x 65000 header") << Spoil::HugeHeader << QString();
}

// Both ways in: Reload of the photo shown, which went bad since it was
// loaded, and a click on it in the list after another photo was shown. Each
// shows the reason and keeps the picture shown and the path that names it.
void TestHostileWindow::fileSpoiledAfterTheScan()
{
    QFETCH(Spoil, spoil);
    QFETCH(QString, reason);
    HostileWindow w({{"bad.jpg", Photo(30, 20)}, {"good.jpg", Photo(50, 40)}});
    const QString bad = w.Src("bad.jpg");
    w.Select("good.jpg");
    w.Select("bad.jpg");
    QCOMPARE(w.Shown(), QSize(30, 20));
    SpoilFile(bad, spoil);

    QString expected;
    if (spoil == Spoil::Emptied)
        expected = QStringLiteral("bad.jpg is empty (JPEG error #%1)").arg(JERR_INPUT_EMPTY);
    else if (spoil == Spoil::HugeHeader)
        expected = QStringLiteral("bad.jpg: JPEG image too large (65000 x 65000 pixels)");
    else
        expected = OpenError(bad, reason);

    {
        const TAsOrdinaryUser user;  // for the unreadable file
        w.form->TntButton6->click();
    }
    if (spoil == Spoil::Unreadable && w.ui.errors.isEmpty())
        QSKIP("this file system lets this user read a file without read permission");
    QCOMPARE(w.ui.errors, QStringList{expected});
    QCOMPARE(w.Shown(), QSize(30, 20));
    QCOMPARE(w.form->TntEdit2->text(), bad);

    w.Select("good.jpg");
    {
        const TAsOrdinaryUser user;
        w.Select("bad.jpg");
    }
    QCOMPARE(w.ui.errors, QStringList(2, expected));
    QCOMPARE(w.Shown(), QSize(50, 40));
    QCOMPARE(w.form->TntEdit2->text(), w.Src("good.jpg"));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 50 x 40 px"));
}

// The whole source folder goes while its files are listed: a click reports
// the missing file, AUTO stops at its first file with the same message and
// writes nothing, and F5 empties the list without a word.
void TestHostileWindow::sourceFolderRemovedWhileListed()
{
    HostileWindow w({{"a.jpg", Photo(30, 20)}, {"b.jpg", Photo(40, 30)}});
    const QString other = w.form->TntListBox1->item(1)->text();
    const QString first = w.form->TntListBox1->item(0)->text();
    w.form->Selectall1->trigger();
    QVERIFY(QDir(w.source.path()).removeRecursively());

    w.Select(other);
    QCOMPARE(w.ui.errors, QStringList{OpenError(w.Src(other), SystemErrorText(ENOENT))});
    QVERIFY(testsupport::RunAuto(*w.form));
    QCOMPARE(w.ui.messages, QStringList{EFOpenError(w.Src(first), SystemErrorText(ENOENT)).Message()});
    QCOMPARE(Entries(w.destination.path()), QStringList());
    QVERIFY(w.form->Aborted);

    QTest::keyClick(w.form.get(), Qt::Key_F5);
    QCOMPARE(w.form->TntListBox1->count(), 0);
    QCOMPARE(w.form->PanelText(3), QStringLiteral("Files: 0/0"));
    QCOMPARE(w.ui.errors.size(), 1);
    QVERIFY(w.form->Picture().HasGraphic());
}

// Names in any script are listed, loaded and saved under their own name; a
// name that is not valid text in the file system's encoding cannot be
// handed back to the system, so it is not listed - and nothing breaks.
void TestHostileWindow::undecodableNameIsNotListed()
{
    QMap<QString, QByteArray> files;
    const QStringList names{QString::fromUtf8("Ελλάδα.JPG"), QString::fromUtf8("נוף ים.jpeg"),
                            QString::fromUtf8("夕焼け 🌅.jpg"), QString::fromUtf8("e\u0301te\u0301.jpg")};
    for (const QString& name : names)
        files.insert(name, Photo(40, 30));
    HostileWindow w(files);
    // "café latin-1.jpg" with the é as the single byte Latin-1 has for it.
    const QByteArray raw = QFile::encodeName(w.source.path()) + "/caf\xE9 latin-1.jpg";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray photo = Photo(40, 30);
    QCOMPARE(::write(fd, photo.constData(), static_cast<size_t>(photo.size())), photo.size());
    ::close(fd);

    QTest::keyClick(w.form.get(), Qt::Key_F5);
    QStringList listed = w.Listed();
    listed.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(listed, expected);
    for (const QString& name : names) {
        w.Select(name);
        w.form->TntButton5->click();
        QVERIFY2(QFile::exists(w.Dest(name)), qPrintable(name));
    }
    QCOMPARE(w.ui.errors, QStringList());
    // Qt cannot name it either, so the folder's clean-up would miss it.
    QCOMPARE(::unlink(raw.constData()), 0);
}

namespace {

// What can be wrong with the destination when SAVE runs.
enum class Hazard { IsAFile, InsideAFile, Vanished, ReplacedByAFile, ReadOnly, FullDiskPng, ReadOnlyFileSystem };

}  // namespace

Q_DECLARE_METATYPE(Hazard)

void TestHostileWindow::destinationHazards_data()
{
    QTest::addColumn<Hazard>("hazard");
    QTest::newRow("a file, not a folder") << Hazard::IsAFile;
    QTest::newRow("a path inside a file") << Hazard::InsideAFile;
    QTest::newRow("removed between two saves") << Hazard::Vanished;
    QTest::newRow("replaced by a file between two saves") << Hazard::ReplacedByAFile;
    QTest::newRow("read-only folder") << Hazard::ReadOnly;
    QTest::newRow("disk full part way through a PNG") << Hazard::FullDiskPng;
    QTest::newRow("read-only file system") << Hazard::ReadOnlyFileSystem;
}

// Each hazard: a clear message, nothing half-written anywhere, the source
// untouched; and once the destination is good again, SAVE works.
void TestHostileWindow::destinationHazards()
{
    QFETCH(Hazard, hazard);
    HostileWindow w({{"photo.jpg", Photo(64, 48)}});
    w.form->TntButton1->click();
    const QMap<QString, QByteArray> source = Snapshot(w.source.path());
    const QString other = w.destination.filePath(QStringLiteral("other.jpg"));
    QVERIFY(testsupport::WriteAll(other, "a file already there"));
    const QString file = w.Dest("photo.jpg");
    QString expected = QStringLiteral("Select a valid destination folder.");
    std::optional<TAsOrdinaryUser> user;

    switch (hazard) {
    case Hazard::IsAFile:
        w.form->TntEdit4->setText(other + QLatin1Char('/'));
        break;
    case Hazard::InsideAFile:
        w.form->TntEdit4->setText(other + QStringLiteral("/sub/"));
        break;
    case Hazard::Vanished:
    case Hazard::ReplacedByAFile:
        w.form->TntButton5->click();
        QVERIFY(QFile::exists(file));
        QVERIFY(QDir(w.destination.path()).removeRecursively());
        if (hazard == Hazard::ReplacedByAFile)
            QVERIFY(testsupport::WriteAll(w.destination.path(), "now a file"));
        break;
    case Hazard::ReadOnly:
        QFile::setPermissions(w.destination.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                        QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!RefusesNewFiles(w.destination.path()))
            QSKIP("the file system lets this user write into a read-only folder");
        expected = StandardErrorText(EFCreateError(file, SystemErrorText(EACCES)).Message());
        user.emplace();
        break;
    case Hazard::FullDiskPng:
        w.form->savepng->setChecked(true);
        SetWriteFaultForTesting(2000, ENOSPC);
        expected = StandardErrorText(EFWriteError(w.Dest("photo.png"), SystemErrorText(ENOSPC)).Message());
        break;
    case Hazard::ReadOnlyFileSystem:
        SetWriteFaultForTesting(0, EROFS);
        expected = StandardErrorText(EFWriteError(file, SystemErrorText(EROFS)).Message());
        break;
    }
    const QMap<QString, QByteArray> destination = Snapshot(w.destination.path());

    w.form->TntButton5->click();
    user.reset();
    if (hazard == Hazard::ReadOnly)
        OpenToEveryone(w.destination);
    QCOMPARE(w.ui.errors, QStringList{expected});
    QCOMPARE(Snapshot(w.destination.path()), destination);
    QCOMPARE(Snapshot(w.source.path()), source);

    // The program goes on.
    SetWriteFaultForTesting(-1, 0);
    QTemporaryDir good;
    w.ui.folders.push_back(good.path());
    w.form->Button2->click();
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QCOMPARE(Entries(good.path()).size(), 1);
}

// Overwrite in a folder the user may not write to: refused, and the photo
// stays exactly as it was.
void TestHostileWindow::overwriteInAReadOnlyFolder()
{
    HostileWindow w({{"photo.jpg", Photo(64, 48)}});
    const QString photo = w.Src("photo.jpg");
    const QByteArray before = testsupport::ReadAll(photo);
    w.form->SaveName->SetItemIndex(Overwrite);
    w.form->TntButton1->click();
    QFile::setPermissions(w.source.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
    if (!RefusesNewFiles(w.source.path()))
        QSKIP("the file system lets this user write into a read-only folder");
    // Yes to replacing it, whether or not a Trash takes it.
    w.ui.answers = {true};
    {
        const TAsOrdinaryUser user;
        w.form->TntButton5->click();
    }
    QFile::setPermissions(w.source.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(w.ui.errors, QStringList{StandardErrorText(EFCreateError(photo, SystemErrorText(EACCES)).Message())});
    QCOMPARE(testsupport::ReadAll(photo), before);
    QCOMPARE(Entries(w.source.path()), QStringList{"photo.jpg"});
}

// Width 3000 of a 100 x 20000 strip asks for a 3000 x 600000 result (5.4
// GB, and no JPEG can have a side of 600000): refused before anything
// changes, with the size it would have had; the cursor comes back, and the
// next Process and SAVE work.
void TestHostileWindow::outOfMemoryInACommand()
{
    HostileWindow w({{"strip.jpg", Photo(100, 20000)}});
    w.form->SizeTo->SetItemIndex(FitWidth);
    w.form->ImgSize->SetValue(3000);
    w.form->TntButton1->click();
    QCOMPARE(w.ui.errors, QStringList{StandardErrorText(TooLargeText())});
    QCOMPARE(w.Shown(), QSize(100, 20000));
    QCOMPARE(w.form->PanelText(0), QStringLiteral("Source Image: 100 x 20000 px"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    w.form->ImgSize->SetValue(200);
    w.form->TntButton1->click();
    w.form->TntButton5->click();
    QCOMPARE(w.ui.errors.size(), 1);
    QCOMPARE(w.Shown().width(), 200);
    QSize saved;
    QVERIFY(CompleteJpeg(testsupport::ReadAll(w.Dest("strip.jpg")), &saved));
    QCOMPARE(saved, w.Shown());
}

// The same refusal ends a batch (shown as raised), nothing is written, and a
// second run with sane options goes through.
void TestHostileWindow::outOfMemoryEndsABatch()
{
    HostileWindow w({{"strip.jpg", Photo(100, 20000)}});
    w.form->Selectall1->trigger();
    w.form->SizeTo->SetItemIndex(FitWidth);
    w.form->ImgSize->SetValue(3000);
    QVERIFY(testsupport::RunAuto(*w.form));
    QCOMPARE(w.ui.errors, QStringList());
    QCOMPARE(w.ui.messages, QStringList{TooLargeText()});
    QCOMPARE(Entries(w.destination.path()), QStringList());
    QVERIFY(w.form->Aborted);
    QVERIFY(!w.form->TntImage1->isHidden());

    w.form->ImgSize->SetValue(100);
    QVERIFY(testsupport::RunAuto(*w.form));
    QCOMPARE(w.ui.messages.size(), 1);
    QCOMPARE(Entries(w.destination.path()), QStringList{"strip.jpg"});
}

namespace {

// The broken file of a mixed folder, and how it is made.
enum class Make { Bytes, Fifo };

QString LoadError(const QByteArray& bytes)
{
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

Q_DECLARE_METATYPE(Make)

void TestHostileWindow::mixedBatchStopsAtTheFirstBroken_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Make>("make");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");  // %1: the file's path; empty: not broken

    const QByteArray photo = Photo(64, 48);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(16, 16, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const QByteArray headerCut = photo.left(jpegfixtures::MarkerSegments(photo).last().offset - 30);
    QCOMPARE(LoadError(headerCut), QStringLiteral("JPEG error #%1").arg(JERR_SOF_NO_SOS));
    QByteArray twelveBit = photo;
    for (const auto& s : jpegfixtures::MarkerSegments(photo))
        if (s.marker == 0xC0) {
            twelveBit[s.offset - 1] = char(0xC1);
            twelveBit[s.offset + 2] = char(12);
        }

    // Every codec failure names the file, says what is wrong and keeps the code.
    QTest::newRow("notes saved as .jpg") << "notes.jpg" << Make::Bytes << QByteArray("Buy film.\n")
                                         << "notes.jpg is not a JPEG file (JPEG error #53)";
    QTest::newRow("PNG named .jpg") << "shot.jpg" << Make::Bytes << png
                                    << "shot.jpg is not a JPEG file (JPEG error #53)";
    QTest::newRow("empty file") << "empty.jpg" << Make::Bytes << QByteArray("")
                                << "empty.jpg is empty (JPEG error #42)";
    QTest::newRow("cut off in its header") << "cut.jpg" << Make::Bytes << headerCut
                                           << "cut.jpg is damaged: Invalid JPEG file structure: missing SOS marker "
                                              "(JPEG error #59)";
    QTest::newRow("65000 x 65000 header") << "huge.jpg" << Make::Bytes << jpegfixtures::WithSize(photo, 65000, 65000)
                                          << QStringLiteral("huge.jpg: JPEG image too large (65000 x 65000 pixels)");
    QTest::newRow("12-bit samples") << "deep.jpg" << Make::Bytes << twelveBit
                                    << "deep.jpg uses 12-bit samples, which lumivast cannot read (JPEG error #15)";
    QTest::newRow("listed, but no picture format (.jp)")
        << "odd.jp" << Make::Bytes << photo << QStringLiteral("Unknown picture file extension (.jp)");
    // Named to sort after plain.jpg: F5 then reloads plain.jpg, the first row,
    // and the only message is the run's.
    QTest::newRow("FIFO named .jpg") << "stream.jpg" << Make::Fifo << QByteArray()
                                     << QStringLiteral("Cannot open file \"%1\". Not a regular file");
    // Loads and shows its head, but a run never saves it unnoticed.
    QTest::newRow("cut off in its scan data") << "head.jpg" << Make::Bytes << photo.left(photo.size() * 3 / 4)
                                              << "head.jpg is damaged: part of the picture is missing";
}

// AUTO over good photos (names in several scripts) and one broken file,
// everything checked: the run saves the good files listed before the broken
// one, each complete and valid, stops there with the loader's message,
// writes nothing else, and leaves the source folder exactly as it was.
void TestHostileWindow::mixedBatchStopsAtTheFirstBroken()
{
    QFETCH(QString, name);
    QFETCH(Make, make);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    // Layout after Process (Max 120, border, 30-row strip) by photo.
    const QMap<QString, std::pair<QByteArray, QSize>> good{
        {QString::fromUtf8("Ελλάδα.jpg"), {Photo(80, 60), QSize(120, 120)}},
        {QString::fromUtf8("夕焼け.JPG"), {Photo(100, 50), QSize(120, 90)}},
        {QString::fromUtf8("נוף.jpeg"), {Photo(60, 40), QSize(120, 110)}},
        {QStringLiteral("plain.jpg"), {Photo(90, 90), QSize(120, 150)}},
    };
    QMap<QString, QByteArray> files;
    for (auto g = good.begin(); g != good.end(); ++g)
        files.insert(g.key(), g.value().first);
    if (make == Make::Bytes)
        files.insert(name, bytes);
    HostileWindow w(files);
    if (make == Make::Fifo) {
        QVERIFY(::mkfifo(QFile::encodeName(w.Src(name)).constData(), 0644) == 0);
        QTest::keyClick(w.form.get(), Qt::Key_F5);
    }
    QCOMPARE(w.form->TntListBox1->count(), 5);
    w.form->TntEdit3->setText(QStringLiteral("caption"));
    w.form->Selectall1->trigger();
    const QMap<QString, QByteArray> source = Snapshot(w.source.path());

    QVERIFY(testsupport::RunAuto(*w.form));

    const int broken = message.isEmpty() ? w.form->TntListBox1->count() : w.Row(name);
    QStringList saved;
    for (int row = 0; row < broken; ++row)
        saved << w.form->TntListBox1->item(row)->text();
    saved.sort();
    QCOMPARE(Entries(w.destination.path()), saved);
    for (const QString& out : saved) {
        QSize size;
        QVERIFY2(CompleteJpeg(testsupport::ReadAll(w.Dest(out)), &size), qPrintable(out));
        QCOMPARE(size, good.contains(out) ? good[out].second : QSize(120, 120));
    }
    if (message.contains(QLatin1String("%1")))
        message = message.arg(w.Src(name));
    QCOMPARE(w.ui.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(w.ui.errors, QStringList());
    QVERIFY(w.form->Aborted);
    QCOMPARE(Snapshot(w.source.path()), source);
}

QTEST_MAIN(TestHostileWindow)
#include "test_hostile_window.moc"
