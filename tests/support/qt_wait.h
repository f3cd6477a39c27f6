#pragma once
// For tests that need a running Qt event loop: the application object and a bounded wait.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

inline void EnsureCoreApp() {
    static int argc = 1;
    static char name[] = "velmora-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until done() or a generous deadline; the result says which.
inline bool WaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    QTimer tick;
    tick.start(5);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// Runs the event loop for ms milliseconds (child processes, a device side served from this thread
// through an EventLoopPump).
inline void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
