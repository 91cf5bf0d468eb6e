#include "platform/fileio.h"

#include "platform/exceptions.h"

#include <QFile>
#include <cerrno>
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
    // Closes now so the caller sees the error (a full disk may report late).
    int Close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace

QByteArray ReadWholeFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        throw EFOpenError(path, SystemErrorText(errno));

    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        throw EFOpenError(path, SystemErrorText(errno));
    // Opening a folder read-only succeeds on Linux; reading it would not.
    if (S_ISDIR(info.st_mode))
        throw EFOpenError(path, SystemErrorText(EISDIR));

    // The size is only a hint: the file may change while we read, and
    // special files report 0. Read until the end, growing as needed.
    QByteArray bytes;
    qsizetype used = 0;
    qsizetype capacity = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<qsizetype>(info.st_size) + 1 : 65536;
    bytes.resize(capacity);
    for (;;) {
        if (used == capacity) {
            capacity *= 2;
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

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor file(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        throw EFCreateError(path, SystemErrorText(errno));

    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(file.Get(), next, static_cast<size_t>(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw EFWriteError(path, SystemErrorText(errno));
        }
        next += put;
        left -= put;
    }
    if (file.Close() != 0)
        throw EFWriteError(path, SystemErrorText(errno));
}

}  // namespace lumivast
