// The window with several ESCs, offscreen: the list appears with the second adaptor, the arrow keys
// pick the ESC the form shows, a screen reader hears each row whole, the actions are reachable from
// the keyboard, and the window still fits a 1280x900 screen at a scale factor of 2.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <thread>

#include "../support/qt_print.h"
#include "../support/qt_wait.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "gui/esc_list.h"
#include "gui/main_window.h"
#include "gui/window_session.h"
#include "qt_app.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QApplication>);

// The window's whole frame may take this much of 640x450 logical pixels: a title bar is about 37.
constexpr int kTitleBar = 40;

class EscWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("firmware.db3"));
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("T")));
        ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                                    BuildPackage("00112233", "4455", "V2.0").value()}));
    }
    void TearDown() override {
        session.reset();
        clock.stop();
        clockThread.join();
    }
    void addAdaptor(int n) {
        SimDeviceConfig config;
        config.portName = "2-" + std::to_string(n);
        const int device = sim.addDevice(config);
        EscProfile p;
        p.productTitle = "AIRPLANE";
        p.controllerName = "C60";
        p.firmwareVersion = QByteArray("V1.") + QByteArray::number(n);
        p.replyDelayMs = 1;
        sim.attachEsc(device, p);
    }
    void start() {
        session = std::make_unique<WorkshopSession>(window, hub, QStringList(),
                                                    dir.path() + QLatin1Char('/'));
        session->workshop().configure = [this](MainController& c) {
            c.setSettingsBackupFolder(dir.filePath(QStringLiteral("backups")));
            c.setDatabaseMemory(QString());
        };
        session->start();
        window.show();
    }
    QListWidget* list() { return window.findChild<QListWidget*>(QStringLiteral("EscList")); }
    bool rowsReady(int count) {
        QListWidget* l = list();
        if (l->count() != count) return false;
        for (const EscRow& row : session->workshop().rows()) {
            if (row.lamp != Lamp::On || row.esc.isEmpty()) return false;
        }
        return true;
    }
    QString deviceItem() {
        const QList<QAction*> items =
            window.findChild<QMenu*>(QStringLiteral("DeviceMenu"))->actions();
        return items.size() > 1 ? items[1]->text() : QString();
    }

    QTemporaryDir dir;
    RealClock clock;
    std::thread clockThread{[this] { clock.run(); }};
    SimHidBackend sim{clock};
    AdaptorHub hub{sim};
    MainWindow window;
    std::unique_ptr<WorkshopSession> session;
};

TEST_F(EscWindowTest, OneAdaptorKeepsTheWindowAsItWas) {
    addAdaptor(1);
    const QSize designed = window.sizeHint();
    start();
    ASSERT_TRUE(WaitFor([&] { return window.escLamp() == Lamp::On; }));
    EXPECT_FALSE(list()->isVisible());
    EXPECT_FALSE(window.menuBar()->actions().contains(
        window.findChild<QMenu*>(QStringLiteral("EscsMenu"))->menuAction()));
    EXPECT_EQ(window.size(), designed);
}

TEST_F(EscWindowTest, TheListWorksFromTheKeyboardAndNamesItsRowsWhole) {
    for (int n = 1; n <= 4; ++n) addAdaptor(n);
    start();
    ASSERT_TRUE(WaitFor([&] { return rowsReady(4); }));
    QListWidget* l = list();
    ASSERT_TRUE(l->isVisible());
    EXPECT_LE(window.frameGeometry().width(), 640);
    EXPECT_LE(window.frameGeometry().height(), 450 - kTitleBar);

    // Reachable by Tab, after the Upgrade button.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("UpgradeButton"))->nextInFocusChain(), l)
        << "tab order";

    // The list names itself, and each row is read whole: port, ESC, lamp in words, state.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    const QString spoken = l->item(1)->data(Qt::AccessibleTextRole).toString();
    for (const QString& part : {QStringLiteral("2-2"), QStringLiteral("AIRPLANE C60 V1.2"),
                                QStringLiteral("Speed Controller: ready")}) {
        EXPECT_TRUE(spoken.contains(part)) << spoken;
    }

    // The arrow keys pick the ESC the form shows.
    EXPECT_EQ(deviceItem(), QStringLiteral("ESC Driver Version V1.1"));
    l->setFocus();
    for (int i = 0; i < 2; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(l, &down);
    }
    EXPECT_EQ(session->workshop().selected(), 2);
    EXPECT_EQ(deviceItem(), QStringLiteral("ESC Driver Version V1.3"));

    // The actions on several have menu items with shortcuts; Copy Settings From offers the others.
    auto* menu = window.findChild<QMenu*>(QStringLiteral("EscsMenu"));
    EXPECT_TRUE(window.menuBar()->actions().contains(menu->menuAction()));
    for (const char* name : {"ApplyToOthersItem", "UpgradeAllItem"}) {
        auto* item = window.findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isEnabled()) << name;
        EXPECT_FALSE(item->shortcut().isEmpty()) << name;
    }
    auto* copyFrom = window.findChild<QMenu*>(QStringLiteral("CopySettingsFromMenu"));
    emit copyFrom->aboutToShow();
    EXPECT_EQ(copyFrom->actions().size(), 3);

    // Down to one adaptor: the list goes and the window is as designed again.
    for (int device : {0, 1, 2}) sim.unplug(device);
    ASSERT_TRUE(WaitFor([&] { return !l->isVisible(); }));
    EXPECT_EQ(deviceItem(), QStringLiteral("ESC Driver Version V1.4"));
}

}  // namespace
}  // namespace velmora
