#include "gui/window_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <stdexcept>

#include "gui/main_window.h"

namespace velmora {

WindowSession::EventCounter::EventCounter() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) throw std::runtime_error("no event counter for the window's thread");
}

WindowSession::EventCounter::~EventCounter() { ::close(fd); }

WindowSession::WindowSession(MainWindow& window)
    : window_(window), thread_(window, [fd = wakeFd_.fd] {
          const uint64_t one = 1;
          (void)!::write(fd, &one, sizeof one);
      }) {
    wake_ = std::make_unique<QSocketNotifier>(wakeFd_.fd, QSocketNotifier::Read);
    QObject::connect(wake_.get(), &QSocketNotifier::activated, [this] {
        uint64_t count = 0;
        (void)!::read(wakeFd_.fd, &count, sizeof count);
        thread_.queue().drain();
    });
    thread_.onException = [](const QString& what) { ShowExceptionBox(what); };
}

WindowSession::~WindowSession() { thread_.stop(); }

void WindowSession::start(std::unique_ptr<MainController> controller) {
    MainController* presenter = controller.get();
    thread_.start(std::move(controller));
    window_.setController(presenter,
                          [this](MainWindow::ControllerCall call) { post(std::move(call)); });
}

}  // namespace velmora
