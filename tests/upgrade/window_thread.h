#pragma once
// The window's thread as the threaded tests play it, and a real clock on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/queued_view.h"
#include "link/clock.h"

namespace velmora::testing {

// The window's thread: woken by the workers' pushes, it drains what they queued.
class WindowThread {
public:
    std::function<void()> waker() {
        return [this] {
            {
                const std::lock_guard lock(mutex_);
                ++wakes_;
            }
            woken_.notify_all();
        };
    }
    // Drains queue until done() holds, at most for limit; true when it held.
    bool drainUntil(WindowQueue& queue, const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            queue.drain();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!woken_.wait_until(
                    lock,
                    std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
                    [this] { return wakes_ > seen_; }) &&
                std::chrono::steady_clock::now() >= end) {
                return false;
            }
            seen_ = wakes_;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    uint64_t wakes_ = 0, seen_ = 0;
};

// A real clock that runs on a thread of its own until it goes.
struct RunningClock {
    RunningClock() : thread([this] { clock.run(); }) {}
    ~RunningClock() {
        clock.stop();
        thread.join();
    }
    RealClock clock;
    std::thread thread;
};

}  // namespace velmora::testing
