#include "gui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "qt_app.h"

namespace velmora {
namespace {

const auto* const kApp =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QCoreApplication>);

const QString kTitle = QStringLiteral("Velmora Gearloft");

// Leaves a socket file that nobody listens on, as a crashed instance does.
void LeaveStaleSocket(const QString& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::copy(name.begin(), name.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(SingleInstanceTest, SecondStartWakesTheFirst) {
    QTemporaryDir dir;
    SingleInstance first(kTitle, dir.path());
    ASSERT_FALSE(first.alreadyRunning());
    int wakes = 0;
    first.listen([&] { ++wakes; });
    ASSERT_TRUE(first.listening());
    EXPECT_EQ(first.socketPath(), dir.filePath("velmora-gearloft.socket"));

    SingleInstance second(kTitle, dir.path());
    EXPECT_TRUE(second.alreadyRunning());
    second.listen([] { ADD_FAILURE() << "a second instance must not listen"; });
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(ProcessEventsUntil([&] { return wakes == 1; }));

    // Stray clients that do not ask for anything wake nobody.
    QLocalSocket stray;
    stray.connectToServer(first.socketPath());
    ASSERT_TRUE(stray.waitForConnected(2000));
    stray.write("hello\n");
    stray.waitForBytesWritten(2000);
    stray.disconnectFromServer();
    SingleInstance third(kTitle, dir.path());
    EXPECT_TRUE(third.alreadyRunning());
    EXPECT_TRUE(ProcessEventsUntil([&] { return wakes == 2; }));
    ProcessEventsUntil([] { return false; }, 200);  // the stray line must not count late
    EXPECT_EQ(wakes, 2);
}

TEST(SingleInstanceTest, SocketIsTheUsersOnly) {
    QTemporaryDir dir;
    SingleInstance first(kTitle, dir.path());
    first.listen([] {});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & (S_IRWXG | S_IRWXO), 0u);
}

TEST(SingleInstanceTest, StaleSocketAndEndedInstanceDoNotBlockTheNextStart) {
    QTemporaryDir dir;
    LeaveStaleSocket(dir.filePath("velmora-gearloft.socket"));
    {
        SingleInstance first(kTitle, dir.path());
        EXPECT_FALSE(first.alreadyRunning());
        first.listen([] {});
        EXPECT_TRUE(first.listening());
        EXPECT_TRUE(SingleInstance(kTitle, dir.path()).alreadyRunning());
    }
    SingleInstance next(kTitle, dir.path());  // after the first has ended
    EXPECT_FALSE(next.alreadyRunning());
}

TEST(SingleInstanceTest, BaseName) {
    EXPECT_EQ(SingleInstance::BaseName("Velmora Gearloft"), "velmora-gearloft");
    EXPECT_EQ(SingleInstance::BaseName("a / b"), "a-b");
}

// The product itself, two real processes.
class TwoProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(VELMORA_EXE));
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    }
    void TearDown() override {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    QProcess* start() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VELMORA_EXE, {});
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }
    // The instance answers on its socket (a probe that sends nothing wakes nobody).
    bool answering(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            if (probe.waitForConnected(200)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString socketPath() const { return runtime_.filePath("velmora-gearloft.socket"); }

    QTemporaryDir runtime_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(TwoProcessesTest, SecondStartEndsAndTheFirstRunsOn) {
    QProcess* first = start();
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(answering());
    QProcess* second = start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(TwoProcessesTest, TwoStartsAtTheSameMomentLeaveOne) {
    QProcess* a = start();
    QProcess* b = start();
    QDeadlineTimer deadline(30000);
    while (a->state() != QProcess::NotRunning && b->state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        a->waitForFinished(50);
        b->waitForFinished(50);
    }
    QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
    QProcess* running = ended == a ? b : a;
    ASSERT_EQ(ended->state(), QProcess::NotRunning);
    EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended->exitCode(), 0);
    EXPECT_TRUE(answering());
    EXPECT_EQ(running->state(), QProcess::Running);
}

TEST_F(TwoProcessesTest, StaleSocketFromACrashIsTakenOver) {
    LeaveStaleSocket(socketPath());
    QProcess* first = start();
    ASSERT_TRUE(first->waitForStarted());
    EXPECT_TRUE(answering());
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();  // crash: the socket file stays behind
    first->waitForFinished(5000);
    ASSERT_TRUE(QFile::exists(socketPath()));
    QProcess* next = start();
    ASSERT_TRUE(next->waitForStarted());
    EXPECT_TRUE(answering());
    EXPECT_EQ(next->state(), QProcess::Running);
}

}  // namespace
}  // namespace velmora
