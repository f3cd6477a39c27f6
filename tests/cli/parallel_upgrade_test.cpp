// A workshop's use: one velmora-link upgrade per adaptor, all at once, each on its own virtual
// adaptor with its own ESC.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "../support/qt_wait.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/socket_adaptor.h"

namespace velmora::testing {
namespace {

QByteArray Image(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed * 31 + i));
    return raw;
}

// The simulated ESCs answer from this process's event loop while the tools run. False: some
// still ran at the deadline.
bool RunToTheEnd(const std::vector<std::unique_ptr<QProcess>>& tools) {
    QDeadlineTimer deadline(60000);
    auto running = [&] {
        for (const auto& t : tools) {
            if (t->state() != QProcess::NotRunning) return true;
        }
        return false;
    };
    while (running() && !deadline.hasExpired()) RunEventLoopFor(50);
    return !running();
}

TEST(ParallelUpgrade, EachEscOnItsOwnAdaptorGetsItsOwnImages) {
    EnsureCoreApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("fw.db3"));
    ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("P1")));
    constexpr int kEscs = 3;
    for (int i = 0; i < kEscs; ++i) {
        const QByteArray controller = "C" + QByteArray::number(i);
        // Each controller's release names the version its ESC will report, so every ESC must
        // end with its own.
        const QByteArray version = "V2.0-" + controller;
        ASSERT_TRUE(AddRelease(
            db, {"AIRPLANE", controller, version, "2.0",
                 BuildPackage(Image(40 + i, i).toHex(), Image(20 + i, 10 + i).toHex(), version)
                     .value()}));
    }

    RealClock clock;
    EventLoopPump pump(clock);  // the device side answers from the event loop
    std::vector<std::unique_ptr<SocketAdaptorServer>> servers;
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int i = 0; i < kEscs; ++i) {
        EscProfile profile;
        profile.controllerName = "C" + QByteArray::number(i);
        profile.versionAfterUpgrade = "V2.0-" + profile.controllerName;
        const QString socket = dir.filePath(QStringLiteral("esc%1.sock").arg(i));
        servers.push_back(std::make_unique<SocketAdaptorServer>(socket, clock, profile));
        ASSERT_EQ(servers.back()->listen(), QString());
        auto tool = std::make_unique<QProcess>();
        tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool->start(QStringLiteral(VELMORA_LINK_PATH),
                    {"--adaptor", "unix:" + socket, "--json", "upgrade", "2.0", "--db", db});
        tools.push_back(std::move(tool));
    }
    ASSERT_TRUE(RunToTheEnd(tools));

    for (int i = 0; i < kEscs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools[i]->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tools[i]->exitCode(), 0) << tools[i]->readAllStandardOutput().toStdString();
        const SimulatedEsc& esc = servers[i]->esc();
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(esc.image1().data()), esc.image1().size()),
            Image(40 + i, i));
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(esc.image2().data()), esc.image2().size()),
            Image(20 + i, 10 + i));
        EXPECT_EQ(esc.upgrades(), 1);
        EXPECT_EQ(esc.firmwareVersion(), "V2.0-C" + QByteArray::number(i));
    }
}

// Six ESCs of one model, each with settings of its own, upgraded at once: each result names the
// settings saved before, and every one of those files is still there when all have ended.
TEST(ParallelUpgrade, EachResultNamesABackupThatStillExists) {
    EnsureCoreApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("fw.db3"));
    ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("P1")));
    ASSERT_TRUE(
        AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                        BuildPackage(Image(40, 1).toHex(), Image(20, 2).toHex(), "V2.0").value()}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));

    constexpr int kEscs = 6;
    RealClock clock;
    EventLoopPump pump(clock);  // the device side answers from the event loop
    std::vector<std::unique_ptr<SocketAdaptorServer>> servers;
    std::vector<std::unique_ptr<QProcess>> tools;
    for (int i = 0; i < kEscs; ++i) {
        EscProfile profile;
        profile.controllerName = "C60";
        profile.versionAfterUpgrade = "V2.0";
        profile.settings[7] = static_cast<uint8_t>(i % 2);   // brake
        profile.settings[12] = static_cast<uint8_t>(i / 2);  // timing
        const QString socket = dir.filePath(QStringLiteral("esc%1.sock").arg(i));
        servers.push_back(std::make_unique<SocketAdaptorServer>(socket, clock, profile));
        ASSERT_EQ(servers.back()->listen(), QString());
        auto tool = std::make_unique<QProcess>();
        tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool->setProcessEnvironment(env);
        tool->start(QStringLiteral(VELMORA_LINK_PATH),
                    {"--adaptor", "unix:" + socket, "--json", "upgrade", "2.0", "--db", db});
        tools.push_back(std::move(tool));
    }
    ASSERT_TRUE(RunToTheEnd(tools));

    QSet<QString> backups;
    for (int i = 0; i < kEscs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools[i]->exitCode(), 0);
        const QJsonObject result =
            QJsonDocument::fromJson(tools[i]->readAllStandardOutput()).object();
        const QString backup = result.value("backup").toString();
        EXPECT_TRUE(QFileInfo(backup).isFile()) << backup.toStdString();
        backups.insert(backup);
    }
    EXPECT_EQ(backups.size(), kEscs);
}

}  // namespace
}  // namespace velmora::testing
