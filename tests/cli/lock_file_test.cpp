// A virtual adaptor whose lock file is in the way (a symbolic link, a folder): the window and the
// command-line tool say what is wrong with which file, not that a udev rule is missing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "../support/qt_wait.h"
#include "core/headless_view.h"
#include "core/main_controller.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/socket_adaptor.h"

namespace velmora::testing {
namespace {

// Puts an obstacle where a virtual adaptor's lock file belongs and checks that both front ends
// name that path and the obstacle. Each test walks the case table and builds a fresh served
// adaptor per case, then runs either the command-line tool as a child process or the controller
// with a headless view. The reported text must hold the lock path directly followed by the case's
// wording, and must not mention udev.
struct LockFileCase {
    const char* what;
    // Creates the obstacle at the given path; false means the system call failed, which leaves the
    // adaptor's ok false and stops the test.
    std::function<bool(const QByteArray& lockPath)> put;
    const char* says;
};

const LockFileCase kCases[]{
    {"symbolic link",
     [](const QByteArray& p) { return ::symlink("/nonexistent/elsewhere", p.constData()) == 0; },
     " is a symbolic link"},
    {"folder", [](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; },
     " is a folder"},
};

// A virtual adaptor served from a folder of its own, with the lock file put in the way.
struct Adaptor {
    // Members initialise in declaration order, not in the order listed here: the application
    // object comes first, the folder before the socket path, and that path before the lock path
    // and the server.
    explicit Adaptor(const LockFileCase& c)
        : app((EnsureCoreApp(), true)),
          socket(dir.filePath(QStringLiteral("esc.sock"))),
          lock(QString::fromStdString(VirtualAdaptorLockPath(socket))),
          server(socket, clock) {
        // The && chain puts the obstacle in place only once the server listens; an empty string
        // from listen() means success.
        ok = dir.isValid() && server.listen().isEmpty() && c.put(QFile::encodeName(lock));
    }
    bool app;
    QTemporaryDir dir;
    RealClock clock;
    EventLoopPump pump{clock};  // the device side answers from the event loop
    QString socket, lock;
    SocketAdaptorServer server;
    bool ok = false;
};

TEST(LockFile, TheCommandLineNamesTheLockFileAndWhatIsWrong) {
    for (const LockFileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Adaptor a(c);
        ASSERT_TRUE(a.ok);
        const QString& lock = a.lock;

        QProcess tool;
        tool.start(QStringLiteral(VELMORA_LINK_PATH), {"--adaptor", "unix:" + a.socket, "info"});
        QDeadlineTimer deadline(30000);
        // The server lives in this process, so the wait runs the event loop in 50 ms slices, for
        // about 30 s at most, instead of blocking.
        while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            RunEventLoopFor(50);
        }
        ASSERT_EQ(tool.state(), QProcess::NotRunning);
        const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
        EXPECT_NE(tool.exitCode(), 0);
        EXPECT_TRUE(said.contains(lock + QLatin1String(c.says))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("udev"))) << said.toStdString();
        EXPECT_EQ(a.server.esc().framesReceived(), 0) << "nothing sent without the lock";
    }
}

TEST(LockFile, TheWindowNamesTheLockFileAndWhatIsWrong) {
    for (const LockFileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Adaptor a(c);
        ASSERT_TRUE(a.ok);
        const QString& lock = a.lock;

        SocketHidBackend backend(a.socket, a.clock);
        HeadlessView view;
        MainController controller(view, a.clock, backend, a.dir.path() + u'/');
        controller.create();
        controller.adaptor().enumerateAdaptors();
        controller.onTick();
        EXPECT_EQ(view.guidance, Guidance::CannotOpen);
        EXPECT_TRUE(view.guidanceText.contains(lock + QLatin1String(c.says)))
            << view.guidanceText.toStdString();
        // Exactly one message is expected; stopping here also keeps messages[0] below from reading
        // an empty list.
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_TRUE(view.messages[0].text.contains(lock + QLatin1String(c.says)))
            << view.messages[0].text.toStdString();
        EXPECT_FALSE(view.messages[0].text.contains(QStringLiteral("udev")));
        EXPECT_FALSE(view.guidanceText.contains(QStringLiteral("udev")));
    }
}

}  // namespace
}  // namespace velmora::testing
