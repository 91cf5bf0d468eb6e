// SPDX-License-Identifier: GPL-3.0-or-later
// The folder listing: which files of a source folder the file list shows,
// and in which order (name order, as a file manager shows it). The window's list (Source, F5) and the command-line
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
// separator), in name order (NameOrderLess): the folder's entries without
// names beginning with a full stop, folders, and names that are not photo
// names (IsPhotoFileName).
QStringList ListedJpegNames(const QString& folder);

// The photos of folder (ending in a separator) and of every folder below it,
// as paths relative to folder ("a.jpg", "2024/b.jpg"): each folder's own
// photos first, in the window's order (ListedJpegNames: every photo format,
// in name order), then its subfolders one after the other in name order
// (NameOrderLess: "day2" before "day10"), so the same tree always lists the
// same way. Not entered: folders whose names begin with a full stop (as the
// list leaves hidden entries out), symbolic links to folders (a link may
// lead out of the tree or round in a circle), and the folder `skip`
// (canonical path; a destination inside the source, whose outputs must not
// become inputs).
QStringList ListedJpegTree(const QString& folder, const QString& skip = QString());

// Name order as a file manager shows it, the same on every system:
// - letters compared without case (Unicode case folding, never the
//   locale's rules), so "b.jpg" comes between "A.jpg" and "C.jpg";
// - a run of digits (0-9) against a run of digits compared by its value,
//   so "IMG_2" comes before "IMG_10"; of equal values the one with fewer
//   leading zeros first ("IMG_1" before "IMG_01");
// - names equal in all of that ("a.jpg", "A.jpg") ordered by their UTF-16
//   code units, so no two different names ever compare equal and the
//   order never depends on the file system's listing.
// A strict weak order (total over distinct names), for std::sort.
bool NameOrderLess(const QString& a, const QString& b);

}  // namespace lumivast
