// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folderlist.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

namespace lumivast {

bool IsJpegFileName(const QString& path)
{
    const QString ext = ExtractFileExt(path);
    return !ext.isEmpty() && QStringLiteral(".JPG.JPEG").contains(ext.toUpper());
}

QStringList ListedJpegNames(const QString& folder)
{
    // The raw directory stream gives every entry in the file system's own
    // order. A name that begins with a full stop is skipped before anything
    // else is looked at: "." and ".." and every hidden file.
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + name;
        if (IsDirectoryPath(path) || !IsJpegFileName(path))
            continue;
        names << name;
    }
    ::closedir(dir);
    return names;
}

namespace {

void ListTree(const QString& folder, const QString& relative, const QString& skip, QStringList& into)
{
    for (const QString& name : ListedJpegNames(folder))
        into << relative + name;
    // QDir leaves hidden folders out unless asked, and NoSymLinks the links.
    const QStringList subfolders =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : subfolders) {
        const QString path = folder + name + QLatin1Char('/');
        if (!skip.isEmpty() && QFileInfo(path).canonicalFilePath() == skip)
            continue;
        ListTree(path, relative + name + QLatin1Char('/'), skip, into);
    }
}

}  // namespace

QStringList ListedJpegTree(const QString& folder, const QString& skip)
{
    QStringList paths;
    ListTree(folder, QString(), skip, paths);
    return paths;
}

}  // namespace lumivast
