#pragma once
// Presenters on worker threads of their own with the real clock, drawing into headless windows
// whose thread is the test's (window_thread.h).

#include <QByteArray>
#include <QString>

#include "core/headless_view.h"
#include "core/presenter_thread.h"
#include "link/adaptor_hub.h"
#include "window_thread.h"

namespace velmora::testing {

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

inline QByteArray Image(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed + i * 3));
    return raw.toHex();
}

}  // namespace velmora::testing
