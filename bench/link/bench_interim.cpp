// The interim way in real time: one click on Upgrade (confirmation given) takes a simulated ESC on
// 1.0 through the rule file's interim version 1.1 to 2.0, so two releases of two 4 KiB images each
// are written in one go by the window's own presenter. The wall time of the whole click is compared
// with the least the protocol lets it take (UpgradeFloorSeconds).
// Nothing else on the way waits by rule; what the click costs beyond that (the database, the
// packages' decoding, the backup of the settings, the window's model) counts against the ratio.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "../support/bench_release.h"
#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "firmware/upgrade_rules.h"
#include "sim/sim_backend.h"

namespace {

using namespace velmora;

constexpr int kImageBytes = 4 * 1024;
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QTemporaryDir dir;
    const QString exeDir = dir.path() + QLatin1Char('/');
    const QString db = exeDir + QStringLiteral("bench.db3");
    // Batches {1.0, 1.1} and {2.0}: from 1.0 the way up goes through 1.1.
    QFile rules(exeDir + QLatin1String(kRuleFileName));
    if (!CreateFirmwareDatabase(db, "B").ok() ||
        !AddBenchRelease(db, "1.1", kImageBytes, '\x11', '\x22') ||
        !AddBenchRelease(db, "2.0", kImageBytes, '\x33', '\x44') ||
        !rules.open(QIODevice::WriteOnly) ||
        rules.write("[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=1.0\nversion1_2=1.1\n"
                    "versionnum2=1\nversion2_1=2.0\nup1=1.1\ndown2=1.1\n") < 0) {
        std::printf("upgrade_interim: FAILED (database or rules)\n");
        return 1;
    }
    rules.close();

    RealClock clock;
    SimHidBackend backend(clock);
    EscProfile profile;
    profile.controllerName = "C60";
    profile.firmwareVersion = "1.0";
    profile.versionsAfterUpgrades = {"1.1", "2.0"};
    const SimulatedEsc& esc = backend.attachEsc(backend.addDevice(), profile);
    HeadlessView view;
    MainController controller(view, clock, backend, exeDir);
    const bool ready = BringToReady(controller, view);
    const int target = view.software.items.indexOf(QStringLiteral("2.0"));
    if (!ready || target < 0) {
        std::printf("upgrade_interim: FAILED (ESC not ready)\n");
        return 1;
    }
    controller.setFlashConfirmation(FlashConfirmation::Given);
    view.setSoftwareIndex(target);
    controller.versionChosen(target);

    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    controller.upgradeFirmware();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpu0;
    const UpgradeReport& report = controller.lastUpgrade();
    const bool ok = report.outcome == UpgradeReport::Outcome::Written &&
                    report.interim == QStringLiteral("1.1") &&
                    report.written == QStringLiteral("2.0") && esc.upgrades() == 2 &&
                    controller.session().model().firmwareVersion == QStringLiteral("2.0") &&
                    view.esc == Lamp::On;

    const double floorSeconds = UpgradeFloorSeconds(2, kImageBytes);
    std::printf(
        "upgrade_interim: %s, 1.0 to 2.0 through 1.1 in one click %.3f s wall, ratio %.3f "
        "to floor %.3f s (target <= 1.01)\n",
        ok ? "ok" : qPrintable(QStringLiteral("FAILED ") + report.failure), seconds,
        seconds / floorSeconds, floorSeconds);
    std::printf("  CPU %.2f %% of wall time\n", 100.0 * cpu / seconds);
    return ok ? 0 : 1;
}
