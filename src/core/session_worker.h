#pragma once
// The thread a session runs on. Its clock is the thread's event loop: every wait of the session
// (a probe's pauses, a block's acknowledgement) blocks this thread only, so the window's thread
// never waits on a link and sessions of several adaptors run side by side.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "link/clock.h"

namespace velmora {

class SessionWorker {
public:
    SessionWorker();
    // Stops the thread (see stop()).
    ~SessionWorker();
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // The clock the session is to use: real time, its waits run the worker's queued calls.
    RealClock& clock() { return clock_; }
    void start();
    // Runs call on the worker after what is queued there already, never inside another call's
    // waits: a call that arrives while one runs (its waits run the clock's events) waits until
    // that one has returned. Safe from any thread.
    void post(std::function<void()> call);
    // On the worker: runs call every periodMs, counted from the end of the last run, so a long run
    // never leaves a backlog of calls behind it; replaces any earlier one. stopRepeating ends it.
    void repeat(uint32_t periodMs, std::function<void()> call);
    void stopRepeating();
    // Ends the loop once the call running now has returned, and waits for the thread. Calls still
    // queued are dropped. Safe from any thread but the worker's own.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    void schedule(uint64_t generation, uint32_t delayMs);
    // Runs call now, or after the call running now when it came from within that one's waits.
    void runCall(std::function<void()> call);
    RealClock clock_;
    std::thread thread_;
    // Changed by repeat and stopRepeating; a scheduled run of an older generation does nothing.
    // Only touched on the worker.
    uint64_t generation_ = 0;
    uint32_t periodMs_ = 0;
    std::function<void()> repeated_;
    bool inCall_ = false;
    // Set by stop(): calls that have not begun are dropped, whatever the thread.
    std::atomic<bool> stopping_{false};
    std::deque<std::function<void()>> deferred_;
};

}  // namespace velmora
