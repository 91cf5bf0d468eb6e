// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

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

}  // namespace testsupport
