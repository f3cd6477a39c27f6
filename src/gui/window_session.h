#pragma once
// The window's presenter on a worker thread, attached to the real window: the worker's drawings
// are run on the window's thread as soon as they are queued, and the window hands each of the
// user's actions to the worker.

#include <memory>

#include "core/presenter_thread.h"

class QSocketNotifier;

namespace velmora {

class MainWindow;

class WindowSession {
public:
    explicit WindowSession(MainWindow& window);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    RealClock& clock() { return thread_.clock(); }
    MainView& view() { return thread_.view(); }
    template <typename T>
    T& keep(std::unique_ptr<T> thing) {
        return thread_.keep(std::move(thing));
    }
    // Attaches the presenter to the window and starts the worker; the creation step runs there.
    void start(std::unique_ptr<MainController> controller);
    void post(std::function<void(MainController&)> call) { thread_.post(std::move(call)); }
    // Call once the window has closed, before what the presenter uses goes.
    void stop() { thread_.stop(); }

private:
    MainWindow& window_;
    // An event counter the workers bump: a wake-up without data, so nothing is handed over
    // through the toolkit's own queue. Closed after the worker and the presenter are gone.
    struct EventCounter {
        EventCounter();
        ~EventCounter();
        int fd;
    } wakeFd_;
    std::unique_ptr<QSocketNotifier> wake_;
    PresenterThread thread_;
};

}  // namespace velmora
