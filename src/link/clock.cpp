#include "link/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace velmora {

void waitUntilElapsed(Clock& clock, uint32_t start, uint32_t ms) {
    for (uint32_t passed = elapsedSince(clock, start); passed < ms;
         passed = elapsedSince(clock, start)) {
        clock.waitForEvents(ms - passed);
    }
}

void PumpDelay(Clock& clock, uint32_t ms) {
    if (ms == 0) return;
    waitUntilElapsed(clock, clock.ticks(), ms);
}

#ifdef __linux__
// A monotonic timerfd watched by the event loop: arming it for an absolute deadline wakes a
// blocking processEvents() right at that moment. A poll loop waits again and again for the same
// deadline, so the timer is only set when the deadline changes; one left set when the waits end
// early is cleared before the event loop next goes to sleep, so it wakes nobody later.
struct RealClock::Waker {
    Waker() : fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (fd < 0) return;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            uint64_t expirations;
            (void)!read(fd, &expirations, sizeof expirations);
            armedFor.reset();
        });
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier.get(),
                             [this] {
                                 if (waiting == 0 && armedFor) set(std::nullopt);
                             });
        }
    }
    ~Waker() {
        notifier.reset();
        if (fd >= 0) close(fd);
    }
    bool arm(std::chrono::steady_clock::time_point at) {
        if (fd < 0) return false;
        return armedFor == at || set(at);
    }
    // Sets the timer for at, or clears it (nullopt).
    bool set(std::optional<std::chrono::steady_clock::time_point> at) {
        itimerspec spec{};
        if (at) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch())
                    .count();
            spec.it_value.tv_sec = ns / 1000000000;
            spec.it_value.tv_nsec = ns % 1000000000;
        }
        ++settings;
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            armedFor.reset();
            return false;
        }
        armedFor = at;
        return true;
    }
    int fd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::optional<std::chrono::steady_clock::time_point> armedFor;  // set and not yet fired
    int waiting = 0;  // waits of this clock in progress (they may nest)
    uint64_t settings = 0;
};
#else
struct RealClock::Waker {
    bool arm(std::chrono::steady_clock::time_point) { return false; }
    int waiting = 0;
    uint64_t settings = 0;
};
#endif

RealClock::RealClock(uint32_t offset) : start_(std::chrono::steady_clock::now()), offset_(offset) {}

RealClock::~RealClock() = default;

uint64_t RealClock::timerSettings() const { return waker_ ? waker_->settings : 0; }

uint32_t RealClock::ticks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    return static_cast<uint32_t>(ms.count()) + offset_;
}

void RealClock::pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void RealClock::waitForEvents(uint32_t maxMs) {
    if (maxMs == 0) {
        pumpEvents();
        return;
    }
    if (!waker_) waker_ = std::make_unique<Waker>();
    // The moment the tick counter reaches now + maxMs.
    const auto tickNow = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const auto deadline = start_ + tickNow + std::chrono::milliseconds(maxMs);
    if (waker_->arm(deadline)) {
        struct Waiting {
            int& count;
            explicit Waiting(int& c) : count(c) { ++count; }
            ~Waiting() { --count; }
        } waiting(waker_->waiting);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(maxMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void RealClock::post(uint32_t delayMs, std::function<void()> fn) {
    QTimer::singleShot(static_cast<int>(delayMs), Qt::PreciseTimer, QCoreApplication::instance(),
                       std::move(fn));
}

bool FakeClock::runDue() {
    bool ran = false;
    while (!queue_.empty() && queue_.begin()->first.first <= now_) {
        auto fn = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        fn();
        ran = true;
    }
    return ran;
}

void FakeClock::pumpEvents() {
    if (onPump) onPump();
    runDue();
}

void FakeClock::waitForEvents(uint32_t maxMs) {
    if (onPump) onPump();
    if (runDue() || maxMs == 0) return;
    uint64_t deadline = now_ + maxMs;
    if (!queue_.empty() && queue_.begin()->first.first <= deadline) {
        now_ = queue_.begin()->first.first;
        runDue();
        return;
    }
    now_ = deadline;
}

void FakeClock::post(uint32_t delayMs, std::function<void()> fn) {
    queue_.emplace(std::make_pair(now_ + delayMs, seq_++), std::move(fn));
}

void FakeClock::advance(uint32_t ms) {
    uint64_t deadline = now_ + ms;
    while (!queue_.empty() && queue_.begin()->first.first <= deadline) {
        now_ = std::max(now_, queue_.begin()->first.first);
        runDue();
    }
    now_ = deadline;
}

}  // namespace velmora
