#pragma once
// Waits for several threads to finish their part of a batch: each counts down once; the one that
// coordinates waits, with a bound, until all have.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velmora {

class Latch {
public:
    explicit Latch(size_t count) : left_(count) {}
    // Safe from any thread; a count beyond the parts is ignored.
    void countDown() {
        {
            const std::lock_guard lock(mutex_);
            if (left_ == 0) return;
            --left_;
        }
        done_.notify_all();
    }
    // Waits until every part has counted down, at most timeoutMs; true when all did.
    bool wait(uint32_t timeoutMs) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    size_t left_;
};

}  // namespace velmora
