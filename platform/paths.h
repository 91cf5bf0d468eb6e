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
// True when there is no entry at all at path: not even a symbolic link that
// leads nowhere (a missing folder on the way counts as no entry).
bool NothingAt(const QString& path);
// For a symbolic link at path that leads nowhere: "It is a symbolic link
// to "T", which does not exist", or "It is a symbolic link in a loop of
// links"; empty for anything else.
QString DeadLinkReason(const QString& path);
// Why a folder wanted at path is not there in words better than the
// system's: a symbolic link leading nowhere ("It is a symbolic link to "T",
// which does not exist"), a link loop, or another kind of entry in its
// place; empty when there is none of these (path is a folder, a link to
// one, or nothing at all).
QString NotAFolderReason(const QString& path);

// The settings file beside an executable: the extension replaced by ".00f",
// or ".00f" appended when the name has none.
QString SettingsPathFor(const QString& executablePath);

}  // namespace lumivast
