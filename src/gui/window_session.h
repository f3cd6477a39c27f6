#pragma once
// The window's presenter on a worker thread, attached to the real window: the worker's drawings
// are run on the window's thread as soon as they are queued, and the window hands each of the
// user's actions to the worker.

#include <memory>

#include "core/presenter_thread.h"
#include "core/workshop.h"

class QSocketNotifier;

namespace velmora {

class MainWindow;

// An event counter the workers bump to wake the window's thread: a wake-up without data, so nothing
// is handed over through the toolkit's own queue. Its notifier drains queue on the window's thread.
class WindowWaker {
public:
    WindowWaker();
    ~WindowWaker();
    WindowWaker(const WindowWaker&) = delete;
    WindowWaker& operator=(const WindowWaker&) = delete;
    // Safe from any thread.
    std::function<void()> waker() const;
    // Drains queue whenever woken; call once, on the window's thread.
    void drainInto(WindowQueue& queue);

private:
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Several ESCs in the real window: the workshop's presenters draw into it through their mirrors,
// the list shows one row per adaptor, and the window's actions go to the shown ESC or the batches.
class WorkshopSession {
public:
    // adaptorNames: only these adaptors (--adaptor); empty: every one present.
    WorkshopSession(MainWindow& window, AdaptorHub& hub, QStringList adaptorNames, QString exeDir);
    ~WorkshopSession();
    WorkshopSession(const WorkshopSession&) = delete;
    WorkshopSession& operator=(const WorkshopSession&) = delete;

    Workshop& workshop() { return workshop_; }
    // Attaches the window and starts a presenter per adaptor present.
    void start();
    // Call once the window has closed, before the hub goes.
    void stop() { workshop_.stop(); }

private:
    MainWindow& window_;
    WindowWaker waker_;  // outlives the workshop's workers
    Workshop workshop_;
};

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
    WindowWaker waker_;  // closed after the worker and the presenter are gone
    PresenterThread thread_;
};

}  // namespace velmora
