// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folderlist.h"

#include "platform/paths.h"
#include "platform/pictureformat.h"

#include <QFile>

#include <dirent.h>

namespace lumivast {

bool IsJpegFileName(const QString& path)
{
    const QString ext = ExtractFileExt(path);
    return !ext.isEmpty() && QStringLiteral(".JPG.JPEG").contains(ext.toUpper());
}

bool IsPhotoFileName(const QString& path)
{
    return IsJpegFileName(path) || IsOtherFormatName(path);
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
        if (IsDirectoryPath(path) || !IsPhotoFileName(path))
            continue;
        names << name;
    }
    ::closedir(dir);
    return names;
}

}  // namespace lumivast
