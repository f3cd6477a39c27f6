#pragma once
// One program per adaptor: an exclusive advisory lock (flock) on a file that stands for the
// adaptor, the hidraw device node or the lock file of a virtual adaptor. flock rather than a POSIX
// record lock, because a record lock goes as soon as any descriptor of the process on that file is
// closed, and hidapi opens and closes the same node on its own. The kernel drops the lock when the
// holder dies. The holder is found by its process id in /proc/locks.

#include <sys/types.h>

#include <QString>
#include <string>

namespace velmora {

enum class CreateLockFile { No, Yes };

class AdaptorLock {
public:
    // Tries once, without waiting. With CreateLockFile::Yes a missing file is made (never through
    // a symlink).
    static AdaptorLock Acquire(const std::string& path, CreateLockFile create = CreateLockFile::No);

    AdaptorLock() = default;
    ~AdaptorLock();
    AdaptorLock(AdaptorLock&& other) noexcept;
    AdaptorLock& operator=(AdaptorLock&& other) noexcept;
    AdaptorLock(const AdaptorLock&) = delete;
    AdaptorLock& operator=(const AdaptorLock&) = delete;

    // This object holds the lock.
    bool held() const { return fd_ >= 0; }
    // Someone else holds it: "velmora-link, process 1234" (or "another program" when the holder
    // cannot be seen). Empty when not.
    const QString& heldBy() const { return heldBy_; }
    // Why the file could not be opened or locked at all; empty when held or held elsewhere.
    const QString& error() const { return error_; }
    // A lock file made on demand (CreateLockFile::Yes) is in the way: a symbolic link, a folder,
    // not a regular file, another user's file. error() says which, and where.
    bool lockFileProblem() const { return lockFileProblem_; }

private:
    int fd_ = -1;
    QString heldBy_;
    QString error_;
    bool lockFileProblem_ = false;
};

// "program, process PID" for a process of this machine; the program is the base name of its first
// argument, cut to printable characters. "process PID" alone when the program cannot be read.
QString DescribeProcess(pid_t pid);
// "user NAME", or "user id UID" when the name cannot be found.
QString DescribeUser(uid_t uid);

}  // namespace velmora
