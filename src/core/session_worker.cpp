#include "core/session_worker.h"

namespace velmora {

SessionWorker::SessionWorker() = default;

SessionWorker::~SessionWorker() { stop(); }

void SessionWorker::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { clock_.run(); });
}

void SessionWorker::post(std::function<void()> call) {
    clock_.post(0, [this, call = std::move(call)]() mutable { runCall(std::move(call)); });
}

void SessionWorker::runCall(std::function<void()> call) {
    if (stopping_) return;
    if (inCall_) {
        deferred_.push_back(std::move(call));
        return;
    }
    inCall_ = true;
    call();
    while (!deferred_.empty() && !stopping_) {
        std::function<void()> next = std::move(deferred_.front());
        deferred_.pop_front();
        next();
    }
    inCall_ = false;
}

void SessionWorker::repeat(uint32_t periodMs, std::function<void()> call) {
    ++generation_;
    periodMs_ = periodMs;
    repeated_ = std::move(call);
    schedule(generation_, periodMs_);
}

void SessionWorker::stopRepeating() {
    ++generation_;
    repeated_ = nullptr;
}

void SessionWorker::schedule(uint64_t generation, uint32_t delayMs) {
    clock_.post(delayMs, [this, generation] {
        if (generation != generation_ || !repeated_) return;
        // A copy: the call may replace or end the repetition. The next one is counted from the
        // end of this one, which may wait for a call running now.
        runCall([this, generation, call = repeated_] {
            call();
            if (generation == generation_) schedule(generation, periodMs_);
        });
    });
}

void SessionWorker::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    clock_.stop();
    thread_.join();
}

}  // namespace velmora
