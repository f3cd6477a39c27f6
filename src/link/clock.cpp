/*
 * Runs posted functions in order of due time, on a real clock and on a fake one whose time moves
 * only when told to. Both keep a queue keyed by due time and a sequence number, so functions due
 * at the same moment run in the order they were posted. They run on whichever thread pumps, waits
 * or, for RealClock, sits in run(); post() only queues them. RealClock guards its queue with
 * mutex_ and releases it around each function, while FakeClock takes no lock.
 */
#include "link/clock.h"

namespace velmora {

void waitUntilElapsed(Clock& clock, uint32_t start, uint32_t ms) {
    // waitForEvents() may return early, after running something, so the remainder is worked out
    // afresh: with ms = 100 and a function run at 30, the next wait is for 70.
    for (uint32_t passed = elapsedSince(clock, start); passed < ms;
         passed = elapsedSince(clock, start)) {
        clock.waitForEvents(ms - passed);
    }
}

void PumpDelay(Clock& clock, uint32_t ms) {
    if (ms == 0) return;
    waitUntilElapsed(clock, clock.ticks(), ms);
}

RealClock::RealClock(uint32_t offset) : start_(std::chrono::steady_clock::now()), offset_(offset) {}

RealClock::~RealClock() = default;

uint32_t RealClock::ticks() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<uint32_t>(ms.count()) + offset_;
}

RealClock::TimePoint RealClock::deadlineAfter(uint32_t ms) const {
    // The moment the tick counter reaches its value now + ms: a tick boundary, so a wait neither
    // ends a fraction of a millisecond early nor overshoots.
    const auto tickNow = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    // With 10.7 ms gone and ms = 5 the deadline is start_ + 15 ms, just when ticks() has risen by
    // 5.
    return start_ + tickNow + std::chrono::milliseconds(ms);
}

bool RealClock::runDue(std::unique_lock<std::mutex>& lock) {
    bool ran = false;
    // Only what is due when the look starts: a function that posts again at delay 0 would keep
    // the loop here for ever.
    const auto now = std::chrono::steady_clock::now();
    while (!queue_.empty() && queue_.begin()->first.first <= now) {
        auto fn = std::move(queue_.begin()->second);
        // Taken off the queue before the call, so a function that pumps the clock itself does not
        // run twice. The mutex is released for the call because the function may post or stop.
        queue_.erase(queue_.begin());
        lock.unlock();
        fn();
        lock.lock();
        ran = true;
    }
    return ran;
}

void RealClock::pumpEvents() {
    std::unique_lock lock(mutex_);
    runDue(lock);
}

void RealClock::waitForEvents(uint32_t maxMs) {
    std::unique_lock lock(mutex_);
    if (runDue(lock) || maxMs == 0) return;
    const TimePoint deadline = deadlineAfter(maxMs);
    // Compared with the count rather than stopped_, so only a stop() made during this wait ends
    // it; one made earlier does not cut it short.
    const uint64_t stops = stops_;
    for (;;) {
        if (stops_ != stops) return;
        const auto now = std::chrono::steady_clock::now();
        if (!queue_.empty() && queue_.begin()->first.first <= now) {
            runDue(lock);
            return;
        }
        if (now >= deadline) return;
        TimePoint until = deadline;
        if (!queue_.empty()) until = std::min(until, queue_.begin()->first.first);
        wake_.wait_until(lock, until);
    }
}

void RealClock::post(uint32_t delayMs, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    const TimePoint due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    queue_.emplace(std::make_pair(due, seq_++), std::move(fn));
    wake_.notify_all();
    // Called on the posting thread with mutex_ held, so the handler must not call back into this
    // clock's locking methods.
    if (onPosted_) onPosted_();
}

void RealClock::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        // Back to the loop condition first, since a function just run may have called stop().
        // Whatever is still queued then stays queued.
        if (runDue(lock)) continue;
        if (stopped_) break;
        if (queue_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, queue_.begin()->first.first);
        }
    }
}

void RealClock::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ++stops_;
    wake_.notify_all();
}

void RealClock::setOnPosted(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onPosted_ = std::move(handler);
}

// Gives nullopt when nothing is queued and 0 when the first entry is already due.
std::optional<uint32_t> RealClock::nextDueIn() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    const auto left = queue_.begin()->first.first - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0u;
    // Rounded up: a timer that fires early would find nothing due.
    return static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

size_t RealClock::pendingEvents() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool FakeClock::runDue() {
    bool ran = false;
    // The queue is looked at afresh each time, so a function posted at delay 0 from within another
    // runs in the same call, unlike in RealClock.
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
        // Time jumps to the first due entry and stops there: from 100 with maxMs = 50, an entry at
        // 130 leaves now_ at 130, while one at 170 leaves it at 150 and does not run.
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
        // Each entry runs at its own due time, so one that reposts itself every 10 ms runs at 10,
        // 20 and 30 in advance(35) from 0. The max keeps an overdue entry from turning time back.
        now_ = std::max(now_, queue_.begin()->first.first);
        runDue();
    }
    now_ = deadline;
}

}  // namespace velmora
