// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reading and writing with the file errors the user sees.
//
// Paths are full Unicode; they reach the system through QFile::encodeName.
// The reason in every message is the system's own text for errno
// (SystemErrorText), so "Cannot open file "/a/b.jpg". No such file or
// directory" reads as the system would say it.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumivast {

// Every byte of the regular file at path, or its first maxBytes when
// maxBytes is not negative. A missing or unreadable path, a folder, any
// other entry that is not a regular file (a FIFO would block) and a read
// that fails part way throw EFOpenError ("Cannot open file "%s". %s").
// Exhausted memory throws std::bad_alloc.
QByteArray ReadWholeFile(const QString& path, qsizetype maxBytes = -1);

// A regular file opened for reading from its start, piece by piece, for
// callers that stop before the end. Opening checks and fails as
// ReadWholeFile does; so does a read that fails.
class TFileReader {
public:
    explicit TFileReader(const QString& path);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // The size when opened (the file may change under us: only a hint).
    qint64 Size() const { return size_; }
    // Appends up to count bytes to bytes, growing it; how many came, 0 at
    // the end of the file.
    qsizetype ReadInto(QByteArray& bytes, qsizetype count);

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

// Creates or replaces the file at path with bytes, all or nothing (see
// WriteFileAtomically): EFCreateError or EFWriteError on failure, and the
// file that was there stays as it was.
void WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace lumivast
