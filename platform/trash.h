// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop Trash, as the freedesktop.org Trash specification lays it out:
// the home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash)
// with its files/ and info/ folders, one "<name>.trashinfo" per trashed file
// giving its original path (percent-encoded) and the deletion date, so any
// desktop's file manager lists the file and restores it to where it was.
//
// lumivast trashes only the originals that "Overwrite original file"
// replaces, and it does so without ever leaving the path empty: the original
// gets a second name (a hard link) inside the Trash, and the new file then
// takes the path by an atomic rename (platform/safefile.h, Replace kept in
// the Trash). The bytes in the Trash are the original's, untouched.
//
// Only the home trash is used. A file on another file system than the home
// trash cannot be linked into it; such a file, and any failure to make the
// Trash folders, is refused with ETrashUnavailable and nothing is changed.
//
// Errors: ETrashUnavailable ("Cannot move "<path>" to the Trash: <reason>").
#pragma once

#include "platform/exceptions.h"

#include <QByteArray>
#include <QString>

namespace lumivast {

class ETrashUnavailable : public Exception {
public:
    using Exception::Exception;
};

// The home trash folder (no trailing separator), whether or not it exists.
QString HomeTrashFolder();

// Why the Trash cannot take the file at path, or an empty string when it
// can (the Trash folders exist or can be made, on the same file system as
// the file). Creates the Trash folders when they are missing.
QString TrashRefusal(const QString& path);

// A file given a second name inside the Trash. Until Keep() is called,
// destroying it takes that name and its info file away again, so a
// replacement that fails leaves no stray copy in the Trash.
class TTrashedCopy {
public:
    // Links the existing file at path (absolute, links resolved) into the
    // Trash. Throws ETrashUnavailable.
    explicit TTrashedCopy(const QString& path);
    ~TTrashedCopy();
    TTrashedCopy(const TTrashedCopy&) = delete;
    TTrashedCopy& operator=(const TTrashedCopy&) = delete;

    void Keep() { kept_ = true; }
    // Where the copy lies in the Trash (files/<name>).
    QString TrashedPath() const;

private:
    QByteArray file_;
    QByteArray info_;
    bool kept_ = false;
};

}  // namespace lumivast
