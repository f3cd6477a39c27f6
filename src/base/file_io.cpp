#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// Closes a descriptor on every path.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (it can report a late write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

QString FileRead::error(const QString& path) const {
    switch (status) {
        case Status::Ok:
            return QString();
        case Status::Missing:
            return QStringLiteral("%1 does not exist").arg(path);
        case Status::NotRegular:
            return QStringLiteral("%1 is not a regular file").arg(path);
        case Status::TooLarge:
            return QStringLiteral("%1 is too large").arg(path);
        case Status::Unreadable:
            break;
    }
    return QStringLiteral("cannot read %1").arg(path);
}

FileRead ReadRegularFile(const QString& path, qint64 maxBytes) {
    FileRead result;
    if (path.isEmpty()) return result;
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        result.status = errno == ENOENT || errno == ENOTDIR ? FileRead::Status::Missing
                                                            : FileRead::Status::Unreadable;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.status = FileRead::Status::Unreadable;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = FileRead::Status::NotRegular;
        return result;
    }
    if (info.st_size > maxBytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    // Read one byte beyond the cap to notice a file that grew since fstat.
    QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > maxBytes) {
                result.status = FileRead::Status::TooLarge;
                return result;
            }
            bytes.resize(std::min<qint64>(maxBytes + 1, have * 2 + 4096));
        }
        const ssize_t n =
            ::read(fd.get(), bytes.data() + have, static_cast<size_t>(bytes.size() - have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = FileRead::Status::Unreadable;
            return result;
        }
        if (n == 0) break;
        have += n;
    }
    if (have > maxBytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    bytes.truncate(have);
    result.status = FileRead::Status::Ok;
    result.bytes = std::move(bytes);
    return result;
}

QString WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return QStringLiteral("no file name given");
    const QByteArray target = QFile::encodeName(path);
    mode_t mode = 0666;  // narrowed by the umask when the file is new
    bool replacing = false;
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            return QStringLiteral("%1 is a symbolic link; not written").arg(path);
        }
        if (!S_ISREG(existing.st_mode)) {
            return QStringLiteral("%1 is not a regular file; not written").arg(path);
        }
        mode = existing.st_mode & 07777;
        replacing = true;
    } else if (errno != ENOENT) {
        return QStringLiteral("cannot write %1: %2").arg(path, systemError(errno));
    }

    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot create the folder %1").arg(dir);
    // A new name beside the target, created exclusively: nothing can be waiting there for us.
    QByteArray temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = QFile::encodeName(
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(dir, QFileInfo(path).fileName())
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        raw = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) return QStringLiteral("cannot write %1: %2").arg(path, systemError(errno));
    Fd fd(raw);

    auto fail = [&](int error) {
        ::unlink(temp.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, systemError(error));
    };
    if (!replacing) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!writeAll(fd.get(), bytes.constData(), bytes.size())) return fail(errno);
    // A full disk may show only here, when the data really goes out.
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (!fd.close()) return fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0) return fail(errno);
    // Make the rename itself durable; the file is already complete, so a failure here is not one.
    Fd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    // Read back: a file system that lost the data must not pass for a saved file.
    const FileRead check = ReadRegularFile(path, bytes.size());
    if (!check.ok() || check.bytes != bytes) {
        return QStringLiteral("%1 reads back differently than written").arg(path);
    }
    return QString();
}

}  // namespace velmora
