// Three velmora-link upgrades at once, one per virtual adaptor, as a workshop runs them: each
// process flashes two 4 KiB images into its own simulated ESC. The figure is the slowest process's
// wall time against the floor of the protocol's pauses for one ESC (the same floor as flash_16k's,
// for these images): running side by side must not make any of them wait on the others.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "../support/private_home.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/socket_adaptor.h"

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QTemporaryDir dir;
    constexpr int kEscs = 3;
    constexpr int kImageBytes = 4 * 1024;
    const QString db = dir.filePath(QStringLiteral("bench.db3"));
    bool ok = CreateFirmwareDatabase(db, QStringLiteral("B")).ok();
    for (int i = 0; ok && i < kEscs; ++i) {
        const QByteArray image1 = QByteArray(kImageBytes, static_cast<char>(0x10 + i)).toHex();
        const QByteArray image2 = QByteArray(kImageBytes, static_cast<char>(0x20 + i)).toHex();
        ok = AddRelease(db, {"AIRPLANE", "C" + QByteArray::number(i), "2.0", "2.0",
                             BuildPackage(image1, image2, "2.0").value()})
                 .ok();
    }
    if (!ok) {
        std::printf("parallel_upgrade_3: FAILED (database)\n");
        return 1;
    }

    RealClock clock;
    EventLoopPump pump(clock);  // the device sides answer from the event loop
    std::vector<std::unique_ptr<SocketAdaptorServer>> servers;
    std::vector<std::unique_ptr<QProcess>> tools;
    std::vector<QElapsedTimer> walls(kEscs);
    std::vector<double> seconds(kEscs, 0);
    for (int i = 0; i < kEscs; ++i) {
        EscProfile profile;
        profile.controllerName = "C" + QByteArray::number(i);
        profile.versionAfterUpgrade = "2.0";  // the release's version: the tool checks it
        const QString socket = dir.filePath(QStringLiteral("esc%1.sock").arg(i));
        servers.push_back(std::make_unique<SocketAdaptorServer>(socket, clock, profile));
        if (!servers.back()->listen().isEmpty()) {
            std::printf("parallel_upgrade_3: FAILED (socket)\n");
            return 1;
        }
    }
    for (int i = 0; i < kEscs; ++i) {
        auto tool = std::make_unique<QProcess>();
        QObject::connect(tool.get(), &QProcess::finished,
                         [&seconds, &walls, i] { seconds[i] = walls[i].nsecsElapsed() / 1e9; });
        walls[i].start();
        tool->start(
            QStringLiteral(VELMORA_LINK_PATH),
            {"--adaptor", dir.filePath(QStringLiteral("esc%1.sock").arg(i)).prepend("unix:"),
             "upgrade", "2.0", "--db", db});
        tools.push_back(std::move(tool));
    }
    QDeadlineTimer deadline(120000);
    auto running = [&] {
        for (const auto& t : tools) {
            if (t->state() != QProcess::NotRunning) return true;
        }
        return false;
    };
    while (running() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }

    double slowest = 0;
    for (int i = 0; i < kEscs; ++i) {
        const SimulatedEsc& esc = servers[i]->esc();
        ok = ok && tools[i]->state() == QProcess::NotRunning && tools[i]->exitCode() == 0 &&
             esc.upgrades() == 1 && esc.image1().size() == kImageBytes &&
             esc.image1().front() == 0x10 + i && esc.image2().front() == 0x20 + i;
        slowest = std::max(slowest, seconds[i]);
    }
    const double blocksPerImage = kImageBytes / 16 + 1;
    const double stageFloor = 0.050 + 0.005 + blocksPerImage * 0.010 + 1.0;
    const double floorSeconds = 2 * stageFloor;
    std::printf(
        "parallel_upgrade_3: %s, slowest %.3f s wall, ratio %.3f to floor %.3f s (target <= "
        "1.10)\n",
        ok ? "ok" : "FAILED", slowest, slowest / floorSeconds, floorSeconds);
    return ok ? 0 : 1;
}
