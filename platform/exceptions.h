// SPDX-License-Identifier: GPL-3.0-or-later
// The exception family every command raises and the one dispatcher shows.
//
// Exception carries the finished message text; nothing is formatted later.
// EJPEG marks codec failures ("JPEG error #%d"), EFOpenError and
// EFCreateError the file errors ("Cannot open file "%s". %s", "Cannot
// create file "%s". %s"), EFolderCreateError a folder that cannot be made
// ("Cannot create folder "%s". %s"). std::bad_alloc is not wrapped: the dispatcher turns
// it into "Out of memory" itself.
#pragma once

#include <QString>
#include <exception>

namespace lumivast {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

class EJPEG : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    // path: the full path as the user knows it; reason: the system's text.
    EFOpenError(const QString& path, const QString& reason)
        : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))
    {
    }
};

class EFCreateError : public Exception {
public:
    EFCreateError(const QString& path, const QString& reason)
        : Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason))
    {
    }
};

class EFolderCreateError : public Exception {
public:
    EFolderCreateError(const QString& folder, const QString& reason)
        : Exception(QStringLiteral("Cannot create folder \"%1\". %2").arg(folder, reason))
    {
    }
};

class EFWriteError : public Exception {
public:
    EFWriteError(const QString& path, const QString& reason)
        : Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason))
    {
    }
};

// The system's text for an errno value, as the file errors show it.
QString SystemErrorText(int errnum);

}  // namespace lumivast
