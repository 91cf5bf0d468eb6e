// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdint>

namespace testsupport {

// The repository's top folder (set by CTest).
inline QString SourceDir()
{
    return qEnvironmentVariable("LUMIVAST_SOURCE_DIR");
}

inline QString BinaryDir()
{
    return qEnvironmentVariable("LUMIVAST_BINARY_DIR");
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Everything in a folder, hidden entries included, sorted.
inline QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Stores a 32-bit little-endian value at a byte offset of a record (a
// QByteArray, or a std::array of bytes such as a LOGFONTA).
template <typename Bytes>
void Put32(Bytes& bytes, int offset, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<typename Bytes::size_type>(offset + i)] =
            static_cast<typename Bytes::value_type>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// The desktop Trash of a test: XDG_DATA_HOME pointed at a temporary folder
// for as long as this lives, so nothing lands in the real home's Trash.
class TPrivateTrash {
public:
    TPrivateTrash()
    {
        previous_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path()));
    }
    ~TPrivateTrash()
    {
        if (previous_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previous_);
    }
    TPrivateTrash(const TPrivateTrash&) = delete;
    TPrivateTrash& operator=(const TPrivateTrash&) = delete;

    // The Trash's files/ and info/ folders.
    QString Files() const { return home_.path() + QStringLiteral("/Trash/files/"); }
    QString Info() const { return home_.path() + QStringLiteral("/Trash/info/"); }

private:
    QTemporaryDir home_;
    QByteArray previous_;
};

}  // namespace testsupport
