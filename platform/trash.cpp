// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trash.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivast {

namespace {

QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void Refuse(const QString& path, const QString& reason)
{
    throw ETrashUnavailable(QStringLiteral("Cannot move \"%1\" to the Trash: %2").arg(path, reason));
}

// Makes folder (and its parents) when missing; the Trash's own folders are
// private to the user. Returns "" or why it cannot: a dead link or a file in
// the way is said as such, not as the system's "Permission denied".
QString MakeFolder(const QString& folder, bool privateFolder)
{
    if (QFileInfo(folder).isDir())
        return QString();
    if (QDir().mkpath(folder)) {
        if (privateFolder)
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        return QString();
    }
    // The first folder on the way that is not one says why.
    for (QString step = folder; !step.isEmpty() && step != QLatin1String("/"); step = QFileInfo(step).path()) {
        if (const QString reason = NotAFolderReason(step); !reason.isEmpty())
            return QStringLiteral("%1 cannot be made: %2").arg(step, reason);
        if (QFileInfo(step).isDir())
            break;
    }
    return QStringLiteral("%1 cannot be made (%2)").arg(folder, Reason(EACCES));
}

// A folder of the user's own that no link leads to: the Trash folders of a
// volume must be, or another user could read or swap what goes in.
QString CheckOwnFolder(const QString& folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(folder, Reason(errno));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(folder);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (st.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    return QString();
}

// Makes the private folder at path when missing (its parent must exist) and
// checks it is the user's own; "" or why not.
QString OwnFolder(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be made (%2)").arg(folder, Reason(errno));
    return CheckOwnFolder(folder);
}

QString TrashFolders(const QString& trash)
{
    for (const QString& folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        if (const QString reason = OwnFolder(folder); !reason.isEmpty())
            return reason;
    return QString();
}

TTopDirLookup& TopDirLookup()
{
    static TTopDirLookup lookup;
    return lookup;
}

QString TopDirOf(const QString& path)
{
    const TTopDirLookup& lookup = TopDirLookup();
    return lookup ? lookup(path) : VolumeTopDir(path);
}

// The nearest folder at or above path that exists.
QString ExistingAncestor(QString path)
{
    while (!QFileInfo(path).isDir() && QFileInfo(path).path() != path)
        path = QFileInfo(path).path();
    return path;
}

// Where the file at path goes in the Trash: the Trash folder, and the top
// folder its info files' paths are relative to (empty for the home trash,
// whose info files hold absolute paths). Made as needed.
struct TTrashPlace {
    QString Folder;
    QString TopDir;
    QString Refusal;
};

TTrashPlace PlaceFor(const QString& path)
{
    TTrashPlace place;
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0) {
        place.Refusal = Reason(errno);
        return place;
    }
    const QString home = HomeTrashFolder();
    const QString top = TopDirOf(path);
    if (top.isEmpty()) {
        place.Refusal = QStringLiteral("the top folder of its drive cannot be found");
        return place;
    }
    if (top == TopDirOf(ExistingAncestor(home))) {
        // The home trash's own volume: a second name there costs nothing.
        place.Folder = home;
        place.Refusal = MakeFolder(home, true);
        if (place.Refusal.isEmpty())
            place.Refusal = TrashFolders(home);
        struct stat files {};
        if (place.Refusal.isEmpty() &&
            ::stat(QFile::encodeName(home + QStringLiteral("/files")).constData(), &files) == 0 &&
            files.st_dev != file.st_dev)
            place.Refusal = QStringLiteral("it is on another file system than the Trash");
        return place;
    }
    place.TopDir = top;
    place.Refusal = VolumeTrash(top, place.Folder);
    return place;
}

// The n-th name the Trash may give a file: "a.jpg", "a.2.jpg", "a.3.jpg"...
QString TrashName(const QString& name, int n)
{
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QStringLiteral("%1.%2").arg(name).arg(n);
    return QStringLiteral("%1.%2%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

}  // namespace

QString VolumeTopDir(const QString& path)
{
    struct stat st {};
    QString here = QFileInfo(path).canonicalFilePath();
    if (here.isEmpty() || ::stat(QFile::encodeName(here).constData(), &st) != 0)
        return QString();
    if (!S_ISDIR(st.st_mode))
        here = QFileInfo(here).path();
    const dev_t device = st.st_dev;
    for (;;) {
        const QString parent = QFileInfo(here).path();
        struct stat up {};
        if (parent == here || ::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != device)
            return here;
        here = parent;
    }
}

TTopDirLookup SetTopDirLookup(TTopDirLookup lookup)
{
    return std::exchange(TopDirLookup(), std::move(lookup));
}

QString VolumeTrash(const QString& topDir, QString& folder)
{
    const QString uid = QString::number(::getuid());
    const QString shared = topDir + QStringLiteral("/.Trash");
    // The administrator's shared Trash, used only when it is exactly what
    // the Trash specification asks for: a real folder, sticky, so users
    // cannot remove each other's folders in it.
    struct stat st {};
    if (::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (OwnFolder(mine).isEmpty() && TrashFolders(mine).isEmpty()) {
            folder = mine;
            return QString();
        }
    }
    folder = topDir + QStringLiteral("/.Trash-") + uid;
    QString reason = OwnFolder(folder);
    if (reason.isEmpty())
        reason = TrashFolders(folder);
    if (reason.isEmpty())
        return QString();
    if (const QString link = NotAFolderReason(folder); !link.isEmpty())
        reason = QStringLiteral("%1: %2").arg(folder, link);
    return QStringLiteral("the drive has no Trash it can use: %1").arg(reason);
}

QString HomeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

QString TrashRefusal(const QString& path)
{
    return PlaceFor(path).Refusal;
}

TTrashedCopy::TTrashedCopy(const QString& path)
{
    const TTrashPlace place = PlaceFor(path);
    if (!place.Refusal.isEmpty())
        Refuse(path, place.Refusal);
    const QString& trash = place.Folder;
    const QString name = ExtractFileName(path);
    // A volume's Trash names the file relative to the volume's top folder.
    const QString recorded = place.TopDir.isEmpty() ? path : QDir(place.TopDir).relativeFilePath(path);
    const QByteArray info = QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(recorded, "/")),
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                                .toUtf8();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = TrashName(name, n);
        // The info file, created exclusively, reserves the name (as the
        // Trash specification has it); the file follows it.
        const QByteArray infoPath =
            QFile::encodeName(trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Refuse(path, Reason(errno));
        }
        const bool written = ::write(fd, info.constData(), static_cast<size_t>(info.size())) == info.size();
        const int writeErr = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            Refuse(path, Reason(writeErr));
        }
        const QByteArray filePath = QFile::encodeName(trash + QStringLiteral("/files/") + candidate);
        if (::link(QFile::encodeName(path).constData(), filePath.constData()) == 0) {
            file_ = filePath;
            info_ = infoPath;
            return;
        }
        const int err = errno;
        ::unlink(infoPath.constData());
        if (err != EEXIST)
            Refuse(path, Reason(err));
    }
    Refuse(path, Reason(EEXIST));
}

TTrashedCopy::~TTrashedCopy()
{
    if (kept_)
        return;
    ::unlink(file_.constData());
    ::unlink(info_.constData());
}

QString TTrashedCopy::TrashedPath() const
{
    return QFile::decodeName(file_);
}

}  // namespace lumivast
