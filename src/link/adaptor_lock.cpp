#include "link/adaptor_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr qint64 kProcReadCap = 1 << 20;
constexpr int kProgramNameCap = 64;

// /proc files report a size of 0, so they are read up to a cap instead.
QByteArray ReadProcFile(const QString& path, qint64 cap) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(cap);
}

// The process holding a flock on the file (st_dev, st_ino); 0 when none is listed or the holder
// lives in another pid namespace.
pid_t FlockHolder(dev_t device, ino_t inode) {
    const QByteArray locks = ReadProcFile(QStringLiteral("/proc/locks"), kProcReadCap);
    for (const QByteArray& line : locks.split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; waiters carry "->" and are skipped.
        char kind[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(line.constData(), "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major,
                        &minor, &ino) != 5) {
            continue;
        }
        if (std::strcmp(kind, "FLOCK") != 0 || pid <= 0) continue;
        if (major == ::major(device) && minor == ::minor(device) && ino == inode) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

QString Printable(const QByteArray& bytes) {
    QString text;
    for (char c : bytes) {
        if (text.size() >= kProgramNameCap) break;
        if (c >= 0x20 && c < 0x7F) text += QLatin1Char(c);
    }
    return text;
}

// What is wrong with a lock file that could not be opened, in words a user can act on: "PATH is a
// symbolic link", "PATH is a folder", "PATH belongs to user NAME", or PATH and the system's reason.
QString DescribeLockFileProblem(const std::string& path, int openError) {
    const QString where = QString::fromStdString(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(where);
        if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a folder").arg(where);
        if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is not a regular file").arg(where);
        if (openError == EACCES && st.st_uid != ::getuid()) {
            return QStringLiteral("%1 belongs to %2 and this user may not open it")
                .arg(where, DescribeUser(st.st_uid));
        }
    }
    return QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(openError)));
}

}  // namespace

QString DescribeUser(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name) {
        const QString name = Printable(found->pw_name);
        if (!name.isEmpty()) return QStringLiteral("user %1").arg(name);
    }
    return QStringLiteral("user id %1").arg(uid);
}

QString DescribeProcess(pid_t pid) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QByteArray program = ReadProcFile(proc + QStringLiteral("cmdline"), 4096);
    program.truncate(program.indexOf('\0') < 0 ? program.size() : program.indexOf('\0'));
    program = program.mid(program.lastIndexOf('/') + 1);
    if (program.isEmpty()) program = ReadProcFile(proc + QStringLiteral("comm"), 64).trimmed();
    const QString name = Printable(program);
    const QString process = QStringLiteral("process %1").arg(pid);
    return name.isEmpty() ? process : name + QStringLiteral(", ") + process;
}

AdaptorLock AdaptorLock::Acquire(const std::string& path, CreateLockFile create) {
    AdaptorLock lock;
    // Read-only is enough for flock; O_NONBLOCK keeps a FIFO put in the file's place from
    // blocking the open.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create == CreateLockFile::Yes) flags |= O_CREAT | O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        const int openError = errno;
        if (create == CreateLockFile::Yes) {
            lock.error_ = DescribeLockFileProblem(path, openError);
            lock.lockFileProblem_ = true;
        } else {
            lock.error_ = QStringLiteral("%1: %2").arg(
                QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(openError)));
        }
        return lock;
    }
    // A lock file of ours is a plain file: a FIFO or a device put in its place is not locked.
    struct stat opened {};
    if (create == CreateLockFile::Yes && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        ::close(fd);
        lock.error_ = DescribeLockFileProblem(path, EINVAL);
        lock.lockFileProblem_ = true;
        return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.fd_ = fd;
        return lock;
    }
    const int lockError = errno;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (lockError != EWOULDBLOCK) {
        lock.error_ = QStringLiteral("%1: %2").arg(
            QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(lockError)));
        return lock;
    }
    const pid_t holder = known ? FlockHolder(st.st_dev, st.st_ino) : 0;
    lock.heldBy_ = holder > 0 ? DescribeProcess(holder) : QStringLiteral("another program");
    return lock;
}

AdaptorLock::~AdaptorLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

AdaptorLock::AdaptorLock(AdaptorLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      heldBy_(std::move(other.heldBy_)),
      error_(std::move(other.error_)),
      lockFileProblem_(other.lockFileProblem_) {}

AdaptorLock& AdaptorLock::operator=(AdaptorLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        heldBy_ = std::move(other.heldBy_);
        error_ = std::move(other.error_);
        lockFileProblem_ = other.lockFileProblem_;
    }
    return *this;
}

}  // namespace velmora
