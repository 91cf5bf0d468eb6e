// SPDX-License-Identifier: GPL-3.0-or-later
// Path rules and file-system questions, with '/' as the separator.
//
// Folder texts end in a separator; names keep full Unicode. An "existing
// file" is an entry that exists and is not a folder.
#pragma once

#include <QString>

namespace lumivast {

constexpr QChar PathDelim = QLatin1Char('/');

// The text after the last separator (all of it when there is none).
QString ExtractFileName(const QString& path);
// From the last full stop after the last separator, full stop included;
// empty when there is none.
QString ExtractFileExt(const QString& path);
// The text before that full stop (all of it without one) + extension.
QString ChangeFileExt(const QString& path, const QString& extension);
// Appends a separator unless the text already ends in one.
QString IncludeTrailingPathDelimiter(const QString& path);

bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);
// True for a folder, and for an entry whose attributes cannot be read.
bool IsDirectoryPath(const QString& path);

// The settings file beside an executable: the extension replaced by ".00f",
// or ".00f" appended when the name has none.
QString SettingsPathFor(const QString& executablePath);

}  // namespace lumivast
