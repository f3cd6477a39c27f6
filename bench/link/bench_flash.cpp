// Flashes 16 KiB in two 8 KiB images into the simulated ESC in real time, through the window's own
// upgrade procedure, and compares the wall time with the floor its pauses set: per stage the 50 ms
// connect pause and the 5 ms receive pause of the connect, per block the 5 ms pause before the
// attempt and the 5 ms pause before the receive, and the 1000 ms settle time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "../support/bare_waits.h"
#include "../support/bench_release.h"
#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/flashing.h"
#include "firmware/package.h"
#include "link/protocol.h"
#include "sim/sim_backend.h"

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QTemporaryDir dir;
    const QString exeDir = dir.path() + QLatin1Char('/');
    constexpr int kImageBytes = 8 * 1024;
    if (!CreateFirmwareDatabase(exeDir + "bench.db3", "B").ok() ||
        !AddBenchRelease(exeDir + "bench.db3", "1.0", kImageBytes, '\x11', '\x22')) {
        std::printf("flash_16k: FAILED (database)\n");
        return 1;
    }

    RealClock clock;
    SimHidBackend backend(clock);
    EscProfile profile;
    profile.controllerName = "C60";
    backend.attachEsc(backend.addDevice(), profile);
    HeadlessView view;
    MainController controller(view, clock, backend, exeDir);
    if (!BringToReady(controller, view)) {
        std::printf("flash_16k: FAILED (ESC not ready)\n");
        return 1;
    }

    const double blocksPerImage = kImageBytes / 16 + 1;
    const double stageFloor = 0.050 + 0.005 + blocksPerImage * 0.010 + 1.0;
    const double floorSeconds = 2 * stageFloor;

    const LinkHold held = controller.link().hold();
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    const Result<PreparedFirmware> prepared = controller.prepareFirmware(QStringLiteral("1.0"));
    const Result<void> written =
        prepared ? controller.writeFirmware(*prepared) : Result<void>(prepared.error());
    const QString result = written ? QString() : written.error().text;
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpu0;
    const bool ok = result.isEmpty();

    std::printf("flash_16k: %s, %.3f s wall, ratio %.3f to floor %.3f s (target <= 1.01)\n",
                ok ? "ok" : qPrintable(result), seconds, seconds / floorSeconds, floorSeconds);
    std::printf("flash_16k_cpu: %.2f %% of wall time (target <= 1 %%)\n", 100.0 * cpu / seconds);
    std::printf("  the pauses alone: 200 bare waits of %u ms took %.2f %% CPU on this host\n",
                kBlockPause, 100.0 * BareWaitsCpuShare(200, kBlockPause));
    return ok ? 0 : 1;
}
