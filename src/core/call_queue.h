#pragma once
// Calls handed from one thread to another: a session's worker pushes what the window is to draw,
// the window's thread runs it. The calls and their data pass through this queue's own lock, never
// through a toolkit's queued signal, so every hand-over is visible to a race detector.

#include <deque>
#include <functional>
#include <mutex>

namespace velmora {

class CallQueue {
public:
    // waker: called after a push that found the queue empty, on the pushing thread; it only tells
    // the receiving thread to drain (it carries no data).
    explicit CallQueue(std::function<void()> waker = {}) : waker_(std::move(waker)) {}
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Safe from any thread.
    void push(std::function<void()> call) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            wake = calls_.empty();
            calls_.push_back(std::move(call));
        }
        if (wake && waker_) waker_();
    }

    // Runs every call queued now, in order, on the calling thread. A call may push more; those run
    // in the same drain. Returns how many ran.
    int drain() {
        int ran = 0;
        for (;;) {
            std::function<void()> call;
            {
                const std::lock_guard lock(mutex_);
                if (calls_.empty()) return ran;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
            ++ran;
        }
    }

    bool empty() const {
        const std::lock_guard lock(mutex_);
        return calls_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    std::function<void()> waker_;
};

}  // namespace velmora
