#pragma once
// Presenters on worker threads of their own with the real clock, drawing into headless windows
// whose thread is the test's, and simulated adaptors answering from a thread of their own.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/headless_view.h"
#include "core/presenter_thread.h"
#include "link/adaptor_hub.h"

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

// A window's presenter on its worker, drawing into a headless window drained by the test.
struct Presenter {
    Presenter(WindowThread& ui, AdaptorHub& hub, const QString& path, const QString& exeDir,
              const QString& backups)
        : thread(window, ui.waker()) {
        auto controller = std::make_unique<MainController>(thread.view(), thread.clock(), hub,
                                                           AdaptorChoice::Path(path), exeDir);
        controller->setSettingsBackupFolder(backups);
        controller->setFlashConfirmation(FlashConfirmation::Given);
        controller->setDatabaseMemory(QString());
        thread.start(std::move(controller));
        thread.post([](MainController& c) {
            c.create();
            c.activate();
        });
    }
    bool ready() const { return window.esc == Lamp::On && window.software.enabled; }
    HeadlessView window;
    PresenterThread thread;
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

inline QByteArray Image(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed + i * 3));
    return raw.toHex();
}

}  // namespace velmora::testing
