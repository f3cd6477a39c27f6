// Eight simulated ESCs in one window: each has its presenter and session on a worker thread of its
// own, as the window runs them, and one Upgrade all from the selected ESC's presenter takes all
// eight from 1.0 to 2.0 (two 8 KiB images each). This thread plays the window's: it draws what the
// presenters queue and answers the batch's question.
//   workshop_8: the whole batch's wall time (question, backups, writes, each ESC identified again)
//     against the floor of the protocol's pauses for one such upgrade: the eight must not wait on
//     each other.
//   workshop_8_window_late: the greatest lateness of a 10 ms timer on the window's thread
//   meanwhile. workshop_8_cpu: the process's CPU during the batch, the simulated ESCs' thread
//   apart. workshop_8_idle_cpu: the same with the eight ESCs Ready, each probed by its supervisor
//   every
//     100 ms, over five seconds.

#include <pthread.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "../support/bench_release.h"
#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "core/batch.h"
#include "core/headless_view.h"
#include "core/presenter_thread.h"
#include "core/queued_view.h"
#include "core/session_worker.h"
#include "link/adaptor_hub.h"
#include "sim/sim_backend.h"

namespace {

using namespace velmora;
constexpr int kEscs = 8;
constexpr int kImageBytes = 8 * 1024;
constexpr int kIdleMs = 5000;

struct Row {
    HeadlessView view;
    std::unique_ptr<PresenterThread> thread;
};

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(thread.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QTemporaryDir dir;
    const QString exeDir = dir.path() + QLatin1Char('/');
    if (!CreateFirmwareDatabase(exeDir + "bench.db3", "B").ok() ||
        !AddBenchRelease(exeDir + "bench.db3", "1.0", kImageBytes, '\x11', '\x22') ||
        !AddBenchRelease(exeDir + "bench.db3", "2.0", kImageBytes, '\x33', '\x44')) {
        std::printf("workshop_8: FAILED (database)\n");
        return 1;
    }

    EscProfile profile;
    profile.controllerName = "C60";
    profile.firmwareVersion = "1.0";
    profile.versionsAfterUpgrades = {"2.0"};
    ThreadedSimAdaptors adaptors(kEscs, profile);
    AdaptorHub hub(adaptors.backend());

    // What the presenters and the batch queue is drawn here, woken through the event loop.
    std::array<Row, kEscs> rows;
    HeadlessView batchWindow;
    batchWindow.answer = [](const QString&) { return true; };
    std::atomic<bool> drainAsked{false};
    WindowQueue* batchQueue = nullptr;
    auto drain = [&] {
        drainAsked = false;
        for (Row& r : rows) r.thread->queue().drain();
        if (batchQueue) batchQueue->drain();
    };
    auto waker = [&] {
        if (!drainAsked.exchange(true))
            QMetaObject::invokeMethod(&app, drain, Qt::QueuedConnection);
    };
    WindowQueue batchQueueOwned(waker);
    batchQueue = &batchQueueOwned;
    QueuedView batchView(batchWindow, batchQueueOwned, [](bool) {});
    SessionWorker batchWorker;
    batchWorker.start();

    std::vector<BatchMember> members;
    for (int i = 0; i < kEscs; ++i) {
        rows[i].thread = std::make_unique<PresenterThread>(rows[i].view, waker);
        PresenterThread& t = *rows[i].thread;
        const QString path = QStringLiteral("sim:%1").arg(i);
        t.start(std::make_unique<MainController>(t.view(), t.clock(), hub,
                                                 AdaptorChoice::Path(path), exeDir));
        t.post([](MainController& c) {
            c.create();
            c.activate();  // the supervisor's timer on: it finds and reads the ESC
        });
        members.push_back(
            {path, [&t](std::function<void(MainController&)> call) { t.post(std::move(call)); }});
    }

    enum class Phase { Connecting, Idle, Batch, Done } phase = Phase::Connecting;
    QElapsedTimer phaseTime;
    phaseTime.start();
    double idleCpu = 0, idleSeconds = 0, batchCpu = 0, batchSeconds = 0, worstLateMs = 0;
    double cpuMark = 0;
    std::mutex resultMutex;
    std::optional<BatchSummary> summary;
    QString failure;
    auto cpuApart = [&] { return CpuSeconds() - ThreadCpuSeconds(adaptors.thread()); };

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QElapsedTimer sinceTick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double ms = sinceTick.nsecsElapsed() / 1e6;
        sinceTick.restart();
        switch (phase) {
            case Phase::Connecting:
                if (std::all_of(rows.begin(), rows.end(),
                                [](const Row& r) { return r.view.esc == Lamp::On; })) {
                    phase = Phase::Idle;
                    phaseTime.restart();
                    cpuMark = cpuApart();
                } else if (phaseTime.elapsed() > 60'000) {
                    failure = QStringLiteral("not every ESC became ready");
                    phase = Phase::Done;
                    QCoreApplication::quit();
                }
                break;
            case Phase::Idle:
                if (phaseTime.elapsed() < kIdleMs) break;
                idleSeconds = phaseTime.nsecsElapsed() / 1e9;
                idleCpu = cpuApart() - cpuMark;
                phase = Phase::Batch;
                phaseTime.restart();
                cpuMark = cpuApart();
                worstLateMs = 0;
                // The selected ESC's list: 2.0 chosen, then Upgrade all.
                members[0].post([](MainController& c) {
                    c.versionChosen(static_cast<int>(c.session().offeredVersions().indexOf("2.0")));
                });
                batchWorker.post([&] {
                    BatchRunner runner(batchView);
                    BatchSummary s = runner.upgradeAll(members, 0);
                    const std::lock_guard lock(resultMutex);
                    summary = std::move(s);
                });
                break;
            case Phase::Batch: {
                worstLateMs = std::max(worstLateMs, ms - 10);
                const std::lock_guard lock(resultMutex);
                if (summary || phaseTime.elapsed() > 120'000) {
                    batchSeconds = phaseTime.nsecsElapsed() / 1e9;
                    batchCpu = cpuApart() - cpuMark;
                    phase = Phase::Done;
                    QCoreApplication::quit();
                }
                break;
            }
            case Phase::Done:
                break;
        }
    });
    sinceTick.start();
    tick.start();
    QCoreApplication::exec();
    batchWorker.stop();
    batchQueueOwned.close();
    for (Row& r : rows) r.thread->stop();
    adaptors.stop();

    int confirmed = 0;
    if (summary) {
        for (const BatchLine& line : summary->lines)
            if (line.result == BatchLine::Result::Confirmed) ++confirmed;
    }
    if (failure.isEmpty() && confirmed != kEscs) {
        failure = QStringLiteral("%1 of %2 confirmed").arg(confirmed).arg(kEscs);
        if (summary && !summary->text.isEmpty()) failure += QStringLiteral(": ") + summary->text;
    }
    const bool ok = failure.isEmpty();
    const double floorSeconds = UpgradeFloorSeconds(1, kImageBytes);
    const QString verdict = ok ? QStringLiteral("ok") : QStringLiteral("FAILED ") + failure;
    std::printf(
        "workshop_8: %s, Upgrade all of %d ESCs from the selected one's presenter %.3f s wall, "
        "ratio %.3f to floor %.3f s (target <= 1.05)\n",
        qPrintable(verdict), kEscs, batchSeconds, batchSeconds / floorSeconds, floorSeconds);
    std::printf(
        "workshop_8_window_late: %.1f ms greatest lateness of the window thread's 10 ms "
        "timer meanwhile, ratio %.3f to 16 ms (target <= 1.00)\n",
        worstLateMs, worstLateMs / 16);
    const double batchShare = batchSeconds > 0 ? 100 * batchCpu / batchSeconds : 0;
    std::printf(
        "workshop_8_cpu: %.2f %% of one core, the process apart from its simulated ESCs, during "
        "that batch, ratio %.3f to 8 %% (target <= 8 %%)\n",
        batchShare, batchShare / 8);
    const double idleShare = idleSeconds > 0 ? 100 * idleCpu / idleSeconds : 0;
    std::printf(
        "workshop_8_idle_cpu: %.2f %% of one core with %d Ready ESCs probed every 100 ms, the "
        "simulated ESCs apart, ratio %.3f to 2 %% (target <= 2 %%)\n",
        idleShare, kEscs, idleShare / 2);
    return ok ? 0 : 1;
}
