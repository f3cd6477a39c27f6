// The real window (offscreen) driven by its logic against a simulated ESC on virtual time.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "../support/qt_print.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "gui/main_window.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

// The application object comes from the environment main_window_test.cpp registers for this
// test program.

class WindowFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        exeDir = dir.path() + QLatin1Char('/');
        const QString db = exeDir + QStringLiteral("fw.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("V3")));
        // Named 2.0; the ESC reports the version text stored with it.
        ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                                    BuildPackage(QByteArray(80, 'a'), "0b0c", "V2.0").value()}));
        EscProfile profile;
        profile.firmwareVersion = "V1.23";
        profile.controllerName = "C60";
        profile.versionAfterUpgrade = "V2.0";
        esc = &backend.attachEsc(backend.addDevice(), profile);
        window.dialogHooks().info = [this](const QString& text, const QString&) {
            dialogs << text;
        };
        window.dialogHooks().message = [this](const QString& text, const QString&) {
            dialogs << text;
        };
        window.dialogHooks().question = [this](const QString& text, const QString&) {
            dialogs << text;
            return true;
        };
        controller = std::make_unique<MainController>(window, clock, backend, exeDir);
        controller->setSettingsBackupFolder(exeDir + QStringLiteral("saved-settings"));
        window.setController(controller.get());
        window.show();
        QApplication::processEvents();
        clock.advance(1);
    }

    template <typename T = QWidget>
    T* child(const char* name) {
        return window.findChild<T*>(QLatin1String(name));
    }

    QTemporaryDir dir;
    QString exeDir;
    FakeClock clock{0xFFFFFFF0u};
    SimHidBackend backend{clock};
    MainWindow window;
    std::unique_ptr<MainController> controller;
    SimulatedEsc* esc = nullptr;
    QStringList dialogs;
};

TEST_F(WindowFlowTest, ReadyApplyAndUpgrade) {
    ASSERT_TRUE(window.supervisorTimerEnabled());
    controller->onTick();

    EXPECT_EQ(child<LampShape>("EscLamp")->brushColor(), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(child<LampShape>("BusyLamp")->brushColor(), QColor(0x00, 0x4A, 0x00));
    for (const char* b : {"ApplyButton", "DefaultsButton", "UpgradeButton"}) {
        EXPECT_TRUE(child<QPushButton>(b)->isEnabled()) << b;
    }
    EXPECT_EQ(child<QComboBox>("FirmwareList")->currentText(), QStringLiteral("2.0"));
    const auto items = child<QMenu>("DeviceMenu")->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), QStringLiteral("ESC Driver Version V1.23"));
    EXPECT_TRUE(items[1]->isChecked());
    auto* timing = child<QComboBox>("TimingBox");
    EXPECT_TRUE(timing->isEnabled());
    EXPECT_EQ(timing->itemText(1), QStringLiteral("Middle(*)"));

    // Apply through the button, with the user's choice: what changes is asked first.
    timing->setCurrentIndex(2);
    emit timing->activated(2);
    child<QPushButton>("ApplyButton")->click();
    EXPECT_EQ(dialogs,
              (QStringList{"Write these changes to the ESC?\nTiming Mode: Middle \u2192 High",
                           "setting_succ"}));
    EXPECT_EQ(esc->settings()[12], 2);
    EXPECT_TRUE(window.isEnabled());

    // Upgrade; a close request while flashing is refused.
    bool closedWhileFlashing = true;
    clock.post(300, [&] { closedWhileFlashing = window.close(); });
    child<QPushButton>("UpgradeButton")->click();
    EXPECT_FALSE(closedWhileFlashing);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(esc->upgrades(), 1);
    EXPECT_FALSE(child<QProgressBar>("ProgressBar")->isVisible());
    EXPECT_TRUE(dialogs.last().startsWith(QStringLiteral("upgrade_succ The ESC now runs V2.0.")))
        << dialogs.last();
    // Shown at once, before any further tick.
    EXPECT_EQ(child<QMenu>("DeviceMenu")->actions().last()->text(),
              QStringLiteral("ESC Driver Version V2.0"));
}

TEST_F(WindowFlowTest, AnEditedSettingIsMarkedAndClosingAsksFirst) {
    controller->onTick();
    auto* brake = child<QComboBox>("BrakeBox");
    auto* label = child<QLabel>("BrakeLabel");
    ASSERT_TRUE(brake->isEnabled());
    // Bold as designed, whether marked or not; the mark is italics.
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(label->font().italic());
    // The user's choice (activated), not a box loaded from the ESC, marks it.
    const int held = brake->currentIndex();
    brake->setCurrentIndex(1 - held);
    emit brake->activated(1 - held);
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().italic());
    EXPECT_TRUE(brake->toolTip().startsWith(QStringLiteral("Not applied yet; the ESC holds ")))
        << brake->toolTip();

    bool quit = false;
    window.dialogHooks().question = [&](const QString& text, const QString&) {
        dialogs << text;
        return quit;
    };
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].startsWith(
        QStringLiteral("These settings were changed but not applied:\nBrake: ")))
        << dialogs[0];

    // Applied: unmarked, and the window closes without a question.
    quit = true;
    child<QPushButton>("ApplyButton")->click();
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(label->font().italic());
    dialogs.clear();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(WindowFlowTest, CloseDuringAFlashIsRefusedWhileFramesKeepFlowing) {
    controller->onTick();
    ASSERT_EQ(child<LampShape>("EscLamp")->brushColor(), QColor(0x00, 0xFF, 0x00));
    // The real notice, not a stand-in: whatever the window shows runs as it would for the user.
    window.dialogHooks().message = nullptr;
    auto notice = [this] { return window.findChild<QMessageBox*>(QStringLiteral("flashNotice")); };

    // Virtual time stands still while a nested modal loop runs; a real-time watchdog ends such a
    // loop (and records it) so that the test fails instead of hanging.
    int modalLoops = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modalLoops;
            modal->close();
        }
    });

    bool closed = true;
    bool shownAfterClose = false;
    int framesAtClose = 0;
    clock.post(300, [&] {
        watchdog.start(1000);
        closed = window.close();
        shownAfterClose = notice() && notice()->isVisible();
        framesAtClose = esc->framesReceived();
        window.close();  // asking again shows the same notice
    });
    bool shownLater = false;
    int framesLater = 0;
    clock.post(1500, [&] {
        shownLater = notice() && notice()->isVisible() && notice()->isEnabled();
        framesLater = esc->framesReceived();
    });
    child<QPushButton>("UpgradeButton")->click();
    watchdog.stop();

    EXPECT_FALSE(closed);
    EXPECT_EQ(modalLoops, 0) << "the refusal ran a modal loop inside the flash";
    EXPECT_TRUE(shownAfterClose);
    EXPECT_TRUE(shownLater);
    EXPECT_GT(framesLater, framesAtClose);  // the flash went on behind the notice
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(esc->upgrades(), 1);
    EXPECT_TRUE(window.isVisible());
    // Once the flash has ended the window closes as usual.
    EXPECT_TRUE(window.close());
}

}  // namespace
}  // namespace velmora
