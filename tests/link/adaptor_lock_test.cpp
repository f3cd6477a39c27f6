#include "link/adaptor_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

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

}  // namespace
}  // namespace velmora
