// Entry routine: one instance per user, then the window and its message loop.

#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "base/output_signals.h"
#include "core/main_controller.h"
#include "gui/app_style.h"
#include "gui/main_window.h"
#include "gui/single_instance.h"
#include "gui/window_session.h"
#include "hid/hidapi_backend.h"
#include "link/adaptor_hub.h"
#include "link/clock.h"
#include "link/trace.h"

int main(int argc, char* argv[]) {
    using namespace velmora;
    KeepRunningOnFailedOutput();
    const QString title = QString::fromLatin1(kApplicationTitle);
    // Before the application object: a second start creates neither it nor a window.
    SingleInstance guard(title);
    if (guard.alreadyRunning()) return 0;

    std::unique_ptr<QApplication> app;
    MainWindow* wakeTarget = nullptr;
    try {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(title);
        UseApplicationStyle();

        MainWindow window;
        // The presenter and its session run on a worker thread; the window only draws.
        WindowSession session(window);
        std::unique_ptr<HidBackend> backend = CreateSystemHidBackend();
        // The recent reports are always kept for Help > Save Support Report; VELMORA_TRACE=FILE
        // also writes every report to FILE as it happens.
        auto trace = std::make_shared<FrameTrace>(session.clock());
        trace->keepRecent(kRecentTraceReports);
        if (const QString tracePath = qEnvironmentVariable("VELMORA_TRACE"); !tracePath.isEmpty()) {
            if (QString e = trace->writeTo(tracePath); !e.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(e));
            }
        }
        // The hub watches for plugged adaptors from this thread's event loop.
        AdaptorHub& hub = session.keep(std::make_unique<AdaptorHub>(
            std::make_unique<TracingHidBackend>(std::move(backend), trace)));
        hub.start();
        // Later starts are answered from just after the first paint: the first picture does not
        // wait for the socket.
        guard.listenAfterFirstPaint(&window, [&wakeTarget] {
            if (wakeTarget) wakeTarget->wake();
        });
        window.setRecentFrames(trace);
        session.start(std::make_unique<MainController>(
            session.view(), session.clock(), hub, AdaptorChoice::LastListed(),
            QCoreApplication::applicationDirPath() + QLatin1Char('/')));
        wakeTarget = &window;
        window.show();
        QApplication::exec();
        wakeTarget = nullptr;
        session.stop();
        {
            if (QString e = trace->finish(); !e.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(e));
            }
        }
    } catch (const std::exception& e) {
        wakeTarget = nullptr;
        if (app) {
            ShowExceptionBox(QString::fromLocal8Bit(e.what()));
        } else {
            std::fprintf(stderr, "%s\n",
                         qPrintable(ExceptionText(QString::fromLocal8Bit(e.what()))));
        }
    } catch (...) {
        wakeTarget = nullptr;
        if (app) ShowExceptionBox(QString());
    }
    return 0;
}
