#include "link/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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

RealClock::RealClock(uint32_t offset) : offset_(offset) { timer_.start(); }

uint32_t RealClock::ticks() { return static_cast<uint32_t>(timer_.elapsed()) + offset_; }

void RealClock::pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void RealClock::waitForEvents(uint32_t maxMs) {
    if (maxMs == 0) {
        pumpEvents();
        return;
    }
    // A precise single-shot timer bounds the blocking wait; any other event ends it earlier.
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
