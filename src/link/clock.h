#pragma once
// The one seam for time. Every wait of the program goes through a Clock: the real one runs the Qt
// event loop while it waits (blocking, never spinning), the fake one advances virtual time at once so
// that retry paths run in microseconds and the wrap of the tick counter can be tested.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>


namespace velmora {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds, wrapping modulo 2^32 like the system tick counter.
    virtual uint32_t ticks() = 0;
    // Processes the events that are already pending; never blocks.
    virtual void pumpEvents() = 0;
    // Processes events, blocking at most maxMs for one to arrive. Returns after handling some.
    virtual void waitForEvents(uint32_t maxMs) = 0;
    // Runs fn on the user-interface thread after delayMs (used for simulated replies and
    // hand-over of input reports).
    virtual void post(uint32_t delayMs, std::function<void()> fn) = 0;
};

// Unsigned 32-bit difference: right across the wrap of the tick counter.
inline uint32_t elapsedSince(Clock& clock, uint32_t start) { return clock.ticks() - start; }

// Waits until at least ms milliseconds have passed since start, processing events meanwhile.
void waitUntilElapsed(Clock& clock, uint32_t start, uint32_t ms);

// Waits ms milliseconds while the window stays responsive. 0 returns at once.
void PumpDelay(Clock& clock, uint32_t ms);

// Real time over the Qt event loop. Needs a QCoreApplication. A wait blocks in the event loop
// until an event comes or the tick counter reaches its deadline; on Linux a timerfd wakes it at
// the exact tick boundary (a millisecond timer would overshoot every short wait).
class RealClock final : public Clock {
public:
    // offset is added to the tick count (tests start near the wrap with it).
    explicit RealClock(uint32_t offset = 0);
    ~RealClock() override;
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;
    uint32_t ticks() override;
    void pumpEvents() override;
    void waitForEvents(uint32_t maxMs) override;
    void post(uint32_t delayMs, std::function<void()> fn) override;
    // How often the wake-up timer was set or cleared so far (an idle window keeps it still).
    uint64_t timerSettings() const;

private:
    struct Waker;
    std::chrono::steady_clock::time_point start_;
    uint32_t offset_;
    std::unique_ptr<Waker> waker_;
};

// Virtual time for tests: waiting jumps straight to the next posted event or to the deadline.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t start = 0) : now_(start) {}
    uint32_t ticks() override { return static_cast<uint32_t>(now_); }
    void pumpEvents() override;
    void waitForEvents(uint32_t maxMs) override;
    void post(uint32_t delayMs, std::function<void()> fn) override;

    // Moves time forward, running whatever falls due on the way.
    void advance(uint32_t ms);
    // Total virtual milliseconds that passed since construction (never wraps).
    uint64_t elapsedTotal() const { return now_ - start_; }
    size_t pendingEvents() const { return queue_.size(); }
    // Called on every pump, e.g. to let Qt repaint widgets in GUI tests.
    std::function<void()> onPump;

private:
    bool runDue();
    uint64_t now_;
    uint64_t start_ = now_;
    uint64_t seq_ = 0;
    std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> queue_;
};

}  // namespace velmora
