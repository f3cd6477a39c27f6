#pragma once
// The one seam for time. Every wait of the program goes through a Clock: the real one blocks the
// thread that waits on a condition variable until a posted function falls due (never spinning,
// never running a Qt event loop), the fake one advances virtual time at once so that retry paths
// run in microseconds and the wrap of the tick counter can be tested.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds, wrapping modulo 2^32 like the system tick counter.
    virtual uint32_t ticks() = 0;
    // Runs the posted functions that are due; never blocks.
    virtual void pumpEvents() = 0;
    // Runs posted functions, blocking at most maxMs for one to fall due. Returns after running
    // some, or at the deadline.
    virtual void waitForEvents(uint32_t maxMs) = 0;
    // Runs fn after delayMs on the thread that runs this clock's events (replies of a simulated
    // device, input reports handed over by a reader thread, device changes).
    virtual void post(uint32_t delayMs, std::function<void()> fn) = 0;
};

// Unsigned 32-bit difference: right across the wrap of the tick counter.
inline uint32_t elapsedSince(Clock& clock, uint32_t start) { return clock.ticks() - start; }

// Waits until at least ms milliseconds have passed since start, running posted functions meanwhile.
void waitUntilElapsed(Clock& clock, uint32_t start, uint32_t ms);

// Waits ms milliseconds, running posted functions meanwhile. 0 returns at once.
void PumpDelay(Clock& clock, uint32_t ms);

// Real time for the thread that runs its events: a session's worker (run()), or a thread that
// only waits now and then (the command line's main thread). post() and stop() are safe from any
// thread; everything else belongs to the thread that runs the events. A wait ends at the exact
// tick boundary of its deadline (a condition variable on the monotonic clock), never earlier.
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

    // Runs posted functions as they fall due until stop(); a worker thread's loop.
    void run();
    // Makes run() return (at once, or when the function it runs returns) and ends the waits in
    // progress at once. Waits that start later wait as usual: they are bounded anyway, and a wait
    // that returned at once again and again would spin. Safe from any thread.
    void stop();
    // Called on the posting thread by every post(), under the clock's lock (so it must not call
    // the clock): lets an event loop that drives this clock look again (EventLoopPump).
    void setOnPosted(std::function<void()> handler);
    // Milliseconds until the first posted function is due (0: due now); nullopt when none waits.
    std::optional<uint32_t> nextDueIn();
    size_t pendingEvents();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Runs what is due; the lock is released while a function runs. True when it ran any.
    bool runDue(std::unique_lock<std::mutex>& lock);
    TimePoint deadlineAfter(uint32_t ms) const;

    const TimePoint start_;
    const uint32_t offset_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::pair<TimePoint, uint64_t>, std::function<void()>> queue_;
    uint64_t seq_ = 0;
    uint64_t stops_ = 0;  // stop() calls so far: a wait ends when it changes
    bool stopped_ = false;
    std::function<void()> onPosted_;
};

// Virtual time for tests: waiting jumps straight to the next posted event or to the deadline.
// One thread only.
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
