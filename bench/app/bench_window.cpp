// Figures of the window, on a real display (run under xvfb-run):
//
//   bench_window startup   start-up to the main window's first paint, and peak RSS, over several
//                          fresh processes; floor: a bare Qt window started the same way
//   bench_window idle      CPU share of the Ready window on the demo ESC over 10 seconds
//
// The startup mode starts this program again as a child ("child-window" or "child-bare"), takes
// the time just before the child is spawned, and gets the child's first-paint time (same monotonic
// clock) through a pipe and its peak RSS from wait4().

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "demo_setup.h"
#include "gui/main_window.h"
#include "gui/single_instance.h"
#include "hid/hidapi_backend.h"
#include "link/clock.h"
#include "logic/main_controller.h"

extern char** environ;

namespace {

using namespace velmora;

constexpr int kRuns = 7;
constexpr double kStartupTargetMs = 300;
constexpr double kRssTargetMiB = 80;
constexpr double kIdleTargetPercent = 1;
constexpr int kIdleSeconds = 10;
// After the first paint the child lives on this long, so the first supervisor work counts in its
// peak RSS.
constexpr int kChildSettleMs = 500;

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

const char* Verdict(double value, double target) { return value <= target ? "" : " MISSED"; }

// Reports the time of the first paint of one widget on stdout, then ends the program a little
// later.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("paint %lld\n", static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            QTimer::singleShot(kChildSettleMs, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

// The product's start-up (see src/app/main.cpp) with the demo folder's language file and database,
// so creation does its full work.
int ChildWindow(int argc, char** argv) {
    QTemporaryDir guardDir;  // a private guard, so a running copy of the tool is not woken
    SingleInstance guard(QString::fromLatin1(kApplicationTitle), guardDir.path());
    if (guard.alreadyRunning()) return 1;
    QApplication app(argc, argv);
    guard.listen([] {});
    RealClock clock;
    std::unique_ptr<HidBackend> backend = CreateSystemHidBackend();
    AppState state;
    MainWindow window;
    MainController controller(state, window, clock, *backend, QStringLiteral(VELMORA_DEMO_DIR "/"));
    window.setController(&controller);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

int ChildBare(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(568, 315);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

struct ChildRun {
    double startupMs = 0;
    double peakRssMiB = 0;
};

std::optional<ChildRun> RunChild(const char* self, const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    const int64_t start = MonotonicNs();
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const size_t at = out.find("paint ");
    if (at == std::string::npos) return std::nullopt;
    const long long paint = std::atoll(out.c_str() + at + 6);
    return ChildRun{(paint - start) / 1e6, usage.ru_maxrss / 1024.0};  // ru_maxrss is in KiB
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Startup(const char* self) {
    std::vector<double> windowMs, windowRss, bareMs, bareRss;
    // Interleaved, so a slow moment of the machine hits both alike.
    for (int i = 0; i < kRuns; ++i) {
        const auto w = RunChild(self, "child-window");
        const auto b = RunChild(self, "child-bare");
        if (!w || !b) {
            std::printf(
                "window_startup: FAILED (no first paint; is a display set? run under "
                "xvfb-run -a)\n");
            return 1;
        }
        windowMs.push_back(w->startupMs);
        windowRss.push_back(w->peakRssMiB);
        bareMs.push_back(b->startupMs);
        bareRss.push_back(b->peakRssMiB);
    }
    const double ms = Median(windowMs), floorMs = Median(bareMs);
    const double rss = *std::max_element(windowRss.begin(), windowRss.end());
    const double floorRss = *std::max_element(bareRss.begin(), bareRss.end());
    std::printf(
        "window_startup: %.0f ms to first paint (median of %d), ratio %.2f to floor %.0f ms "
        "(bare Qt window), ratio %.2f to target (target <= %.0f ms)%s\n",
        ms, kRuns, ms / floorMs, floorMs, ms / kStartupTargetMs, kStartupTargetMs,
        Verdict(ms, kStartupTargetMs));
    std::printf(
        "window_peak_rss: %.1f MiB, ratio %.2f to floor %.1f MiB (bare Qt window), "
        "ratio %.2f to target (target <= %.0f MiB)%s\n",
        rss, rss / floorRss, floorRss, rss / kRssTargetMiB, kRssTargetMiB,
        Verdict(rss, kRssTargetMiB));
    return 0;
}

// The demo set-up in real time: wait until Ready, then measure CPU time over 10 seconds.
int Idle(int argc, char** argv) {
    QApplication app(argc, argv);
    RealClock clock;
    demo::DemoAdaptor adaptor(clock);
    AppState state;
    MainWindow window;
    window.dialogHooks().info = [](const QString&, const QString&) {};
    MainController controller(state, window, adaptor.clock(), adaptor.backend(),
                              QStringLiteral(VELMORA_DEMO_DIR "/"));
    window.setController(&controller);
    window.show();

    bool ready = false;
    double cpuStart = 0;
    int64_t wallStart = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!state.escConnected || window.escLamp() != Lamp::On) return;
        poll.stop();
        ready = true;
        cpuStart = CpuSeconds();
        wallStart = MonotonicNs();
        QTimer::singleShot(kIdleSeconds * 1000, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
    });
    poll.start();
    QTimer::singleShot(30'000, qApp, [&] {
        if (!ready) QCoreApplication::quit();
    });
    QApplication::exec();
    if (!ready) {
        std::printf("window_idle_cpu: FAILED (the demo ESC never became Ready)\n");
        return 1;
    }
    const double seconds = (MonotonicNs() - wallStart) / 1e9;
    const double percent = 100.0 * (CpuSeconds() - cpuStart) / seconds;
    std::printf(
        "window_idle_cpu: %.2f %% of one core over %.1f s Ready, ratio %.2f to target "
        "(target <= %.0f %%)%s\n",
        percent, seconds, percent / kIdleTargetPercent, kIdleTargetPercent,
        Verdict(percent, kIdleTargetPercent));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The children this process starts inherit its private home.
    std::optional<PrivateHome> home;
    if (mode == "startup" || mode == "idle") {
        if (!home.emplace().ok()) return 1;
    }
    if (mode == "startup") {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = '\0';
        return Startup(self);
    }
    if (mode == "idle") return Idle(argc, argv);
    if (mode == "child-window") return ChildWindow(argc, argv);
    if (mode == "child-bare") return ChildBare(argc, argv);
    std::fprintf(stderr, "usage: bench_window startup|idle   (needs a display: xvfb-run -a)\n");
    return 2;
}
