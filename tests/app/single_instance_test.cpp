#include "gui/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <optional>
#include <thread>

#include "../support/qt_print.h"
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

// The window's first paint comes first; until then the lock keeps this start the instance, and a
// start in between ends without taking its place. A window that is never painted is answered
// after a bound.
TEST(SingleInstanceTest, ListensAfterTheFirstPaint) {
    QTemporaryDir dir;
    QObject window;
    SingleInstance first(kTitle, dir.path());
    ASSERT_FALSE(first.alreadyRunning());
    int wakes = 0;
    QElapsedTimer sinceCall;
    sinceCall.start();
    first.listenAfterFirstPaint(&window, [&] { ++wakes; });
    ProcessEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(first.listening());
    QEvent paint(QEvent::Paint);
    QCoreApplication::sendEvent(&window, &paint);
    EXPECT_FALSE(first.listening());  // from the event loop, once the painting is done
    ASSERT_TRUE(ProcessEventsUntil([&] { return first.listening(); }));
    EXPECT_LT(sinceCall.elapsed(), SingleInstance::kListenFallbackMs);  // the paint, not the bound
    EXPECT_TRUE(SingleInstance(kTitle, dir.path()).alreadyRunning());
    EXPECT_TRUE(ProcessEventsUntil([&] { return wakes == 1; }));

    // Never painted: the lock keeps this start the instance meanwhile, so a start in between ends
    // without taking its place, and the bound makes it listen.
    QTemporaryDir otherDir;
    QObject unpainted;
    SingleInstance other(kTitle, otherDir.path());
    QDeadlineTimer bound(SingleInstance::kListenFallbackMs);
    other.listenAfterFirstPaint(&unpainted, [] {});
    EXPECT_TRUE(SingleInstance(kTitle, otherDir.path()).alreadyRunning());
    EXPECT_FALSE(other.listening());
    ASSERT_TRUE(ProcessEventsUntil([&] { return other.listening(); }));
    EXPECT_TRUE(bound.hasExpired());
}

// Sets or unsets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QString> value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value) {
            qputenv(name, QFile::encodeName(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

QString MakeFolder(const QString& path, mode_t mode, std::optional<uid_t> owner = std::nullopt) {
    const QByteArray name = QFile::encodeName(path);
    EXPECT_EQ(::mkdir(name.constData(), 0700), 0) << path;
    EXPECT_EQ(::chmod(name.constData(), mode), 0) << path;
    if (owner && ::chown(name.constData(), *owner, static_cast<gid_t>(-1)) != 0) return QString();
    return path;
}

constexpr uid_t kSomeoneElse = 65534;  // nobody

TEST(SingleInstanceTest, MeetsOnlyInAFolderNobodyElseControls) {
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path());
    const QString fallback = home.filePath(".velmora-usb-link");
    QTemporaryDir places;
    const QString runtime = MakeFolder(places.filePath("runtime"), 0700);
    const QString loose = MakeFolder(places.filePath("loose"), 0777);
    // Only root can give a folder away; elsewhere that case is left out.
    const QString foreign = MakeFolder(places.filePath("foreign"), 0700, kSomeoneElse);
    const QString link = places.filePath("link");
    ASSERT_TRUE(QFile::link(runtime, link));

    struct Case {
        const char* what;
        std::optional<QString> runtimeDir;
        QString expected;
    };
    std::vector<Case> cases{
        {"private runtime folder", runtime, runtime},
        {"no runtime folder", std::nullopt, fallback},
        {"empty runtime folder", QString(), fallback},
        {"runtime folder open to all", loose, fallback},
        {"runtime folder as a symlink", link, fallback},
        {"runtime folder missing", places.filePath("missing"), fallback},
    };
    if (!foreign.isEmpty()) cases.push_back({"another user's runtime folder", foreign, fallback});
    for (const Case& c : cases) {
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(SingleInstance::MeetingFolder(), c.expected) << c.what;
        EXPECT_TRUE(SingleInstance::IsPrivateFolder(c.expected)) << c.what;
    }
}

TEST(SingleInstanceTest, HomeFolderFallbackIsCheckedBeforeUse) {
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
    struct Case {
        const char* what;
        std::function<bool(const QString& folder)> make;  // false: case not possible here
        bool usable;
    };
    QTemporaryDir elsewhere;
    const Case cases[] = {
        {"made afresh", [](const QString&) { return true; }, true},
        {"ours with loose rights (tightened)",
         [](const QString& f) { return !MakeFolder(f, 0777).isEmpty(); }, true},
        {"another user's",
         [](const QString& f) { return !MakeFolder(f, 0700, kSomeoneElse).isEmpty(); }, false},
        {"a symlink to a private folder",
         [&](const QString& f) {
             return QFile::link(MakeFolder(elsewhere.filePath("target"), 0700), f);
         },
         false},
        {"a file",
         [](const QString& f) {
             QFile file(f);
             return file.open(QIODevice::WriteOnly);
         },
         false},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        ScopedEnv homeEnv("HOME", home.path());
        const QString folder = home.filePath(".velmora-usb-link");
        if (!c.make(folder)) continue;
        EXPECT_EQ(SingleInstance::MeetingFolder(), c.usable ? folder : QString()) << c.what;
        if (c.usable) EXPECT_TRUE(SingleInstance::IsPrivateFolder(folder)) << c.what;
    }
}

TEST(SingleInstanceTest, GuardWorksWithoutARuntimeFolder) {
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
    SingleInstance first(kTitle);
    ASSERT_FALSE(first.alreadyRunning());
    first.listen([] {});
    ASSERT_TRUE(first.listening());
    EXPECT_TRUE(first.socketPath().startsWith(home.filePath(".velmora-usb-link/")));
    EXPECT_TRUE(SingleInstance(kTitle).alreadyRunning());
}

TEST(SingleInstanceTest, AStartHoldingTheLockIsNeverDisplaced) {
    QTemporaryDir dir;
    // Another start holds the lock and has not begun to listen yet: a later start leaves it be
    // rather than take over and later lose its socket to it.
    QLockFile starting(dir.filePath("velmora-gearloft.lock"));
    ASSERT_TRUE(starting.tryLock(0));
    {
        SingleInstance late(kTitle, dir.path());
        EXPECT_TRUE(late.alreadyRunning());
        late.listen([] {});
        EXPECT_FALSE(late.listening());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("velmora-gearloft.socket")));

    // A running instance while yet another start holds the lock: woken, and its socket stays.
    starting.unlock();
    SingleInstance first(kTitle, dir.path());
    int wakes = 0;
    first.listen([&] { ++wakes; });
    ASSERT_TRUE(first.listening());
    ASSERT_TRUE(starting.tryLock(0));
    EXPECT_TRUE(SingleInstance(kTitle, dir.path()).alreadyRunning());
    EXPECT_TRUE(ProcessEventsUntil([&] { return wakes == 1; }));
    EXPECT_TRUE(QFile::exists(first.socketPath()));
}

// The lock is the kernel's, on an open file: a file left by a start that died holds nothing, and a
// start waiting for a live one gets the lock as soon as that start lets go, even though it removes
// the file it held.
TEST(SingleInstanceTest, TheLockIsFreeAsSoonAsItsHolderLetsGo) {
    QTemporaryDir dir;
    {
        QFile left(dir.filePath("velmora-gearloft.lock"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("4242\nvelmora-usb-link\nsomehost\n");
    }
    QElapsedTimer took;
    took.start();
    {
        SingleInstance first(kTitle, dir.path());
        EXPECT_FALSE(first.alreadyRunning());
        EXPECT_LT(took.elapsed(), 1000);
        first.listen([] {});
        EXPECT_TRUE(first.listening());
        EXPECT_FALSE(
            QFile::exists(dir.filePath("velmora-gearloft.lock")));  // let go once listening
    }

    // Held by another start, which lets go (and removes the file) while this one waits.
    QTemporaryDir other;
    const QByteArray otherLock = QFile::encodeName(other.filePath("velmora-gearloft.lock"));
    const int held = ::open(otherLock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::thread letGo([&] {
        QThread::msleep(200);
        ::unlink(otherLock.constData());
        ::close(held);
    });
    took.restart();
    SingleInstance waiting(kTitle, other.path());
    letGo.join();
    EXPECT_FALSE(waiting.alreadyRunning());
    EXPECT_GE(took.elapsed(), 150);
    EXPECT_LT(took.elapsed(), 1500);  // well before the wait's bound: it did not wait it out
    waiting.listen([] {});
    EXPECT_TRUE(waiting.listening());
    EXPECT_TRUE(SingleInstance(kTitle, other.path()).alreadyRunning());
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
