// velmora-usb-link-demo: the real window on a simulated adaptor with an ESC behind it, and the demo
// firmware database, rule file and language file that the build puts beside this executable.
//
//   velmora-usb-link-demo [--escs N] [--state STATE --grab FILE.png]
//
// --escs N (1 to 8) starts with N simulated adaptors in ports 1-1.1, 1-1.2, ..., their ESCs of
// different versions and settings; the window lists them. Its states: escs-ready (every ESC ready),
// escs-upgrading (Upgrade All under way, answered Yes) and escs-summary (Upgrade All's summary,
// the second ESC falling silent part way).
//
// --state brings the window into one state for a picture of it: no-adaptor, cannot-open, in-use,
// no-esc, unsupported, ready, question (the question before an upgrade), way-question (the one
// question before an upgrade through an interim version), writing (such an upgrade while it runs),
// interim (the result of such an upgrade), interim-lines (that result once its dialog is closed:
// the status line and the guidance line with what was added to the result), failed (an upgrade the
// ESC stops answering part way), settings-preview (the changes asked about before Apply writes
// them), settings-not-kept (an Apply whose read-back finds a setting the ESC did not keep)
// or support-report (Help > Save Support Report and what it says). --grab saves the screen around
// the window and its dialog, then quits.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/output_signals.h"
#include "core/main_controller.h"
#include "demo_setup.h"
#include "gui/app_style.h"
#include "gui/info_dialog.h"
#include "gui/main_window.h"
#include "gui/window_session.h"
#include "link/adaptor_hub.h"
#include "link/clock.h"

namespace {

using namespace velmora;

// Saves the screen around the window and the dialog in front of it.
bool Grab(const QWidget& window, const QString& file) {
    QRect area = window.frameGeometry();
    if (const QWidget* modal = QApplication::activeModalWidget()) area |= modal->frameGeometry();
    area.adjust(-8, -8, 8, 8);
    QScreen* screen = QGuiApplication::primaryScreen();
    area &= screen->geometry();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
}

// The window on n simulated adaptors, answering from a thread of their own.
int RunSeveral(int escs, const QString& state, const QString& grab, const QString& backups) {
    RealClock adaptorsClock;
    std::thread adaptorsThread([&adaptorsClock] { adaptorsClock.run(); });
    int code = 1;
    {
        demo::DemoAdaptor adaptors(adaptorsClock, escs);
        AdaptorHub hub(adaptors.backend());
        MainWindow window;
        WorkshopSession session(window, hub, {},
                                QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        Workshop& workshop = session.workshop();
        int made = 0;
        workshop.configure = [&made, backups](MainController& c) {
            // Each ESC's backups in a folder of its own: they may be saved in the same second.
            c.setSettingsBackupFolder(backups + QStringLiteral("/settings-%1").arg(++made));
            c.setDatabaseMemory(QString());
        };
        session.start();
        window.show();

        int waited = 0;
        bool asked = false;
        if (!grab.isEmpty()) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                waited += 250;
                bool ready = workshop.rows().size() == static_cast<size_t>(adaptors.devices());
                for (const EscRow& row : workshop.rows()) ready = ready && row.lamp == Lamp::On;
                const bool upgrading = state == QLatin1String("escs-upgrading");
                const bool summary = state == QLatin1String("escs-summary");
                if ((upgrading || summary) && ready && !asked && waited >= 1500) {
                    asked = true;
                    window.dialogHooks().question = [](const QString&, const QString&) {
                        return true;
                    };
                    if (summary) {
                        // The second ESC falls silent part way through its write.
                        adaptorsClock.post(0, [&adaptors] {
                            if (SimulatedEsc* esc = adaptors.esc(1)) {
                                esc->addFault({Fault::Kind::Silence, Fault::kForever,
                                               esc->framesReceived() + 60});
                            }
                        });
                    }
                    // The newest version the list offers, for every ESC of its kind.
                    int newest = 0;
                    QString newestName;
                    for (int i = 0; i < window.softwareCount(); ++i) {
                        window.chooseSoftware(i);
                        if (window.softwareText() > newestName) {
                            newest = i;
                            newestName = window.softwareText();
                        }
                    }
                    window.chooseSoftware(newest);
                    workshop.upgradeAll();
                    return;
                }
                bool done = ready && waited >= 2000;
                if (upgrading)
                    done = asked && window.progressVisible() && window.progressPosition() > 0;
                if (summary)
                    done = asked && qobject_cast<InfoDialog*>(QApplication::activeModalWidget());
                if (!done && waited < 60000) return;
                poll->stop();
                QTimer::singleShot(500, &window, [&] {
                    if (!Grab(window, grab))
                        std::fprintf(stderr, "cannot save %s\n", qPrintable(grab));
                    // A window that writes refuses to close: the writes end first (the dialogs
                    // on the way, the summary and the refusal among them, are closed).
                    auto* end = new QTimer(&window);
                    QObject::connect(end, &QTimer::timeout, &window, [] {
                        if (QWidget* open = QApplication::activeModalWidget()) return open->close();
                        QCoreApplication::quit();
                        return true;
                    });
                    end->start(250);
                });
            });
            poll->start(250);
        }
        code = QApplication::exec();
        session.stop();
    }
    adaptorsClock.stop();
    adaptorsThread.join();
    return code;
}

}  // namespace

int main(int argc, char* argv[]) {
    velmora::KeepRunningOnFailedOutput();
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Velmora USB LINK demo"));
        UseApplicationStyle();
        QCommandLineParser parser;
        const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("state"),
                                             QStringLiteral("STATE"));
        const QCommandLineOption grabOption(QStringLiteral("grab"), QStringLiteral("picture"),
                                            QStringLiteral("FILE"));
        const QCommandLineOption escsOption(QStringLiteral("escs"),
                                            QStringLiteral("simulated adaptors, 1 to 8"),
                                            QStringLiteral("N"), QStringLiteral("1"));
        parser.addOptions({stateOption, grabOption, escsOption});
        parser.process(app);
        const QString state = parser.value(stateOption);
        const QString grab = parser.value(grabOption);
        bool number = false;
        const int escs = parser.value(escsOption).toInt(&number);
        if (!number || escs < 1 || escs > demo::kMaxDemoEscs) {
            std::fprintf(stderr, "velmora-usb-link-demo: --escs takes 1 to %d\n",
                         demo::kMaxDemoEscs);
            return 2;
        }

        // The simulated ESC's backups must not mix with, or trim, the user's own, nor meet those of
        // another user's demo in a shared folder: a folder of this run alone, removed at exit.
        QTemporaryDir backups(QDir::tempPath() + QStringLiteral("/velmora-demo-XXXXXX"));
        if (!backups.isValid()) {
            std::fprintf(stderr, "velmora-usb-link-demo: no folder for settings backups: %s\n",
                         qPrintable(backups.errorString()));
            return 1;
        }
        if (escs > 1) return RunSeveral(escs, state, grab, backups.path());
        MainWindow window;
        // The presenter runs on a worker thread as in the program; the simulated ESC answers on
        // that thread too, inside the session's waits.
        WindowSession session(window);
        demo::DemoAdaptor& adaptor =
            session.keep(std::make_unique<demo::DemoAdaptor>(session.clock()));
        SimHidBackend& sim = adaptor.backend();
        if (state == QLatin1String("no-adaptor")) {
            sim.unplug(adaptor.device());
        } else if (state == QLatin1String("cannot-open")) {
            sim.unplug(adaptor.device());
            SimDeviceConfig locked;
            locked.access = SimDeviceConfig::Access::None;
            sim.addDevice(locked);
        } else if (state == QLatin1String("in-use")) {
            sim.setHeldBy(adaptor.device(), QStringLiteral("velmora-link, process 4242"));
        } else if (state == QLatin1String("no-esc")) {
            sim.detachEsc(adaptor.device());
        } else if (state == QLatin1String("unsupported")) {
            EscProfile other = demo::DemoEscProfile();
            other.controllerName = "VM-60A";
            sim.attachEsc(adaptor.device(), other);
        } else if (state == QLatin1String("settings-not-kept")) {
            adaptor.esc()->profile().settingsKeptAsTheyWere = {7};  // the brake byte
        }

        auto controller = std::make_unique<MainController>(
            session.view(), adaptor.clock(), sim,
            QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        controller->setSettingsBackupFolder(backups.filePath(QStringLiteral("settings")));
        // The demo's database is the one beside it, never the user's remembered choice.
        controller->setDatabaseMemory(QString());
        session.start(std::move(controller));
        window.show();

        // The grab's poll reads these until the event loop ends, so they live as long as it.
        QTemporaryDir reportDir;
        int waited = 0;
        bool clicked = false;
        bool grabbed = false;
        if (!grab.isEmpty()) {
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
                waited += 250;
                const bool ready = window.escLamp() == Lamp::On;
                QWidget* modal = QApplication::activeModalWidget();
                const bool report = state == QLatin1String("support-report");
                const bool way = state == QLatin1String("way-question");
                // "writing": the window in the middle of an upgrade through an interim version.
                const bool writing = state == QLatin1String("writing");
                // "interim-lines": the window behind the result's dialog, once it is closed.
                const bool lines = state == QLatin1String("interim-lines");
                const bool failed = state == QLatin1String("failed");
                // Two boxes edited, then Apply: its question, or (answered) its result.
                const bool preview = state == QLatin1String("settings-preview");
                const bool notKept = state == QLatin1String("settings-not-kept");
                const bool wantsClick = state == QLatin1String("question") ||
                                        state == QLatin1String("interim") || lines || way ||
                                        writing || failed || report || preview || notKept;
                if (writing && !grabbed && window.progressVisible() &&
                    window.progressPosition() > 0) {
                    grabbed = true;
                    if (!Grab(window, grab))
                        std::fprintf(stderr, "cannot save %s\n", qPrintable(grab));
                }
                if (wantsClick && ready && !clicked && waited >= 2000) {
                    clicked = true;
                    if (report) {
                        // Help > Save Support Report into a folder of its own, never the user's.
                        window.dialogHooks().supportReportFile = [&](const QString& suggested) {
                            return reportDir.filePath(QFileInfo(suggested).fileName());
                        };
                        QTimer::singleShot(0, &window, [&] { window.saveSupportReport(); });
                        return;
                    }
                    if (preview || notKept) {
                        window.chooseSetting(SettingBox::Brake,
                                             1 - window.selectedIndex(SettingBox::Brake));
                        window.chooseSetting(SettingBox::Timing,
                                             (window.selectedIndex(SettingBox::Timing) + 1) % 3);
                        if (notKept) {
                            window.dialogHooks().question = [](const QString&, const QString&) {
                                return true;
                            };
                        }
                        session.post([](MainController& c) { c.applySettings(); });
                        return;
                    }
                    // V1.0 to V1.1 stays in its batch: only the question before writing. V2.1 is
                    // in the other batch: one question for the way through the interim V2.0
                    // (answered Yes for "interim"), then both versions in one go.
                    const bool interim = state == QLatin1String("interim") || lines || writing;
                    if (interim || failed) {
                        window.dialogHooks().question = [](const QString&, const QString&) {
                            return true;
                        };
                    }
                    const QString target =
                        interim || way ? QStringLiteral("V2.1") : QStringLiteral("V1.1");
                    for (int i = 0; i < window.softwareCount(); ++i) {
                        window.chooseSoftware(i);
                        if (window.softwareText() == target) break;
                    }
                    // "failed": the ESC falls silent part way through the first image.
                    // (The ESC answers on the worker: the fault is set there.)
                    session.post([&adaptor, failed](MainController& c) {
                        if (SimulatedEsc* esc = adaptor.esc(); failed && esc != nullptr) {
                            esc->addFault({Fault::Kind::Silence, Fault::kForever,
                                           esc->framesReceived() + 60});
                        }
                        c.upgradeFirmware();
                    });
                    return;
                }
                const bool endsWithResult =
                    state == QLatin1String("interim") || lines || writing || failed || notKept;
                const bool done =
                    wantsClick ? (modal != nullptr &&
                                  (!endsWithResult ? qobject_cast<QMessageBox*>(modal) != nullptr
                                                   : qobject_cast<InfoDialog*>(modal) != nullptr))
                               : waited >= 3000;
                if (!done && waited < 60000) return;
                poll->stop();
                if (lines && modal) modal->close();
                QTimer::singleShot(500, &window, [&] {
                    if (!grabbed && !Grab(window, grab))
                        std::fprintf(stderr, "cannot save %s\n", qPrintable(grab));
                    if (QWidget* open = QApplication::activeModalWidget()) open->close();
                    // Quitting asks the window to close; settings edited for the picture are
                    // left without a question nobody would answer.
                    window.dialogHooks().question = [](const QString&, const QString&) {
                        return true;
                    };
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                });
            });
            poll->start(250);
        }
        const int code = QApplication::exec();
        session.stop();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-usb-link-demo: %s\n", e.what());
    }
    return 1;
}
