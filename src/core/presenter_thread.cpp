/*
 * Keeps a presenter on a worker: posted calls and the repeating supervisor tick run through
 * worker_, while what the presenter shows comes back through queue_. The controller is handed over
 * before the worker starts and destroyed only after it has stopped. Whether the queue is owned or
 * borrowed decides how stopping treats it.
 */
#include "core/presenter_thread.h"

#include <exception>

namespace velmora {

namespace {
constexpr uint32_t kSupervisorPeriodMs = 100;
}

PresenterThread::PresenterThread(MainView& window, std::function<void()> waker)
    : ownQueue_(std::make_unique<WindowQueue>(std::move(waker))),
      queue_(*ownQueue_),
      view_(window, queue_, supervisorTimer()) {}

PresenterThread::PresenterThread(MainView& window, WindowQueue& queue)
    : queue_(queue), view_(window, queue_, supervisorTimer()) {}

std::function<void(bool)> PresenterThread::supervisorTimer() {
    return [this](bool on) {
        // The supervisor's timer ticks beside the session it drives.
        if (!on) return worker_.stopRepeating();
        worker_.repeat(kSupervisorPeriodMs, [this] {
            if (controller_) controller_->onTick();
        });
    };
}

PresenterThread::~PresenterThread() {
    stop();
    controller_.reset();
    while (!kept_.empty()) kept_.pop_back();
}

void PresenterThread::start(std::unique_ptr<MainController> controller) {
    controller_ = std::move(controller);
    worker_.start();
}

void PresenterThread::post(std::function<void(MainController&)> call) {
    worker_.post([this, call = std::move(call)] {
        if (!controller_) return;
        QString failure;
        try {
            call(*controller_);
            return;
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        if (onException) queue_.dialog([show = onException, failure] { show(failure); }, [] {});
    });
}

void PresenterThread::stop() {
    if (!worker_.running()) return;
    if (!ownQueue_) return worker_.stop();
    // Closing first answers a question the worker may be blocked on, which the worker's stop would
    // otherwise wait for. The drain afterwards runs the drawings queued between the close and the
    // worker's end.
    queue_.close();
    worker_.stop();
    queue_.drain();
}

}  // namespace velmora
