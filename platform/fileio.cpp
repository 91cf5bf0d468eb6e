// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileio.h"

#include "platform/exceptions.h"
#include "platform/safefile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivast {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens path for reading and hands back its descriptor (the caller closes
// it) with its status in info; refuses anything but a regular file.
int OpenRegularFile(const QString& path, struct stat& info)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not hang the window; it is refused
    // below with every other entry that is not a regular file.
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        throw EFOpenError(path, SystemErrorText(errno));
    if (::fstat(file.Get(), &info) != 0)
        throw EFOpenError(path, SystemErrorText(errno));
    // Opening a folder read-only succeeds on Linux; reading it would not.
    if (S_ISDIR(info.st_mode))
        throw EFOpenError(path, SystemErrorText(EISDIR));
    if (!S_ISREG(info.st_mode))
        throw EFOpenError(path, QStringLiteral("Not a regular file"));
    return file.Release();
}

}  // namespace

QByteArray ReadWholeFile(const QString& path, qsizetype maxBytes)
{
    struct stat info {};
    FileDescriptor file(OpenRegularFile(path, info));

    // The size is only a hint: the file may change while we read. Read until
    // the end (or the limit), growing as needed.
    const qsizetype limit = maxBytes < 0 ? std::numeric_limits<qsizetype>::max() : maxBytes;
    QByteArray bytes;
    qsizetype used = 0;
    qsizetype capacity = std::min(limit, info.st_size > 0 ? static_cast<qsizetype>(info.st_size) + 1 : 65536);
    bytes.resize(capacity);
    while (used < limit) {
        if (used == capacity) {
            capacity = std::min(limit, capacity * 2);
            bytes.resize(capacity);
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, static_cast<size_t>(capacity - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EFOpenError(path, SystemErrorText(errno));
        }
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);
    bytes.squeeze();
    return bytes;
}

TFileReader::TFileReader(const QString& path) : path_(path)
{
    struct stat info {};
    fd_ = OpenRegularFile(path, info);
    size_ = info.st_size;
}

TFileReader::~TFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qsizetype TFileReader::ReadInto(QByteArray& bytes, qsizetype count)
{
    const qsizetype used = bytes.size();
    bytes.resize(used + count);
    qsizetype got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, bytes.data() + used + got, static_cast<size_t>(count - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            bytes.resize(used);
            throw EFOpenError(path_, SystemErrorText(error));
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(used + got);
    return got;
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    WriteFileAtomically(
        path, [&bytes](TWriteSink& out) { out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())); },
        TWriteMode::Replace);
}

}  // namespace lumivast
