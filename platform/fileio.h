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

// Every byte of the file at path. A missing, unreadable or folder path, or
// a read that fails part way, throws EFOpenError ("Cannot open file "%s".
// %s"). Exhausted memory throws std::bad_alloc.
QByteArray ReadWholeFile(const QString& path);

// Creates or truncates the file at path and writes bytes whole. Failing to
// create throws EFCreateError, failing to write or close EFWriteError; a
// failed write may leave a partial file behind (no temporary, no rename).
void WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace lumivast
