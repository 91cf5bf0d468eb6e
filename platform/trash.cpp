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
// private to the user. Returns 0 or the errno.
int MakeFolder(const QString& folder, bool privateFolder)
{
    if (QFileInfo(folder).isDir())
        return 0;
    if (!QDir().mkpath(folder))
        return QFileInfo::exists(folder) ? ENOTDIR : EACCES;
    if (privateFolder)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return 0;
}

// The Trash ready to take the file at path: "" or the reason it is not.
QString Readiness(const QString& path)
{
    const QString trash = HomeTrashFolder();
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        if (const int err = MakeFolder(folder, true))
            return QStringLiteral("there is no Trash folder at %1 (%2)").arg(trash, Reason(err));
    struct stat file {
    }, files{};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return Reason(errno);
    if (::stat(QFile::encodeName(trash + QStringLiteral("/files")).constData(), &files) != 0)
        return Reason(errno);
    if (file.st_dev != files.st_dev)
        return QStringLiteral("it is on another file system than the Trash");
    return QString();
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

QString HomeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

QString TrashRefusal(const QString& path)
{
    return Readiness(path);
}

TTrashedCopy::TTrashedCopy(const QString& path)
{
    if (const QString reason = Readiness(path); !reason.isEmpty())
        Refuse(path, reason);
    const QString trash = HomeTrashFolder();
    const QString name = ExtractFileName(path);
    const QByteArray info = QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")),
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
