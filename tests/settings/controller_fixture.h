#pragma once
// The window's logic on a headless view, wired to a simulated ESC on virtual time, with a firmware
// database built in a temporary executable folder.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "sim/sim_backend.h"

namespace velmora::testing {

inline EscProfile AirplaneProfile() {
    EscProfile p;
    p.firmwareVersion = "V1.23";
    p.controllerName = "C60";
    p.productTitle = "AIRPLANE";
    p.settings = {1, 2, 3, 4, 5, 6, 7, 1, 1, 1, 2, 1, 2, 1, 0xEE, 0xFF};
    p.factorySettings = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 1, 0, 0xEE, 0xFF};
    return p;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exeDir = dir.path() + QLatin1Char('/');
        dbPath = exeDir + QStringLiteral("firmware.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(dbPath, QStringLiteral("V3")));
        addRelease("AIRPLANE", "C60", "1.3", "1.3", "00112233", "44556677");
        addRelease("AIRPLANE", "C60", "1.4", "1.4", "8899", "AABB");
        device = backend.addDevice();
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller = std::make_unique<MainController>(view, clock, backend, exeDir);
        controller->setSettingsBackupFolder(exeDir + QStringLiteral("saved-settings"));
        // The exchanges themselves are tested here; the preview before them has tests of its own.
        controller->setSettingsPreview(SettingsPreview::Off);
        controller->create();
        controller->activate();
        clock.advance(1);  // the first device change fills the adaptor list
        ASSERT_TRUE(controller->adaptor().adaptorPresent());
        ASSERT_TRUE(view.timer);
    }

    void addRelease(const char* title, const char* ctrl, const char* version, const char* name,
                    const char* hex1, const char* hex2) {
        ReleaseSpec r{title, ctrl, version, name, BuildPackage(hex1, hex2, version).value()};
        ASSERT_TRUE(AddRelease(dbPath, r));
    }

    // File > Save or Load Settings: what the window was told in a message box; empty when
    // nothing (it went well).
    QString saveTo(const QString& path) {
        return toldBy([&] { controller->saveSettingsTo(path); });
    }
    QString loadFrom(const QString& path) {
        return toldBy([&] { controller->loadSettingsFrom(path); });
    }
    template <typename Fn>
    QString toldBy(Fn&& command) {
        const size_t before = view.messages.size();
        command();
        for (size_t i = before; i < view.messages.size(); ++i) {
            if (view.messages[i].kind == HeadlessView::Message::Box) return view.messages[i].text;
        }
        return QString();
    }
    // The user picks an item in a box or the version list: the control shows it, and the window
    // tells the presenter.
    void choose(SettingBox box, int index) {
        view.setSelectedIndex(box, index);
        controller->settingChosen(box, index);
    }
    void chooseVersion(const QString& name) {
        view.setSoftwareIndex(view.software.items.indexOf(name));
        controller->versionChosen(view.software.items.indexOf(name));
    }

    // One tick of the supervisor's timer.
    void tick() {
        controller->onTick();
        clock.advance(100);
    }

    int factoryMarks(SettingBox box) const {
        int marks = 0;
        for (const QString& item : view.combo(box).items)
            marks += item.count(QStringLiteral("(*)"));
        return marks;
    }

    bool ready() const {
        return view.esc == Lamp::On && controller->link().escConnected() && view.buttons[0] &&
               view.buttons[1] && view.buttons[2] && view.software.enabled;
    }

    bool disconnectedLook() const {
        bool combosOff = true;
        for (const auto& c : view.boxes) combosOff = combosOff && !c.enabled;
        return view.esc == Lamp::Off && !view.buttons[0] && !view.buttons[1] && !view.buttons[2] &&
               !view.software.enabled && view.deviceItems.size() == 1 && combosOff;
    }

    QTemporaryDir dir;
    QString exeDir, dbPath;
    FakeClock clock{0xFFFFFF00u};
    SimHidBackend backend{clock};
    HeadlessView view;
    std::unique_ptr<MainController> controller;
    int device = 0;
    SimulatedEsc* esc = nullptr;
};

}  // namespace velmora::testing
