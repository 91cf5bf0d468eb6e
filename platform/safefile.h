// SPDX-License-Identifier: GPL-3.0-or-later
// Safe file writing: an output file appears complete or not at all.
//
// Every write goes to a hidden temporary file in the destination folder
// (".lumivast-XXXXXX.tmp", created exclusively) and only then takes its final
// name. Nothing is ever half-written under the final name, and a failure at
// any point (the writer throwing, a full disk, a missing folder, no
// permission) removes the temporary file and leaves what was on disk before
// exactly as it was.
//
// Left-overs: a crash or a kill can still leave a temporary file behind.
// The first write into a folder in a run removes such files of ours from
// that folder (the name pattern above exactly, regular files only, never
// through a link, and only once they are more than a day old, so a copy of
// the program writing there right now keeps its file). This covers the
// destination and the settings file's folder alike.
//
// Durability: Replace flushes the content to disk before the rename, and the
// folder after it, so a crash or power cut never leaves that name without a
// complete file, the old one or the new one. CreateNew and SaveUnique replace
// nothing and do not flush: the two flushes cost 4 to 8 ms per file on an
// SSD, more than encoding and writing a finished photo, and all a power cut
// in the next seconds can cost is that new file (empty or cut short), never
// a source or a file that was there before, as with any program that copies
// without syncing.
//
// Two ways to take the final name:
//   CreateNew - the name must still be free when the file is put in place; a
//               file that appeared there meanwhile is never replaced.
//   Replace   - the file takes the place of whatever file has that name, and
//               keeps the replaced file's permission bits (and owner, where
//               allowed). For a symbolic link the link's target is replaced.
//               A file we may not write to is refused, as truncating it
//               would be.
//
// Errors: failing to create the temporary file or to put it in place throws
// EFCreateError ("Cannot create file "<final path>". <system reason>");
// failing while writing or flushing throws EFWriteError ("Cannot write file
// "<final path>". <system reason>"). An exception thrown by the writer
// callback (an encoder error, std::bad_alloc) propagates unchanged after the
// clean-up.
//
// Paths are full Unicode, encoded for the file system by QFile::encodeName.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

namespace lumivast {

// Where an encoder puts its output: a file being written, or memory.
class TWriteSink {
public:
    virtual ~TWriteSink() = default;
    // Takes all size bytes or throws.
    virtual void Write(const void* data, std::size_t size) = 0;
};

// Produces the whole content of a file through the sink; may throw.
using TFileWriter = std::function<void(TWriteSink& out)>;

enum class TWriteMode {
    CreateNew,
    Replace,
    // Replace, the replaced file kept in the desktop Trash (platform/trash.h)
    // the moment the new file takes its name. When the Trash cannot take it,
    // ETrashUnavailable and nothing is replaced.
    ReplaceToTrash,
};

// Writes the file at finalPath as described above. The folder part of
// finalPath must exist; a path without a separator is taken relative to the
// working folder.
void WriteFileAtomically(const QString& finalPath, const TFileWriter& writer, TWriteMode mode);

// The n-th alternative of a path that is taken: its extension replaced by
// " [n]" and the same extension ("photo.jpg" -> "photo [2].jpg"). Always
// built from the original path, never from an earlier alternative. n == 0
// gives the path itself.
QString NumberedFileName(const QString& path, int n);

// Writes a new file at path, or, when a file already exists there, at the
// first NumberedFileName(path, n), n = 1, 2, ..., at which no file exists.
// This is the name MakeUniqueFileName picks; should that name get taken
// between the test and the creation, the next free one is used instead, so an
// existing file is never replaced. Returns the path actually written.
// A folder at a candidate name does not count as taken, so creating the file
// there fails with EFCreateError, as any other creation failure.
QString SaveUnique(const QString& path, const TFileWriter& writer);

// For tests: once `bytes` more bytes have been written to files by this
// module, every further write fails with errnum (e.g. ENOSPC, EIO), as a full
// disk would. A negative byte count switches the fault off.
void SetWriteFaultForTesting(long long bytes, int errnum);

}  // namespace lumivast
