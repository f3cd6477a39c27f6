#include "link/adaptor_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

namespace velmora {
namespace {

class AdaptorLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char* name) const {
        return dir.filePath(QLatin1String(name)).toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(AdaptorLockTest, AHolderThatDiesFreesTheLock) {
    const std::string file = path("hidraw0");
    ASSERT_TRUE(AdaptorLock::Acquire(file, CreateLockFile::Yes).held());

    // Another program: a child that takes the lock with plain system calls and waits to be killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1);

    AdaptorLock refused = AdaptorLock::Acquire(file);
    EXPECT_FALSE(refused.held());
    EXPECT_TRUE(refused.error().isEmpty());
    // The child runs this very test program: named by program and process id.
    EXPECT_EQ(refused.heldBy(), DescribeProcess(child));
    EXPECT_TRUE(refused.heldBy().endsWith(QStringLiteral(", process %1").arg(child)))
        << refused.heldBy().toStdString();
    EXPECT_FALSE(refused.heldBy().startsWith(QStringLiteral("process"))) << "program name missing";

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    AdaptorLock taken = AdaptorLock::Acquire(file);
    EXPECT_TRUE(taken.held());
    EXPECT_TRUE(taken.heldBy().isEmpty());

    // Held here now: a second taker in this process is refused too, and the lock moves with the
    // object that holds it.
    AdaptorLock moved = std::move(taken);
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(AdaptorLock::Acquire(file).heldBy(), DescribeProcess(::getpid()));
    moved = AdaptorLock();
    EXPECT_TRUE(AdaptorLock::Acquire(file).held());
}

TEST_F(AdaptorLockTest, FilesThatCannotBeLocked) {
    // A device node that is not there is not made; a lock file is made, but never through a
    // symlink.
    const std::string missing = path("missing");
    AdaptorLock none = AdaptorLock::Acquire(missing);
    EXPECT_FALSE(none.held());
    EXPECT_TRUE(none.heldBy().isEmpty());
    EXPECT_FALSE(none.error().isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));

    const std::string target = path("target");
    const std::string link = path("esc.sock.lock");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    AdaptorLock viaLink = AdaptorLock::Acquire(link, CreateLockFile::Yes);
    EXPECT_FALSE(viaLink.held());
    EXPECT_FALSE(viaLink.error().isEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST_F(AdaptorLockTest, ALockFileInTheWayIsNamedWithWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> put;
        const char* says;
    };
    const std::string elsewhere = path("elsewhere");
    const Case cases[]{
        {"symbolic link",
         [&](const std::string& p) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); },
         " is a symbolic link"},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
         " is a folder"},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         " is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("esc") + std::to_string(n++) + ".sock.lock";
        c.put(file);
        const AdaptorLock lock = AdaptorLock::Acquire(file, CreateLockFile::Yes);
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(lock.heldBy().isEmpty());
        EXPECT_TRUE(lock.lockFileProblem());
        EXPECT_EQ(lock.error(), QString::fromStdString(file) + QLatin1String(c.says));
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(elsewhere)));
    // A plain lock file is no problem; a device node (no lock file of ours) never counts as one.
    EXPECT_TRUE(AdaptorLock::Acquire(path("plain.lock"), CreateLockFile::Yes).held());
    EXPECT_FALSE(AdaptorLock::Acquire(path("missing"), CreateLockFile::No).lockFileProblem());
}

TEST_F(AdaptorLockTest, AnotherUsersLockFileIsNamedWithItsOwner) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Root's file, closed to others, in a folder open to all; "nobody" tries to take it.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    const std::string file = path("esc.sock.lock");
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QByteArray said = "cannot become another user";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const AdaptorLock lock = AdaptorLock::Acquire(file, CreateLockFile::Yes);
            said = (lock.lockFileProblem() ? "problem: " : "no problem: ") + lock.error().toUtf8();
        }
        [[maybe_unused]] ssize_t w = ::write(report[1], said.constData(), said.size());
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray said;
    char buffer[512];
    for (ssize_t r; (r = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, r);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(said, "problem: " + QByteArray::fromStdString(file) +
                        " belongs to user root and this user may not open it");
}

}  // namespace
}  // namespace velmora
