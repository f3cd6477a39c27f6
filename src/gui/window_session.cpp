/*
 * Joins worker threads to the real window in both directions. A worker queues its drawings and
 * bumps an eventfd counter, whose notifier drains the queue on the window's thread; the user's
 * actions go back as calls posted to the worker. Each session connects its waker when constructed,
 * and start() then attaches the window.
 */
#include "gui/window_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <stdexcept>

#include "gui/main_window.h"

namespace velmora {

WindowSession::WindowSession(MainWindow& window)
    : window_(window), thread_(window, waker_.waker()) {
    waker_.drainInto(thread_.queue());
    thread_.onException = [](const QString& what) { ShowExceptionBox(what); };
}

WindowSession::~WindowSession() { thread_.stop(); }

void WindowSession::start(std::unique_ptr<MainController> controller) {
    // Taken before the move, which leaves controller empty.
    MainController* presenter = controller.get();
    thread_.start(std::move(controller));
    window_.setController(presenter,
                          [this](MainWindow::ControllerCall call) { post(std::move(call)); });
}

WindowWaker::WindowWaker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("no event counter for the window's thread");
}

WindowWaker::~WindowWaker() {
    // The notifier goes first, so it never watches a closed descriptor whose number may be reused.
    notifier_.reset();
    ::close(fd_);
}

std::function<void()> WindowWaker::waker() const {
    return [fd = fd_] {
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    };
}

void WindowWaker::drainInto(WindowQueue& queue) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, &queue] {
        // The read resets the counter to zero, so three wake-ups waiting here cost one drain. It
        // comes before the drain: a wake-up during draining makes the descriptor readable again
        // and brings another drain.
        uint64_t count = 0;
        (void)!::read(fd_, &count, sizeof count);
        queue.drain();
    });
}

WorkshopSession::WorkshopSession(MainWindow& window, AdaptorHub& hub, QStringList adaptorNames,
                                 QString exeDir)
    : window_(window),
      workshop_(window, window.escList(), hub, std::move(adaptorNames), std::move(exeDir),
                waker_.waker()) {
    waker_.drainInto(workshop_.queue());
    workshop_.onException = [](const QString& what) { ShowExceptionBox(what); };
}

WorkshopSession::~WorkshopSession() { workshop_.stop(); }

void WorkshopSession::start() {
    Workshop& w = workshop_;
    window_.attachWorkshop([&w](MainWindow::ControllerCall call) { w.post(std::move(call)); },
                           {[&w](int row) { w.select(row); }, [&w] { w.applyToOthers(); },
                            [&w] { w.upgradeAll(); }, [&w](int row) { w.copySettingsFrom(row); }});
    w.start();
}

}  // namespace velmora
