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

// The file list's rule for every photo it shows: a JPEG name
// (IsJpegFileName) or one of the other formats' extensions, .heic .heif
// .hif .avif .webp .png .tif .tiff in any case (platform/pictureformat.h).
bool IsPhotoFileName(const QString& path);

// The names the window's file list shows for folder (which ends in a
// separator), in its order: the folder's entries in the file system's own
// order, without names beginning with a full stop, folders, and names that
// are not photo names (IsPhotoFileName).
QStringList ListedJpegNames(const QString& folder);

}  // namespace lumivast
