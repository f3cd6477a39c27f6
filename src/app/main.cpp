// Entry routine: one instance per user, then the window and its message loop.
//
//   velmora-usb-link [--adaptor PATH]...
//
// --adaptor (repeatable) uses only the adaptors named: a hidraw node or a virtual adaptor's
// unix:SOCKET. Without it, every adaptor present; with two or more the window lists them.

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "adaptor_backends.h"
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

        QCommandLineParser parser;
        const QCommandLineOption adaptorOption(QStringLiteral("adaptor"),
                                               QStringLiteral("Use this adaptor (repeatable)."),
                                               QStringLiteral("PATH"));
        parser.addOption(adaptorOption);
        parser.process(*app);
        const QStringList adaptorNames = parser.values(adaptorOption);

        // Virtual adaptors hand their reports over on a thread of their own; the trace stamps
        // its lines with the same real time.
        RealClock adaptorsClock;
        std::thread adaptorsThread([&adaptorsClock] { adaptorsClock.run(); });
        struct StopClock {
            RealClock& clock;
            std::thread& thread;
            ~StopClock() {
                clock.stop();
                thread.join();
            }
        } stopClock{adaptorsClock, adaptorsThread};

        std::unique_ptr<HidBackend> backend =
            WindowAdaptorBackend(CreateSystemHidBackend(), adaptorNames, adaptorsClock);
        // The recent reports are always kept for Help > Save Support Report; VELMORA_TRACE=FILE
        // also writes every report to FILE as it happens.
        auto trace = std::make_shared<FrameTrace>(adaptorsClock);
        trace->keepRecent(kRecentTraceReports);
        if (const QString tracePath = qEnvironmentVariable("VELMORA_TRACE"); !tracePath.isEmpty()) {
            if (QString e = trace->writeTo(tracePath); !e.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(e));
            }
        }
        // The hub watches for plugged adaptors from this thread's event loop.
        AdaptorHub hub(std::make_unique<TracingHidBackend>(std::move(backend), trace));
        hub.start();
        MainWindow window;
        // One presenter per adaptor, each with its session on a worker thread; the window only
        // draws.
        WorkshopSession session(window, hub, adaptorNames,
                                QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        // Later starts are answered from just after the first paint: the first picture does not
        // wait for the socket.
        guard.listenAfterFirstPaint(&window, [&wakeTarget] {
            if (wakeTarget) wakeTarget->wake();
        });
        window.setRecentFrames(trace);
        session.start();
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
