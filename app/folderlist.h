// SPDX-License-Identifier: GPL-3.0-or-later
// The folder listing: which files of a source folder the file list shows,
// and in which order. The window's list (Source, F5) and the command-line
// batch (`lumivast --batch`) both list a folder here, so they show and work
// on the same photos in the same order.
//
// Window-free: QtCore and the platform's path rules only. Nothing here
// throws; a folder that cannot be read lists nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace lumivast {

// Path rule of the file list: the extension passes when it occurs, upper-
// cased, inside ".JPG.JPEG".
bool IsJpegFileName(const QString& path);

// The names the window's file list shows for folder (which ends in a
// separator), in its order: the folder's entries in the file system's own
// order, without names beginning with a full stop, folders, and names that
// are not JPEG names (IsJpegFileName).
QStringList ListedJpegNames(const QString& folder);

// The photos of folder (ending in a separator) and of every folder below it,
// as paths relative to folder ("a.jpg", "2024/b.jpg"): each folder's own
// photos first, in the window's order (ListedJpegNames), then its
// subfolders one after the other in name order, so the same tree always
// lists the same way. Not entered: folders whose names begin with a full
// stop (as the list leaves hidden entries out), symbolic links to folders
// (a link may lead out of the tree or round in a circle), and the folder
// `skip` (canonical path; a destination inside the source, whose outputs
// must not become inputs).
QStringList ListedJpegTree(const QString& folder, const QString& skip = QString());

}  // namespace lumivast
