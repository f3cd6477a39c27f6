// Figures of the window, on a real display (run under xvfb-run):
//
//   bench_window startup   start-up to the main window's first paint, peak RSS, and how often the
//                          program's lang.ini is opened until then, over several fresh processes;
//                          floor: a bare Qt window started the same way
//   bench_window idle      CPU share of the window Ready on the demo ESC, and of the window with
//                          no adaptor present: the median of several windows of a few seconds;
//                          floor: a bare Qt window
//
// Both modes start this program again as children, one process per measurement. The startup mode
// takes the time just before the child is spawned and gets the child's first-paint time (same
// monotonic clock) through a pipe and its peak RSS from wait4().
// Each start-up child also reports when it passes each step of its start, and the startup mode
// prints the median time of each step under the figure, for the window and for the floor: the
// profile of where the first paint's time goes.

#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "core/main_controller.h"
#include "demo_setup.h"
#include "gui/app_style.h"
#include "gui/main_window.h"
#include "gui/single_instance.h"
#include "gui/window_session.h"
#include "hid/hidapi_backend.h"
#include "link/adaptor_hub.h"
#include "link/clock.h"

extern char** environ;

namespace {

using namespace velmora;

constexpr int kRuns = 31;
// Targets as ratios to the bare Qt window, so a slow or busy machine does not move them.
constexpr double kStartupTargetRatio = 1.15;
constexpr double kRssTargetRatio = 1.20;
constexpr double kIdleReadyTargetPercent = 0.25;
constexpr double kIdleNoAdaptorTargetPercent = 0.10;
// Each language file is read once per start.
constexpr int kLangOpensTarget = 1;
// An idle figure is the median of kIdleWindows consecutive windows of kIdleSeconds each: on a
// shared host one window of the same build moves by a factor of two from one run to the next.
constexpr int kIdleSeconds = 6;
constexpr int kIdleWindows = 5;
// After the first paint the child lives on this long, so the first supervisor work counts in its
// peak RSS.
constexpr int kChildSettleMs = 500;

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Reports on stdout that the start has passed the named step, for the profile of the start-up.
void Step(const char* name) {
    std::printf("step %s %lld\n", name, static_cast<long long>(MonotonicNs()));
}

// Reports the time of the first paint of one widget on stdout, then ends the program a little
// later.
class FirstPaint : public QObject {
public:
    using Report = std::function<void()>;
    FirstPaint() = default;
    // report runs at the first paint, after its time is written.
    explicit FirstPaint(Report report) : report_(std::move(report)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            Step("paint");
            std::fflush(stdout);
            if (report_) report_();
            QTimer::singleShot(kChildSettleMs, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Report report_;
    bool seen_ = false;
};

// Counts the opens of one file by this process from now on (inotify; nothing else here opens it).
class OpenCounter {
public:
    explicit OpenCounter(const char* path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, path, IN_OPEN) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~OpenCounter() {
        if (fd_ >= 0) close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    // -1 when the file could not be watched.
    int opens() {
        if (fd_ < 0) return -1;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->mask & IN_OPEN) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// The presenter as the program starts it: on a worker thread, with this computer's adaptors behind
// a hub whose plug watch runs on this thread.
void StartAsTheProgram(WindowSession& session) {
    AdaptorHub& hub = session.keep(std::make_unique<AdaptorHub>(CreateSystemHidBackend()));
    hub.start();
    session.start(std::make_unique<MainController>(session.view(), session.clock(), hub,
                                                   AdaptorChoice::LastListed(),
                                                   QStringLiteral(VELMORA_DEMO_DIR "/")));
}

// The product's start-up (see src/app/main.cpp) with the demo folder's language file and database,
// so creation does its full work.
int ChildWindow(int argc, char** argv) {
    Step("loaded");
    // The guard meets other starts in the private runtime folder the startup mode gives its
    // children, as the product's does in the user's: no running copy of the tool is found or woken,
    // and the start makes no folder that the product's start does not make.
    if (!PrivateHome::Inherited()) return 2;
    OpenCounter langOpens(VELMORA_DEMO_DIR "/lang.ini");
    SingleInstance guard(QString::fromLatin1(kApplicationTitle));
    if (guard.alreadyRunning()) return 1;
    Step("guard");
    QApplication app(argc, argv);
    UseApplicationStyle();
    Step("application");
    MainWindow window;
    Step("window");
    guard.listenAfterFirstPaint(&window, [] {});
    WindowSession session(window);
    StartAsTheProgram(session);
    Step("controller");
    FirstPaint watcher(FirstPaint::Report([&] {
        std::printf("langopens %d\n", langOpens.opens());
        std::fflush(stdout);
    }));
    window.installEventFilter(&watcher);
    window.show();
    Step("show");
    const int code = QApplication::exec();
    session.stop();
    return code;
}

// The floor of the start-up figures: a bare Qt window of the same size that draws one line of
// text, since any window with text pays for loading the fonts before its first paint.
int ChildBare(int argc, char** argv) {
    Step("loaded");
    QApplication app(argc, argv);
    Step("application");
    QWidget window;
    window.resize(568, 315);
    QLabel label(QString::fromLatin1(kApplicationTitle), &window);
    label.move(8, 8);
    FirstPaint watcher;
    window.installEventFilter(&watcher);
    window.show();
    Step("show");
    return QApplication::exec();
}

// The steps of a start in order, each with the time since the step before (the first: since the
// spawn).
using Steps = std::vector<std::pair<std::string, double>>;

struct ChildRun {
    Steps steps;
    double startupMs = 0;
    double peakRssMiB = 0;
    int langOpens = -1;  // the window's only
    std::string output;
};

// Every number after "key " in a child's output, in order.
std::vector<double> Fields(const std::string& out, const char* key) {
    const std::string tag = std::string(key) + ' ';
    std::vector<double> values;
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + tag.size()))
        values.push_back(std::atof(out.c_str() + at + tag.size()));
    return values;
}

// The first number after "key " in a child's output; nullopt when there is none.
std::optional<double> Field(const std::string& out, const char* key) {
    const std::vector<double> values = Fields(out, key);
    return values.empty() ? std::nullopt : std::optional<double>(values.front());
}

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
    ChildRun run;
    run.peakRssMiB = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB
    if (const size_t at = out.find("step paint "); at != std::string::npos) {
        run.startupMs = (std::atoll(out.c_str() + at + 11) - start) / 1e6;
    }
    if (auto opens = Field(out, "langopens")) run.langOpens = static_cast<int>(*opens);
    int64_t before = start;
    for (size_t at = out.find("step "); at != std::string::npos; at = out.find("step ", at + 1)) {
        const size_t nameEnd = out.find(' ', at + 5);
        if (nameEnd == std::string::npos) break;
        const int64_t when = std::atoll(out.c_str() + nameEnd + 1);
        run.steps.emplace_back(out.substr(at + 5, nameEnd - at - 5), (when - before) / 1e6);
        before = when;
    }
    run.output = std::move(out);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "name a, name b, ..." with the median of each step over the runs, which all report the same
// steps.
std::string StepMedians(const std::vector<Steps>& runs) {
    std::string text;
    for (size_t i = 0; !runs.empty() && i < runs.front().size(); ++i) {
        std::vector<double> ms;
        for (const Steps& run : runs) {
            if (i < run.size()) ms.push_back(run[i].second);
        }
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f", text.empty() ? "" : ", ",
                      runs.front()[i].first.c_str(), Median(ms));
        text += part;
    }
    return text;
}

int Startup(const char* self) {
    std::vector<double> windowMs, windowRss, bareMs, bareRss, langOpens;
    std::vector<Steps> windowSteps, bareSteps;
    // Interleaved, so a slow moment of the machine hits both alike.
    for (int i = 0; i < kRuns; ++i) {
        const auto w = RunChild(self, "child-window");
        const auto b = RunChild(self, "child-bare");
        if (!w || !b || w->startupMs <= 0 || b->startupMs <= 0) {
            std::printf(
                "window_startup: FAILED (no first paint; is a display set? run under "
                "xvfb-run -a)\n");
            return 1;
        }
        windowMs.push_back(w->startupMs);
        windowRss.push_back(w->peakRssMiB);
        bareMs.push_back(b->startupMs);
        bareRss.push_back(b->peakRssMiB);
        langOpens.push_back(w->langOpens);
        windowSteps.push_back(w->steps);
        bareSteps.push_back(b->steps);
    }
    const double ms = Median(windowMs), floorMs = Median(bareMs);
    const double rss = *std::max_element(windowRss.begin(), windowRss.end());
    const double floorRss = *std::max_element(bareRss.begin(), bareRss.end());
    std::printf(
        "window_startup: %.0f ms to first paint (median of %d), ratio %.2f to floor %.0f ms "
        "(bare Qt window with a label) (target <= %.2f)\n",
        ms, kRuns, ms / floorMs, floorMs, kStartupTargetRatio);
    std::printf("  window_startup steps, median ms: window: %s; floor: %s\n",
                StepMedians(windowSteps).c_str(), StepMedians(bareSteps).c_str());
    std::printf(
        "window_peak_rss: %.1f MiB, ratio %.2f to floor %.1f MiB (bare Qt window with a label) "
        "(target <= %.2f)\n",
        rss, rss / floorRss, floorRss, kRssTargetRatio);
    const double opens = *std::max_element(langOpens.begin(), langOpens.end());
    if (opens < 0) {
        std::printf("window_lang_ini_opens: FAILED (cannot watch the demo lang.ini)\n");
        return 1;
    }
    std::printf(
        "window_lang_ini_opens: %.0f opens of lang.ini up to the first paint (most of %d starts), "
        "ratio %.2f to floor %d (read once) (target <= %d)\n",
        opens, kRuns, opens / kLangOpensTarget, kLangOpensTarget, kLangOpensTarget);
    return 0;
}

// CPU share of this process in kIdleWindows consecutive windows of kIdleSeconds from now, each
// printed as "cpu PERCENT"; the event loop ends after the last.
void MeasureIdleFromNow(int windowsLeft = kIdleWindows) {
    const double cpuStart = CpuSeconds();
    const int64_t wallStart = MonotonicNs();
    QTimer::singleShot(kIdleSeconds * 1000, Qt::PreciseTimer, qApp,
                       [cpuStart, wallStart, windowsLeft] {
                           const double seconds = (MonotonicNs() - wallStart) / 1e9;
                           std::printf("cpu %.4f\n", 100.0 * (CpuSeconds() - cpuStart) / seconds);
                           std::fflush(stdout);
                           if (windowsLeft > 1) {
                               MeasureIdleFromNow(windowsLeft - 1);
                           } else {
                               QCoreApplication::quit();
                           }
                       });
}

// The demo set-up in real time: wait until Ready, then measure.
int ChildIdleReady(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window;
    window.dialogHooks().info = [](const QString&, const QString&) {};
    WindowSession session(window);
    demo::DemoAdaptor& adaptor = session.keep(std::make_unique<demo::DemoAdaptor>(session.clock()));
    session.start(std::make_unique<MainController>(
        session.view(), adaptor.clock(), adaptor.backend(), QStringLiteral(VELMORA_DEMO_DIR "/")));
    window.show();

    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.escLamp() != Lamp::On) return;
        poll.stop();
        MeasureIdleFromNow();
    });
    poll.start();
    QTimer::singleShot(30'000, qApp, [&] {
        if (poll.isActive()) QCoreApplication::exit(1);  // never Ready
    });
    const int code = QApplication::exec();
    session.stop();
    return code;
}

// The product's window on this computer's own HID devices, none of them an adaptor: settled after
// a second, then measured.
int ChildIdleNoAdaptor(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window;
    WindowSession session(window);
    StartAsTheProgram(session);
    window.show();
    // Asked on the worker, which owns the session; read here after the answer had time to come.
    std::atomic<bool> adaptorSeen{false};
    QTimer::singleShot(900, qApp, [&] {
        session.post([&adaptorSeen](MainController& c) {
            adaptorSeen = c.adaptor().status() != AdaptorStatus::NoAdaptor;
        });
    });
    QTimer::singleShot(1000, qApp, [&] {
        if (adaptorSeen) {
            QCoreApplication::exit(3);  // an adaptor is plugged in: not this figure
            return;
        }
        MeasureIdleFromNow();
    });
    const int code = QApplication::exec();
    session.stop();
    return code;
}

int ChildIdleBare(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(568, 315);
    window.show();
    QTimer::singleShot(1000, qApp, [] { MeasureIdleFromNow(); });
    return QApplication::exec();
}

// "a b c" with each value to two decimals.
std::string Listed(const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
        char part[32];
        std::snprintf(part, sizeof part, "%s%.2f", text.empty() ? "" : " ", v);
        text += part;
    }
    return text;
}

int Idle(const char* self) {
    // One process each, so one's threads and timers do not count for another.
    const auto bare = RunChild(self, "child-idle-bare");
    const auto ready = RunChild(self, "child-idle-ready");
    const auto none = RunChild(self, "child-idle-noadaptor");
    // The windows of a child that ran to its end; empty otherwise.
    const auto windows = [](const std::optional<ChildRun>& run) {
        std::vector<double> values = run ? Fields(run->output, "cpu") : std::vector<double>{};
        return values.size() == static_cast<size_t>(kIdleWindows) ? values : std::vector<double>{};
    };
    const std::vector<double> bareWindows = windows(bare);
    if (bareWindows.empty()) {
        std::printf("window_idle_cpu: FAILED (the bare window did not run)\n");
        return 1;
    }
    const double floor = Median(bareWindows);
    int failed = 0;
    auto line = [&](const char* name, const char* what, const std::optional<ChildRun>& run,
                    double target) {
        const std::vector<double> values = windows(run);
        if (values.empty()) {
            std::printf("%s: FAILED (%s did not run to its end)\n", name, what);
            ++failed;
            return;
        }
        std::printf(
            "%s: %.2f %% of one core, median of %d windows of %d s, %s, floor %.2f %% (bare Qt "
            "window) (target <= %.2f %%)\n",
            name, Median(values), kIdleWindows, kIdleSeconds, what, floor, target);
        std::printf("  windows, %%: %s; floor: %s\n", Listed(values).c_str(),
                    Listed(bareWindows).c_str());
    };
    line("window_idle_cpu_ready", "Ready on the demo ESC", ready, kIdleReadyTargetPercent);
    line("window_idle_cpu_no_adaptor", "no adaptor present", none, kIdleNoAdaptorTargetPercent);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The children this process starts inherit its private home.
    std::optional<PrivateHome> home;
    if (mode == "startup" || mode == "idle") {
        if (!home.emplace().ok()) return 1;
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = '\0';
        return mode == "startup" ? Startup(self) : Idle(self);
    }
    if (mode == "child-window") return ChildWindow(argc, argv);
    if (mode == "child-bare") return ChildBare(argc, argv);
    if (mode == "child-idle-ready") return ChildIdleReady(argc, argv);
    if (mode == "child-idle-noadaptor") return ChildIdleNoAdaptor(argc, argv);
    if (mode == "child-idle-bare") return ChildIdleBare(argc, argv);
    std::fprintf(stderr, "usage: bench_window startup|idle   (needs a display: xvfb-run -a)\n");
    return 2;
}
