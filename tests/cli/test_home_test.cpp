// Tests run with a private home in the build tree, and so do the programs they start: a settings
// backup made by the command-line tool inside a test lands there, never among the user's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../support/qt_wait.h"
#include "core/settings_backup.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/socket_adaptor.h"

namespace velmora::testing {
namespace {

bool InsideTestHome(const QString& path) {
    const QString home = QDir(QStringLiteral(VELMORA_TEST_HOME)).canonicalPath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !home.isEmpty() && !canonical.isEmpty() && canonical.startsWith(home + u'/');
}

TEST(TestHome, EveryUserFolderIsPrivateToTheTestRun) {
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(InsideTestHome(QFile::decodeName(qgetenv(name))))
            << qgetenv(name).toStdString();
    }
    EXPECT_TRUE(InsideTestHome(DefaultSettingsBackupFolder().section(u'/', 0, -3)));
    // The single-instance guard accepts only a runtime folder of this user closed to others.
    struct stat st {};
    ASSERT_EQ(::stat(qgetenv("XDG_RUNTIME_DIR").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TestHome, BackupOfAToolStartedByATestLandsInThePrivateFolder) {
    EnsureCoreApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RealClock clock;
    EventLoopPump pump(clock);  // the device side answers from the event loop
    EscProfile profile;
    profile.productTitle = "AIRPLANE";
    // A name of this process alone: runs of this test side by side do not trim each other's.
    profile.controllerName = "HOME" + QByteArray::number(::getpid());
    profile.settings[7] = 1;  // Brake on: the reset changes something, so it saves first
    const QString socket = dir.filePath(QStringLiteral("esc.sock"));
    SocketAdaptorServer server(socket, clock, profile);
    ASSERT_EQ(server.listen(), QString());

    QProcess tool;  // inherits this test's environment, as any program a test starts does
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(VELMORA_LINK_PATH), {"--adaptor", "unix:" + socket, "defaults"});
    QDeadlineTimer deadline(60000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        RunEventLoopFor(50);
    }
    ASSERT_EQ(tool.state(), QProcess::NotRunning);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString();

    const QString folder =
        QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/velmora-usb-link/settings");
    EXPECT_TRUE(InsideTestHome(folder)) << folder.toStdString();
    const QStringList saved = QDir(folder).entryList(
        {QStringLiteral("*%1*").arg(QString::fromLatin1(profile.controllerName))}, QDir::Files);
    EXPECT_EQ(saved.size(), 1) << folder.toStdString();
}

}  // namespace
}  // namespace velmora::testing
