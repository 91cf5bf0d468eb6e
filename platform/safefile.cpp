// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/safefile.h"

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/trash.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivast {

namespace {

// The injected write fault; see SetWriteFaultForTesting.
bool faultArmed = false;
long long faultBytesLeft = 0;
int faultErrno = 0;

QByteArray Encode(const QString& path)
{
    return QFile::encodeName(path);
}

// The folder part of a path, separator included; empty for a bare name.
QString FolderOf(const QString& path)
{
    return path.left(path.lastIndexOf(PathDelim) + 1);
}

// The names TPendingFile gives its temporary files.
constexpr char kTempPrefix[] = ".lumivast-";
constexpr char kTempSuffix[] = ".tmp";
constexpr int kTempRandomLength = 6;

bool IsTempNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Exactly the shape of our own temporary names, so that nothing of anybody
// else's is ever taken for one.
bool IsOwnTemporaryName(const char* name)
{
    const std::size_t prefix = sizeof kTempPrefix - 1;
    const std::size_t suffix = sizeof kTempSuffix - 1;
    if (std::strlen(name) != prefix + kTempRandomLength + suffix)
        return false;
    if (std::strncmp(name, kTempPrefix, prefix) != 0 ||
        std::strcmp(name + prefix + kTempRandomLength, kTempSuffix) != 0)
        return false;
    return std::all_of(name + prefix, name + prefix + kTempRandomLength, IsTempNameChar);
}

// Removes the temporary files a crash or a kill left in folder: our own names
// only, regular files only (a link, even to a file, stays), and only when
// they have not been written to for a day, which no write still in progress
// in another running copy of the program can be. Best effort and silent: a
// file that cannot be removed is simply left. Done once per folder and run,
// so a batch into one folder reads the folder once, not once per photo.
void RemoveStaleTemporaryFiles(const QString& folder)
{
    static std::set<QByteArray> cleaned;
    const QByteArray encoded = folder.isEmpty() ? QByteArray(".") : Encode(folder);
    if (!cleaned.insert(encoded).second)
        return;
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsOwnTemporaryName(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode) && st.st_mtime < dayAgo)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

class TFdSink : public TWriteSink {
public:
    TFdSink(int fd, const QString& displayPath) : fd_(fd), displayPath_(displayPath) {}

    void Write(const void* data, std::size_t size) override
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            std::size_t chunk = size;
            if (faultArmed) {
                if (faultBytesLeft <= 0)
                    throw EFWriteError(displayPath_, SystemErrorText(faultErrno));
                chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(faultBytesLeft));
            }
            const ssize_t n = ::write(fd_, p, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EFWriteError(displayPath_, SystemErrorText(errno));
            }
            // A regular file that takes nothing has no room left.
            if (n == 0)
                throw EFWriteError(displayPath_, SystemErrorText(ENOSPC));
            if (faultArmed)
                faultBytesLeft -= n;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    const QString& displayPath_;
};

// The hidden temporary file that becomes the output. Until it is moved into
// place, destroying it removes it from disk, so every early way out - an
// exception from anywhere - cleans up.
class TPendingFile {
public:
    // Creates the temporary file in folder (a folder text ending in a
    // separator, or empty for the working folder). displayPath is the final
    // path the user asked for; every error names it.
    TPendingFile(const QString& folder, const QString& displayPath) : displayPath_(displayPath)
    {
        RemoveStaleTemporaryFiles(folder);
        static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = QLatin1String(kTempPrefix);
            for (int i = 0; i < kTempRandomLength; ++i)
                name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
            name += QLatin1String(kTempSuffix);
            const QByteArray candidate = Encode(folder + name);
            // 0666 so the umask decides, as for any newly created file.
            fd_ = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = candidate;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw EFCreateError(displayPath_, SystemErrorText(errno));
    }

    ~TPendingFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }

    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    void Fill(const TFileWriter& writer)
    {
        TFdSink sink(fd_, displayPath_);
        writer(sink);
    }

    // Takes over owner and permission bits of the file being replaced. Best
    // effort: a file system without owners or modes refuses and that is fine.
    void CopyOwnerAndMode(const struct stat& original)
    {
        struct stat own {};
        if (::fstat(fd_, &own) == 0 && (own.st_uid != original.st_uid || own.st_gid != original.st_gid)) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, original.st_uid, original.st_gid);
        }
        // After fchown, which may have cleared set-id bits.
        ::fchmod(fd_, original.st_mode & 07777);
    }

    // When replacing, the content reaches the disk before the name does, so
    // a crash never leaves a complete-looking name over incomplete data where
    // a good file used to be. A new name is not flushed (see the header).
    void Finish(bool flush)
    {
        if (flush && ::fsync(fd_) != 0)
            throw EFWriteError(displayPath_, SystemErrorText(errno));
        const int fd = fd_;
        fd_ = -1;
        // close can report a delayed write error (network file systems).
        if (::close(fd) != 0)
            throw EFWriteError(displayPath_, SystemErrorText(errno));
    }

    // Gives the file the name target unless something already has it.
    // Returns 0 or the errno (EEXIST when the name is taken).
    int MoveNoReplace(const QByteArray& target)
    {
        if (::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
            path_.clear();
            return 0;
        }
        int err = errno;
        if (!Unsupported(err))
            return err;
        // A second name plus removing the first is just as exclusive.
        if (::link(path_.constData(), target.constData()) == 0)
            return 0;  // the destructor drops the temporary name
        err = errno;
        if (!Unsupported(err) && err != EPERM)
            return err;
        // No hard links either (FAT): claim the name with an empty file of our
        // own, then replace only that.
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        ::close(fd);
        if (::rename(path_.constData(), target.constData()) == 0) {
            path_.clear();
            return 0;
        }
        err = errno;
        ::unlink(target.constData());
        return err;
    }

    int MoveReplace(const QByteArray& target)
    {
        if (::rename(path_.constData(), target.constData()) != 0)
            return errno;
        path_.clear();
        return 0;
    }

private:
    static bool Unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

    QString displayPath_;
    QByteArray path_;
    int fd_ = -1;
};

// Makes a finished rename survive a power cut; failing here loses nothing
// that the file system had not already promised, so errors are ignored.
void SyncFolder(const QString& folder)
{
    const QByteArray encoded = folder.isEmpty() ? QByteArray(".") : Encode(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The reason shown when a name is held by a folder or a file.
QString TakenReason(const QString& path)
{
    return SystemErrorText(DirectoryExists(path) ? EISDIR : EEXIST);
}

void ReplaceFile(const QString& finalPath, const TFileWriter& writer, bool toTrash)
{
    // Through a symbolic link the file it points at is the one replaced, as
    // writing into it would have done; the link itself stays.
    QString target = finalPath;
    if (char* resolved = ::realpath(Encode(finalPath).constData(), nullptr)) {
        target = QFile::decodeName(resolved);
        std::free(resolved);
    }
    const QByteArray encodedTarget = Encode(target);

    struct stat original {};
    const bool exists = ::stat(encodedTarget.constData(), &original) == 0;
    if (exists) {
        if (S_ISDIR(original.st_mode))
            throw EFCreateError(finalPath, SystemErrorText(EISDIR));
        // Renaming would get past a read-only file; truncating it would not.
        if (::access(encodedTarget.constData(), W_OK) != 0)
            throw EFCreateError(finalPath, SystemErrorText(errno));
    }

    const QString folder = FolderOf(target);
    TPendingFile file(folder, finalPath);
    file.Fill(writer);
    if (exists)
        file.CopyOwnerAndMode(original);
    file.Finish(true);
    // The original's second name in the Trash comes last before the rename,
    // so that a failure before it leaves nothing there.
    std::optional<TTrashedCopy> trashed;
    if (exists && toTrash)
        trashed.emplace(target);
    if (const int err = file.MoveReplace(encodedTarget))
        throw EFCreateError(finalPath, SystemErrorText(err));
    if (trashed)
        trashed->Keep();
    SyncFolder(folder);
}

void CreateNewFile(const QString& finalPath, const TFileWriter& writer)
{
    const QString folder = FolderOf(finalPath);
    TPendingFile file(folder, finalPath);
    file.Fill(writer);
    file.Finish(false);
    if (const int err = file.MoveNoReplace(Encode(finalPath)))
        throw EFCreateError(finalPath, err == EEXIST ? TakenReason(finalPath) : SystemErrorText(err));
}

}  // namespace

void WriteFileAtomically(const QString& finalPath, const TFileWriter& writer, TWriteMode mode)
{
    if (mode == TWriteMode::Replace || mode == TWriteMode::ReplaceToTrash)
        ReplaceFile(finalPath, writer, mode == TWriteMode::ReplaceToTrash);
    else
        CreateNewFile(finalPath, writer);
}

QString NumberedFileName(const QString& path, int n)
{
    if (n == 0)
        return path;
    const QString extension = ExtractFileExt(path);
    return ChangeFileExt(path, QStringLiteral(" [%1]%2").arg(n).arg(extension));
}

QString SaveUnique(const QString& path, const TFileWriter& writer)
{
    // Every candidate shares the folder of path, so one temporary file,
    // written once, can take whichever name turns out to be free.
    const QString folder = FolderOf(path);
    TPendingFile file(folder, path);
    file.Fill(writer);
    file.Finish(false);
    for (int n = 0;; ++n) {
        const QString candidate = NumberedFileName(path, n);
        if (FileExists(candidate))
            continue;
        const int err = file.MoveNoReplace(Encode(candidate));
        if (err == 0)
            return candidate;
        // Taken since the test above (or by an entry that is neither file nor
        // folder, such as a dangling link): never replace it, try the next.
        if (err == EEXIST && !DirectoryExists(candidate))
            continue;
        throw EFCreateError(candidate, err == EEXIST ? TakenReason(candidate) : SystemErrorText(err));
    }
}

void SetWriteFaultForTesting(long long bytes, int errnum)
{
    faultArmed = bytes >= 0;
    faultBytesLeft = bytes;
    faultErrno = errnum;
}

}  // namespace lumivast
