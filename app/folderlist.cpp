// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folderlist.h"

#include "platform/paths.h"
#include "platform/pictureformat.h"

#include <QFile>
#include <algorithm>

#include <dirent.h>

namespace lumivast {

bool IsJpegFileName(const QString& path)
{
    const QString ext = ExtractFileExt(path);
    return !ext.isEmpty() && QStringLiteral(".JPG.JPEG").contains(ext.toUpper());
}

namespace {

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// -1, 0 or 1 as a sorts before, with or after b, without the final tie
// break.
int CompareNatural(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    // Of two names equal by value, the first difference in leading zeros
    // decides.
    int zeros = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            qsizetype ai = i, bj = j;
            while (ai < a.size() && a[ai] == QLatin1Char('0'))
                ++ai;
            while (bj < b.size() && b[bj] == QLatin1Char('0'))
                ++bj;
            qsizetype aEnd = ai, bEnd = bj;
            while (aEnd < a.size() && IsDigit(a[aEnd]))
                ++aEnd;
            while (bEnd < b.size() && IsDigit(b[bEnd]))
                ++bEnd;
            // Without leading zeros, the longer run is the larger number;
            // of equal length, the first differing digit decides.
            if (aEnd - ai != bEnd - bj)
                return aEnd - ai < bEnd - bj ? -1 : 1;
            for (qsizetype k = 0; k < aEnd - ai; ++k)
                if (a[ai + k] != b[bj + k])
                    return a[ai + k] < b[bj + k] ? -1 : 1;
            if (zeros == 0 && ai - i != bj - j)
                zeros = ai - i < bj - j ? -1 : 1;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const char16_t ca = a[i].toCaseFolded().unicode();
        const char16_t cb = b[j].toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;  // a prefix first
    return zeros;
}

}  // namespace

bool NameOrderLess(const QString& a, const QString& b)
{
    const int natural = CompareNatural(a, b);
    if (natural != 0)
        return natural < 0;
    return a < b;
}

bool IsPhotoFileName(const QString& path)
{
    return IsJpegFileName(path) || IsOtherFormatName(path);
}

QStringList ListedJpegNames(const QString& folder)
{
    // The raw directory stream gives every entry in the file system's own
    // order, sorted below. A name that begins with a full stop is skipped
    // before anything else is looked at: "." and ".." and every hidden
    // file.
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
    std::sort(names.begin(), names.end(), NameOrderLess);
    return names;
}

}  // namespace lumivast
