// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace lumivast {

namespace {

// Returns -1 when there is no separator, so callers that add 1 start at 0 and take the whole text.
int LastDelimiter(const QString& path)
{
    return static_cast<int>(path.lastIndexOf(PathDelim));
}

// A full stop counts only when it lies after the last separator: in "a.b/c" the dot at 1 is before
// the separator at 3, so the result is -1.
int ExtensionStart(const QString& path)
{
    const int dot = static_cast<int>(path.lastIndexOf(QLatin1Char('.')));
    return dot > LastDelimiter(path) ? dot : -1;
}

// An empty path is refused before any system call; ::stat follows symbolic links, so callers see
// the entry a link leads to.
bool Stat(const QString& path, struct stat& st)
{
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

QString ExtractFileName(const QString& path)
{
    return path.mid(LastDelimiter(path) + 1);
}

QString ExtractFileExt(const QString& path)
{
    const int dot = ExtensionStart(path);
    return dot < 0 ? QString() : path.mid(dot);
}

// In "dir.x/name" with ".txt", the dot sits in the folder part, so the result is "dir.x/name.txt".
QString ChangeFileExt(const QString& path, const QString& extension)
{
    const int dot = ExtensionStart(path);
    return (dot < 0 ? path : path.left(dot)) + extension;
}

// An empty path becomes "/" alone.
QString IncludeTrailingPathDelimiter(const QString& path)
{
    return path.endsWith(PathDelim) ? path : path + PathDelim;
}

// Through Stat, a link to a file counts as a file and a link leading nowhere gives false.
bool FileExists(const QString& path)
{
    struct stat st {};
    return Stat(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const QString& path)
{
    struct stat st {};
    return Stat(path, st) && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling link is an entry here; errors other than ENOENT or
// ENOTDIR, such as a denied permission, give false.
bool NothingAt(const QString& path)
{
    struct stat st {};
    if (path.isEmpty())
        return true;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Empty unless lstat sees a link and stat through it fails; the errno of that failed stat picks
// the message.
QString DeadLinkReason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        ::stat(name.constData(), &st) == 0)
        return QString();
    if (errno == ELOOP)
        return QStringLiteral("It is a symbolic link in a loop of links");
    return QStringLiteral("It is a symbolic link to \"%1\", which does not exist").arg(QFile::symLinkTarget(path));
}

// When lstat fails there is nothing at path, which is no reason to report.
QString NotAFolderReason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return QString();
    if (S_ISLNK(st.st_mode)) {
        struct stat end {};
        if (::stat(name.constData(), &end) != 0)
            return DeadLinkReason(path);
        if (S_ISDIR(end.st_mode))
            return QString();
        return QStringLiteral("It is a symbolic link to \"%1\", which is not a folder").arg(QFile::symLinkTarget(path));
    }
    if (S_ISDIR(st.st_mode))
        return QString();
    return S_ISREG(st.st_mode) ? QStringLiteral("A file is in its place")
                               : QStringLiteral("Something that is not a folder is in its place");
}

// An empty path or one whose attributes cannot be read counts as a folder.
bool IsDirectoryPath(const QString& path)
{
    struct stat st {};
    if (!Stat(path, st))
        return true;
    return S_ISDIR(st.st_mode);
}

// "/bin/tool.exe" gives "/bin/tool.00f"; "/opt/app.d/tool" gives "/opt/app.d/tool.00f".
QString SettingsPathFor(const QString& executablePath)
{
    // The extension is looked for with the separator and the full stop as
    // delimiters, so a full stop in a folder name is not an extension.
    const int dot = static_cast<int>(executablePath.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0 && dot > LastDelimiter(executablePath))
        return executablePath.left(dot) + QStringLiteral(".00f");
    return executablePath + QStringLiteral(".00f");
}

}  // namespace lumivast
