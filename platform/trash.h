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
// A file on the home trash's file system goes to the home trash. A file on
// another file system (a USB stick, a memory card) cannot be linked into it
// and goes to that volume's own Trash, in the volume's top folder $topdir:
// $topdir/.Trash/$UID when the administrator made $topdir/.Trash a real
// folder (not a link) with the sticky bit, else $topdir/.Trash-$UID, made
// private (0700) when missing. Its info files give the path relative to
// $topdir, so the volume's files are restored wherever it is mounted next.
// Where no Trash can take the file (no Trash folder can be made, or one is
// not what it must be), it is refused with ETrashUnavailable, the reason
// said plainly, and nothing is changed.
//
// Errors: ETrashUnavailable ("Cannot move "<path>" to the Trash: <reason>").
#pragma once

#include "platform/exceptions.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace lumivast {

class ETrashUnavailable : public Exception {
public:
    using Exception::Exception;
};

// The home trash folder (no trailing separator), whether or not it exists.
QString HomeTrashFolder();

// The top folder of the file system path lies on (its mount point): the
// highest folder above path on the same device. Empty when path cannot be
// read.
QString VolumeTopDir(const QString& path);

// How the Trash finds the top folder of a path's volume: VolumeTopDir unless
// replaced. Setting one returns the one before (an empty one puts
// VolumeTopDir back); tests stand a folder in for a volume with it.
using TTopDirLookup = std::function<QString(const QString& path)>;
TTopDirLookup SetTopDirLookup(TTopDirLookup lookup);

// The Trash of the volume whose top folder is topDir, made as needed (see
// above), with its files/ and info/ folders; the folder (no trailing
// separator) in folder. Why none can be used, or an empty string.
QString VolumeTrash(const QString& topDir, QString& folder);

// Why no Trash can take the file at path (absolute, links resolved), or an
// empty string when one can: the home trash on its file system, else the
// volume's own. Creates the Trash folders when they are missing.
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
