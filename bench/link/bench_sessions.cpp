// Four simulated ESCs flashed at once in one process, each by its own presenter and session on a
// worker thread, as the window runs them: 16 KiB each in two 8 KiB images. The figure is the
// slowest write's wall time against the floor of the protocol's pauses for one ESC (flash_16k's):
// sessions side by side must not wait on each other. Meanwhile this thread plays the window's: it
// draws what the presenters queue, and a 10 ms timer on it says how late it ever ran.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "../support/bench_release.h"
#include "../support/private_home.h"
#include "core/headless_view.h"
#include "core/presenter_thread.h"
#include "firmware/database_writer.h"
#include "firmware/flashing.h"
#include "firmware/package.h"
#include "link/adaptor_hub.h"
#include "sim/sim_backend.h"

namespace {

using namespace velmora;
constexpr int kEscs = 4;
constexpr int kImageBytes = 8 * 1024;

struct Window {
    HeadlessView view;
    std::unique_ptr<PresenterThread> thread;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QTemporaryDir dir;
    const QString exeDir = dir.path() + QLatin1Char('/');
    if (!CreateFirmwareDatabase(exeDir + "bench.db3", "B").ok() ||
        !AddBenchRelease(exeDir + "bench.db3", "1.0", kImageBytes, '\x11', '\x22')) {
        std::printf("sessions_4: FAILED (database)\n");
        return 1;
    }

    EscProfile profile;
    profile.controllerName = "C60";
    ThreadedSimAdaptors adaptors(kEscs, profile);
    AdaptorHub hub(adaptors.backend());

    // What the presenters queue is drawn here, woken through the event loop.
    std::array<Window, kEscs> windows;
    std::atomic<bool> drainAsked{false};
    auto drain = [&] {
        drainAsked = false;
        for (Window& w : windows) w.thread->queue().drain();
    };
    auto waker = [&] {
        if (!drainAsked.exchange(true))
            QMetaObject::invokeMethod(&app, drain, Qt::QueuedConnection);
    };
    std::mutex resultsMutex;
    std::vector<double> seconds;
    QStringList failures;
    for (int i = 0; i < kEscs; ++i) {
        windows[i].thread = std::make_unique<PresenterThread>(windows[i].view, waker);
        PresenterThread& t = *windows[i].thread;
        t.start(std::make_unique<MainController>(
            t.view(), t.clock(), hub, AdaptorChoice::Path(QStringLiteral("sim:%1").arg(i)),
            exeDir));
        t.post([](MainController& c) {
            c.create();
            c.adaptor().enumerateAdaptors();
            c.runSupervisorPass();  // identify, list, read settings: Ready
        });
    }
    // Once all are ready, all write at once.
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::atomic<int> readyCount{0};
    for (Window& w : windows) {
        w.thread->post([&](MainController& c) {
            ++readyCount;
            while (readyCount < kEscs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const LinkHold held = c.link().hold();
            const auto start = std::chrono::steady_clock::now();
            const Result<PreparedFirmware> prepared = c.prepareFirmware(QStringLiteral("1.0"));
            const Result<void> written =
                prepared ? c.writeFirmware(*prepared) : Result<void>(prepared.error());
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::lock_guard lock(resultsMutex);
            seconds.push_back(s);
            if (!written) failures << written.error().text;
        });
    }

    // The window thread's timer: how late does a 10 ms tick ever come while the ESCs are flashed?
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QElapsedTimer sinceTick;
    double worstLateMs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double ms = sinceTick.nsecsElapsed() / 1e6;
        sinceTick.restart();
        worstLateMs = std::max(worstLateMs, ms - 10);
        const std::lock_guard lock(resultsMutex);
        if (seconds.size() == static_cast<size_t>(kEscs) || sinceStart.elapsed() > 120'000)
            QCoreApplication::quit();
    });
    sinceTick.start();
    tick.start();
    QCoreApplication::exec();
    for (Window& w : windows) w.thread->stop();
    adaptors.stop();

    const double blocksPerImage = kImageBytes / 16 + 1;
    const double floorSeconds = 2 * (0.050 + 0.005 + blocksPerImage * 0.010 + 1.0);
    const bool ok = seconds.size() == static_cast<size_t>(kEscs) && failures.isEmpty();
    const double slowest = seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
    std::printf(
        "sessions_4: %s, slowest of %d ESCs flashed at once %.3f s wall, ratio %.3f to "
        "floor %.3f s (target <= 1.05)\n",
        ok ? "ok" : qPrintable(QStringLiteral("FAILED ") + failures.join("; ")), kEscs, slowest,
        slowest / floorSeconds, floorSeconds);
    std::printf(
        "sessions_4_window_late: %.1f ms greatest lateness of the window thread's 10 ms "
        "timer meanwhile, ratio %.3f to 16 ms (target <= 1.00)\n",
        worstLateMs, worstLateMs / 16);
    return ok ? 0 : 1;
}
