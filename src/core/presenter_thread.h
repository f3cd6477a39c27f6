#pragma once
// A window's presenter and its session on a worker thread of their own. The presenter draws into a
// QueuedView, whose calls the window's thread runs from the WindowQueue; the window's thread hands
// the user's actions to the worker with post(). The supervisor's timer ticks on the worker.

#include <functional>
#include <memory>
#include <vector>

#include "core/main_controller.h"
#include "core/queued_view.h"
#include "core/session_worker.h"

namespace velmora {

class PresenterThread {
public:
    // window: the view the window's thread draws; waker: tells that thread that something waits
    // in the queue (called on a worker, carrying no data).
    PresenterThread(MainView& window, std::function<void()> waker);
    // Draws through queue, which several presenters share so that their questions take turns;
    // its owner wakes the window's thread and closes it when the window closes.
    PresenterThread(MainView& window, WindowQueue& queue);
    // Stops the worker, then lets the presenter and what was kept for it go, the last kept first.
    ~PresenterThread();
    PresenterThread(const PresenterThread&) = delete;
    PresenterThread& operator=(const PresenterThread&) = delete;

    // What the presenter is built on: the worker's clock and the window as seen from the worker.
    RealClock& clock() { return worker_.clock(); }
    MainView& view() { return view_; }
    WindowQueue& queue() { return queue_; }
    // Something the presenter uses that must outlive it (a simulated adaptor, the hub).
    template <typename T>
    T& keep(std::unique_ptr<T> thing) {
        T& kept = *thing;
        kept_.push_back(std::shared_ptr<void>(std::move(thing)));
        return kept;
    }
    // Takes the presenter and starts the worker. Call once.
    void start(std::unique_ptr<MainController> controller);
    // Runs call with the presenter on the worker, after what is queued there. An exception it
    // throws is shown by onException on the window's thread.
    void post(std::function<void(MainController&)> call);
    std::function<void(const QString& what)> onException;
    // The window has closed: questions waiting, and any later ones, are answered No, and the
    // worker ends once the call it runs now has returned (a write to the ESC runs to its end).
    // What the worker drew last is drawn. On the window's thread.
    // With a shared queue, the queue stays open and nothing is drained: a question still open is
    // answered first, so call it off the window's thread (or once the queue's owner closed it).
    void stop();

private:
    std::function<void(bool)> supervisorTimer();
    SessionWorker worker_;
    std::unique_ptr<WindowQueue> ownQueue_;  // null when the queue is shared
    WindowQueue& queue_;
    QueuedView view_;
    std::unique_ptr<MainController> controller_;
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace velmora
