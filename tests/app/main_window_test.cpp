/*
 * Checks the main window: where its controls are, how it looks at the start, what its setters
 * show, and what the controller changes in it. Controls are looked up by object name, so those
 * names are part of what the tests fix. The MainWindowTest cases drive a window directly; the
 * WithController cases call create() before they use the controller, then follow its reset and
 * first activation through the same controls. Dialogs are recorded by the fixture instead of
 * shown, unless a test clears the hook. The last cases test two free functions with tables of
 * values.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <string_view>

#include "core/main_controller.h"
#include "gui/info_dialog.h"
#include "qt_app.h"
#include "window_fixture.h"

namespace velmora {
namespace {

// Runs during static initialisation, so GoogleTest knows the environment before the first test
// starts; widgets need a QApplication to exist. GoogleTest owns the object, so it must not be
// deleted here.
const auto* const kApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QApplication>);

WindowCaptions TitleOnly(const QString& title) {
    WindowCaptions c;
    c.title = title;
    return c;
}

TEST_F(MainWindowTest, ControlsAreWhereDesigned) {
    struct Place {
        const char* name;
        const char* parent;
        // Relative to the parent, so moving a group leaves the rows of its controls unchanged:
        // ApplyButton at 144, 24 in a group at 295, 8 lies at 439, 32 in the client area.
        QRect geometry;
    };
    // AdaptorList covers y 104 to 139 and so overlaps SettingsGroup, which ends at 106, and
    // LinkGroup, which starts at 121. It is hidden at first, as InitialState checks.
    const Place places[]{
        {"BatteryBox", "client", {160, 16, 122, 22}},
        {"BrakeBox", "client", {160, 48, 122, 22}},
        {"TimingBox", "client", {160, 80, 122, 22}},
        {"CutOffTypeBox", "client", {160, 112, 122, 22}},
        {"CutOffVoltageBox", "client", {160, 144, 122, 22}},
        {"StartBox", "client", {160, 176, 122, 22}},
        {"GovernorBox", "client", {160, 209, 122, 22}},
        {"SettingsGroup", "client", {295, 8, 258, 99}},
        {"ApplyButton", "SettingsGroup", {144, 24, 99, 25}},
        {"RestoreLabel", "SettingsGroup", {16, 59, 121, 37}},
        {"DefaultsButton", "SettingsGroup", {144, 56, 99, 25}},
        {"LinkGroup", "client", {295, 121, 258, 96}},
        {"FirmwareList", "LinkGroup", {16, 18, 226, 22}},
        {"ProgressBar", "LinkGroup", {57, 46, 81, 17}},
        {"UpgradeButton", "LinkGroup", {144, 42, 99, 25}},
        {"StatusLine", "LinkGroup", {16, 70, 226, 22}},
        {"ConnectionGroup", "client", {16, 248, 266, 58}},
        {"EscLamp", "ConnectionGroup", {24, 32, 17, 10}},
        {"BusyLamp", "ConnectionGroup", {184, 32, 17, 10}},
        {"Logo", "client", {312, 223, 225, 60}},
        {"AdaptorList", "client", {394, 104, 159, 36}},
    };
    for (const Place& p : places) {
        QWidget* w = child(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
    }

    struct Text {
        const char* name;
        const char* parent;
        QPoint pos;
        const char* text;
        bool bold;
    };
    const Text labels[]{
        {"BatteryLabel", "client", {16, 20}, "Battery Type", true},
        {"BrakeLabel", "client", {16, 52}, "Brake", true},
        {"TimingLabel", "client", {16, 84}, "Timing Mode", true},
        {"CutOffTypeLabel", "client", {16, 116}, "Cut Off Type", true},
        {"CutOffVoltageLabel", "client", {16, 148}, "Low Batt. Protection", true},
        {"StartLabel", "client", {16, 180}, "Start Mode", true},
        {"GovernorLabel", "client", {16, 213}, "Governor Mode", true},
        {"SendLabel", "SettingsGroup", {16, 25}, "Send Settings to ESC", false},
        {"RestoreLabel", "SettingsGroup", {16, 59}, "Restore to Factory Settings", false},
        {"StatusLabel", "LinkGroup", {16, 47}, "Status", false},
        {"EscLampLabel", "ConnectionGroup", {51, 30}, "Speed Controller", false},
        {"BusyLampLabel", "ConnectionGroup", {212, 30}, "Busy", false},
        {"VersionLabel", "client", {323, 288}, "Velmora USB LINK ", true},
    };
    for (const Text& t : labels) {
        auto* label = child<QLabel>(t.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget()->objectName(), t.parent) << t.name;
        EXPECT_EQ(label->pos(), t.pos) << t.name;
        EXPECT_EQ(label->text(), t.text) << t.name;
        EXPECT_EQ(label->font().bold(), t.bold) << t.name;
        if (!label->wordWrap()) {  // the caption fits; nothing is cut off
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << t.name;
        }
    }
    // The two wrapping labels are left out of the width check in the loop, which measures the text
    // on a single line.
    EXPECT_TRUE(child<QLabel>("SendLabel")->wordWrap());
    EXPECT_TRUE(child<QLabel>("RestoreLabel")->wordWrap());
    EXPECT_EQ(child<QGroupBox>("SettingsGroup")->title(), "Setting Control");
    EXPECT_EQ(child<QGroupBox>("LinkGroup")->title(), "USB LINK");
    EXPECT_EQ(child<QGroupBox>("ConnectionGroup")->title(), "Connection Status");
    // text() returns the caption with its ampersand, which marks the letter for the Alt key and is
    // not drawn.
    EXPECT_EQ(child<QPushButton>("DefaultsButton")->text(), "&Defaults");
    EXPECT_EQ(child<QPushButton>("UpgradeButton")->text(), "&Upgrade");
}

TEST_F(MainWindowTest, InitialState) {
    // Children of a hidden window do not count as visible, so without show() the isVisible checks
    // below would pass whatever state the controls were in.
    window.show();
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.windowTitle(), "Velmora USB LINK");
    EXPECT_EQ(window.centralWidget()->size(), QSize(568, 315));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // pixelSize() is -1 for a font set in points, so this also checks that the size is given in
    // pixels, like the layout.
    EXPECT_EQ(window.font().pixelSize(), 12);

    // The mark (*) is part of the text and stands on the entry selected at the start: index 1 in
    // TimingBox, index 0 in the others.
    const std::vector<std::pair<const char*, QStringList>> combos{
        {"BatteryBox", {"Li-XX(*)", "NiXX"}},
        {"BrakeBox", {"Off(*)", "On"}},
        {"TimingBox", {"Low", "Middle(*)", "High"}},
        {"CutOffTypeBox", {"Slow down(*)", "Cut off"}},
        {"CutOffVoltageBox", {"Low(*)", "Middle", "High"}},
        {"StartBox", {"Normal(*)", "Soft"}},
        {"GovernorBox", {"Off(*)", "On"}},
    };
    for (const auto& [name, items] : combos) {
        auto* c = child<QComboBox>(name);
        QStringList actual;
        for (int i = 0; i < c->count(); ++i) actual << c->itemText(i);
        EXPECT_EQ(actual, items) << name;
        // name is a char pointer; string_view makes this a comparison of characters instead of
        // addresses.
        EXPECT_EQ(c->currentIndex(), std::string_view(name) == "TimingBox" ? 1 : 0) << name;
        EXPECT_FALSE(c->isEditable()) << name;
        EXPECT_FALSE(c->isEnabled()) << name;
    }
    EXPECT_EQ(child<QComboBox>("FirmwareList")->count(), 0);
    for (const char* name : {"FirmwareList", "ApplyButton", "DefaultsButton", "UpgradeButton"}) {
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    }

    auto* status = child<QLineEdit>("StatusLine");
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_EQ(status->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_FALSE(child("ProgressBar")->isVisible());
    EXPECT_FALSE(child("AdaptorList")->isVisible());
    EXPECT_EQ(child<QListWidget>("AdaptorList")->count(), 0);
    EXPECT_EQ(logo().size(), QSize(224, 59));

    // Both lamps show the design colour until the first activation.
    EXPECT_EQ(lamp("EscLamp"), QColor(0x00, 0x80, 0x00));
    // 0x80 green is neither Lamp::On (0xFF) nor Lamp::Off (0x4A), so a lamp set too early would
    // show here.
    EXPECT_EQ(lamp("BusyLamp"), QColor(0x00, 0x80, 0x00));
    auto* timer = window.findChild<QTimer*>("SupervisorTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, LampsShowTheirExactColours) {
    const std::vector<std::pair<Lamp, QColor>> colours{{Lamp::On, QColor(0x00, 0xFF, 0x00)},
                                                       {Lamp::Off, QColor(0x00, 0x4A, 0x00)}};
    for (const auto& [state, colour] : colours) {
        window.setEscLamp(state);
        window.setBusyLamp(state);
        EXPECT_EQ(lamp("EscLamp"), colour);
        EXPECT_EQ(lamp("BusyLamp"), colour);
        EXPECT_EQ(window.escLamp(), state);
        EXPECT_EQ(window.busyLamp(), state);
    }
}

TEST_F(MainWindowTest, LampsAndGuidanceSayTheirStateInWords) {
    window.setEscLamp(Lamp::On);
    window.setBusyLamp(Lamp::Off);
    // The words depend on the lamp as well as on the state: Lamp::On reads "ready" on one and
    // "data is moving" on the other. Tooltip and accessible description carry the same text.
    EXPECT_EQ(child("EscLamp")->toolTip(), QStringLiteral("Speed Controller: ready"));
    EXPECT_EQ(child("EscLamp")->accessibleDescription(), QStringLiteral("Speed Controller: ready"));
    EXPECT_EQ(child("BusyLamp")->accessibleDescription(), QStringLiteral("Busy: idle"));
    window.setEscLamp(Lamp::Off);
    window.setBusyLamp(Lamp::On);
    EXPECT_EQ(child("EscLamp")->toolTip(), QStringLiteral("Speed Controller: not ready"));
    EXPECT_EQ(child("BusyLamp")->toolTip(), QStringLiteral("Busy: data is moving"));

    // The guidance line quotes the ESC's texts: plain text, apart from the status line.
    const QString text = QStringLiteral("ESC <b>X</b> (AIRPLANE, V1.0) answers, but ...");
    // The text holds bold tags on purpose: shown as rich text they would vanish from view, while
    // plain text keeps them readable as they came.
    window.setGuidance(Guidance::Unsupported, text);
    auto* line = child<QLabel>("GuidanceLine");
    EXPECT_EQ(line->text(), text);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(line->accessibleDescription(), text);
    EXPECT_TRUE(window.statusLine().isEmpty());
    EXPECT_EQ(window.centralWidget()->size(), QSize(568, 315));  // the designed area is unchanged
}

TEST_F(MainWindowTest, VersionListMarksTheInstalledVersionButChoosesByName) {
    for (const char* v : {"V2.1", "V2.0", "V1.0"}) window.addSoftware(QLatin1String(v));
    window.setSoftwareIndex(1);
    window.setInstalledSoftware(1);
    auto* list = child<QComboBox>("FirmwareList");
    EXPECT_EQ(list->itemText(1), QStringLiteral("V2.0 (on the ESC)"));
    // The suffix belongs to the shown item alone; softwareText() gives the bare version, so a
    // choice can be looked up by name.
    EXPECT_EQ(window.softwareText(), QStringLiteral("V2.0"));
    // An index of -1 marks nothing and takes the suffix off again.
    window.setInstalledSoftware(-1);
    EXPECT_EQ(list->itemText(1), QStringLiteral("V2.0"));
}

TEST_F(MainWindowTest, LongInformationTextIsShownWhole) {
    InfoDialog dialog;
    dialog.setText(QStringLiteral("Short."));
    EXPECT_EQ(dialog.size(), QSize(215, 75));
    const QString text = QStringLiteral(
        "Upgrade failed (Program Error.) \u2014 part of the firmware was written, so the ESC "
        "may "
        "not work until it is upgraded again \u2014 keep it connected and powered and start the "
        "upgrade once more");
    dialog.setText(text);
    auto* label = dialog.findChild<QLabel*>("MessageLabel");
    // Measures the height the wrapped text needs at the label's width; 10000 is far more than this
    // text takes, so it does not limit the result.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                           Qt::TextWordWrap, text);
    EXPECT_LE(needed.height(), label->height());
    // QRect::bottom() is top + height - 1, the last row inside. The two checks keep the label
    // above the button and the button inside the dialog.
    EXPECT_LE(label->geometry().bottom(), dialog.findChild<QPushButton*>("OkButton")->y());
    EXPECT_LE(dialog.findChild<QPushButton*>("OkButton")->geometry().bottom(), dialog.height());
}

TEST_F(MainWindowTest, TabOrder) {
    // As the window reads: the settings column, then the boxes on the right top to bottom.
    const QStringList expected{"BatteryBox",       "BrakeBox",     "TimingBox",     "CutOffTypeBox",
                               "CutOffVoltageBox", "StartBox",     "GovernorBox",   "ApplyButton",
                               "DefaultsButton",   "FirmwareList", "UpgradeButton", "EscList",
                               "AdaptorList"};
    QStringList actual;
    QWidget* w = child("BatteryBox");
    // The focus chain is a ring that also passes through widgets that take no focus, such as
    // labels, so the walk filters by policy and ends when it is back at BatteryBox. Disabled and
    // hidden controls stay in the chain, which is why AdaptorList is expected although it starts
    // hidden.
    do {
        if (w->focusPolicy() & Qt::TabFocus) actual << w->objectName();
        w = w->nextInFocusChain();
    } while (w != child("BatteryBox"));
    EXPECT_EQ(actual, expected);
}

TEST_F(MainWindowTest, Menus) {
    QMenuBar* bar = window.menuBar();
    QStringList titles;
    for (QAction* a : bar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Device", "&Help"}));
    EXPECT_EQ(child<QAction>("ExitItem")->text(), "&Exit");
    EXPECT_EQ(child<QAction>("UserGuideItem")->text(), "Help...");
    EXPECT_EQ(child<QAction>("UserGuideItem")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(child<QAction>("AboutItem")->text(), "&About...");

    auto deviceItems = [&] {
        std::vector<std::pair<QString, bool>> items;
        for (QAction* a : child<QMenu>("DeviceMenu")->actions())
            items.emplace_back(a->text(), a->isChecked());
        return items;
    };
    using Items = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(deviceItems(), (Items{{"USB Link Adaptor", true}}));
    child<QAction>("AdaptorItem")->trigger();  // choosing it keeps the mark
    window.addDeviceItem("ESC Driver Version 1.2");
    EXPECT_EQ(deviceItems(), (Items{{"USB Link Adaptor", true}, {"ESC Driver Version 1.2", true}}));
    window.removeDeviceItemsAfterFirst();
    EXPECT_EQ(deviceItems(), (Items{{"USB Link Adaptor", true}}));

    WindowCaptions german;  // the controls' captions left empty keep what they show
    german.title = "Titel";
    german.file = "Datei";
    german.exit = "Beenden";
    german.device = "Gerät";
    german.help = "Hilfe";
    german.helpItem = "Hilfe...";
    german.about = "Über";
    // Captions replace the whole text, ampersand included, so &File becomes Datei.
    window.applyCaptions(german);
    titles.clear();
    for (QAction* a : bar->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Datei", "Gerät", "Hilfe"}));
    EXPECT_EQ(window.windowTitle(), "Titel");
    EXPECT_EQ(child<QAction>("ExitItem")->text(), "Beenden");
    EXPECT_EQ(child<QAction>("UserGuideItem")->text(), "Hilfe...");
    EXPECT_EQ(child<QAction>("AboutItem")->text(), "Über");
    EXPECT_EQ(child<QAction>("UserGuideItem")->shortcut(), QKeySequence(Qt::Key_F1));
    // german sets no caption for this button, so it keeps its own.
    EXPECT_EQ(child<QPushButton>("ApplyButton")->text(), "&Apply");
}

TEST_F(MainWindowTest, ShowStatusModes) {
    window.applyCaptions(TitleOnly("From lang.ini"));
    struct Case {
        StatusMode mode;
        QString lineAfter;
    };
    // Line writes the status line and opens no dialog, Dialog opens one and leaves "old", Both
    // does the two together.
    const Case cases[]{
        {StatusMode::Line, "news"},
        {StatusMode::Dialog, "old"},
        {StatusMode::Both, "news"},
    };
    for (const Case& c : cases) {
        // Each mode starts from the same line and an empty record; otherwise a dialog from the row
        // before would be counted again.
        window.setStatusLine("old");
        dialogs.clear();
        ShowStatus(window, "news", c.mode);
        EXPECT_EQ(window.statusLine(), c.lineAfter) << int(c.mode);
        ASSERT_EQ(dialogs.size(), c.mode == StatusMode::Line ? 0u : 1u) << int(c.mode);
        if (dialogs.empty()) continue;
        EXPECT_EQ(dialogs[0].text, "news");
        EXPECT_EQ(dialogs[0].caption, "From lang.ini");
        // Mode 2 shows the text in the line before the dialog opens; mode 1 leaves it alone.
        EXPECT_EQ(dialogs[0].statusLineMeanwhile, c.lineAfter) << int(c.mode);
    }
}

TEST_F(MainWindowTest, InfoDialogCanBeAnsweredWhileTheWindowIsDisabled) {
    // Without the fixture's hook, showInfoDialog opens the real modal dialog and returns after it
    // is closed.
    window.dialogHooks().info = nullptr;
    window.applyCaptions(TitleOnly("Caption"));
    window.show();
    window.setWindowEnabled(false);  // as during a command
    bool seen = false;
    int tries = 0;
    // Has to be a std::function, since it passes itself to the timer again and a lambda held by
    // auto cannot name itself. It runs inside the dialog's own event loop while showInfoDialog is
    // waiting.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<InfoDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // Looks again every 10 ms and stops at the 200th miss, so the polling gives up after
            // about two seconds if no InfoDialog appears.
            if (++tries < 200) QTimer::singleShot(10, answer);
            return;
        }
        seen = true;
        // A disabled dialog would ignore click() on its button, and showInfoDialog would go on
        // waiting.
        EXPECT_TRUE(dialog->isEnabled());
        EXPECT_EQ(dialog->windowTitle(), "Caption");
        EXPECT_EQ(dialog->text(), "setting_succ");
        EXPECT_FALSE(dialog->closeTimer()->isActive());  // no automatic close
        dialog->findChild<QPushButton*>("OkButton")->click();
    };
    // Queued before the call below, because that call blocks until the dialog is answered.
    QTimer::singleShot(0, answer);
    window.showInfoDialog("setting_succ");
    // The checks on the dialog sit in the callback, so this shows that they ran at all.
    EXPECT_TRUE(seen);
}

TEST_F(WithController, CreateWithoutLanguageFile) {
    create();
    EXPECT_EQ(window.windowTitle(), "Velmora USB LINK");
    QStringList titles;
    for (QAction* a : window.menuBar()->actions()) titles << a->text();
    // The built-in captions have no ampersand, so these texts show that create() has replaced the
    // window's own &File, &Device and &Help.
    EXPECT_EQ(titles, (QStringList{"File", "Device", "Help"}));
    EXPECT_EQ(child<QAction>("ExitItem")->text(), "Exit");
    EXPECT_EQ(child<QAction>("UserGuideItem")->text(), "Help");
    EXPECT_EQ(child<QAction>("AboutItem")->text(), "About");
    EXPECT_EQ(controller->esc().productTitle, "AIRPLANE");
    EXPECT_TRUE(controller->firstActivationPending());
    EXPECT_EQ(lamp("EscLamp"), QColor(0x00, 0x80, 0x00));  // nothing reset before activation
}

TEST_F(MainWindowTest, TextsFromFilesAreShownAsPlainText) {
    // The database version comes from the database file; markup in it is shown, not rendered.
    const QString markup = QStringLiteral("<img src=\"/etc/passwd\"><b>V3</b>");
    window.setVersionLabel(markup);
    auto* label = child<QLabel>("VersionLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
    // Rendered, the markup would show as a short bold "V3" (and try to load the picture).
    EXPECT_GT(label->sizeHint().width(), QLabel(QStringLiteral("V3")).sizeHint().width());
}

TEST_F(WithController, ResetLinkStateReturnsToTheDisconnectedLook) {
    create();
    window.setStatusLine("busy");
    // The product assumed at creation and an ESC answering are forgotten; an exchange that holds
    // the link keeps it.
    ASSERT_EQ(controller->esc().productTitle, "AIRPLANE");
    controller->link().noteEscAnswers();
    // Kept in a named variable until the test ends, since held() is checked after the reset.
    const LinkHold held = controller->link().hold();
    // Lamps, buttons, setting boxes and the timer are put in the opposite of the state expected
    // after the reset, so that the checks below can fail.
    window.setEscLamp(Lamp::On);
    window.setBusyLamp(Lamp::On);
    for (Button b : {Button::Apply, Button::Defaults, Button::Upgrade}) {
        window.setButtonEnabled(b, true);
    }
    for (int i = 0; i < kSettingBoxCount; ++i) {
        window.setSettingEnabled(SettingBox(i), true);
        window.setSelectedIndex(SettingBox(i), 1);
    }
    window.addSoftware("V2.0");
    window.setSoftwareEnabled(true);
    window.addDeviceItem("ESC Driver Version 1.0");
    window.setSupervisorTimer(true);

    controller->ResetLinkState();

    EXPECT_EQ(window.statusLine(), "");
    EXPECT_TRUE(controller->esc().productTitle.isEmpty() &&
                controller->esc().controllerName.isEmpty() &&
                controller->esc().firmwareVersion.isEmpty());
    EXPECT_FALSE(controller->passRunning());
    EXPECT_FALSE(controller->link().escConnected());
    EXPECT_TRUE(controller->link().held());  // not the reset's business
    EXPECT_EQ(lamp("EscLamp"), QColor(0x00, 0x4A, 0x00));
    EXPECT_EQ(lamp("BusyLamp"), QColor(0x00, 0x4A, 0x00));
    for (const char* name : {"ApplyButton", "DefaultsButton", "UpgradeButton"}) {
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    }
    for (int i = 0; i < kSettingBoxCount; ++i) {
        EXPECT_FALSE(window.settingEnabled(SettingBox(i))) << i;
        EXPECT_EQ(window.selectedIndex(SettingBox(i)), 1) << i;  // selections stay
    }
    EXPECT_FALSE(window.supervisorTimerEnabled());
    // The reset leaves the firmware list and the Device menu alone: the one version is still there
    // and enabled, and the menu has the adaptor entry plus the added one.
    EXPECT_EQ(window.softwareCount(), 1);
    EXPECT_TRUE(window.softwareEnabled());
    EXPECT_EQ(child<QMenu>("DeviceMenu")->actions().size(), 2);
}

TEST_F(WithController, FirstActivationResetsOnceAndExitCloses) {
    create();
    window.show();
    // Activation arrives as an event, so the loop processes events until the controller has
    // handled it, giving up after 20 rounds.
    for (int i = 0; i < 20 && controller->firstActivationPending(); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(controller->firstActivationPending());
    EXPECT_EQ(lamp("EscLamp"), QColor(0x00, 0x4A, 0x00));

    window.setEscLamp(Lamp::On);  // a later activation must not reset again
    window.activateWindow();
    QApplication::processEvents();
    // A second reset would have put the lamp back to 0x4A green.
    EXPECT_EQ(lamp("EscLamp"), QColor(0x00, 0xFF, 0x00));

    child<QAction>("ExitItem")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, WakeRestoresAMinimisedWindowButShowsNoUnshownOne) {
    window.wake();  // a start that comes while the first is still being created
    EXPECT_FALSE(window.isVisible());
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    window.wake();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// The designed place when the whole window fits there, else just far enough in to fit.
TEST(PlaceOnScreenTest, KeepsTheDesignedPlaceOrMovesJustFarEnough) {
    // The right edge is 274 + 584 = 858 and the bottom edge 150 + 441 = 591, which is exactly the
    // screen in "fits exactly".
    const QRect window(274, 150, 584, 441);  // frame included
    // A window that reaches past the right or bottom edge is moved back to it: on 640 by 450, x is
    // 640 - 584 = 56 and y is 450 - 441 = 9. The left and top edges win over that: with a panel 32
    // high, 9 becomes 32 although the bottom then runs out of the area. The screen above ends at y
    // 0, hence -441. An empty rectangle means no screen and leaves the designed place.
    const struct {
        const char* what;
        QRect designed;
        QRect available;
        QPoint place;
    } cases[] = {
        {"fits", window, {0, 0, 1280, 1024}, {274, 150}},
        {"fits exactly", window, {0, 0, 858, 591}, {274, 150}},
        {"scale 2 on 1280x900", window, {0, 0, 640, 450}, {56, 9}},
        {"panel at the top", window, {0, 32, 640, 418}, {56, 32}},
        {"right edge only", window, {0, 0, 800, 1024}, {216, 150}},
        {"screen to the right", window, {1920, 0, 1280, 1024}, {1920, 150}},
        {"screen above", window, {0, -900, 1600, 900}, {274, -441}},
        {"larger than the screen", {274, 150, 700, 500}, {0, 0, 640, 450}, {0, 0}},
        {"no screen", window, {}, {274, 150}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceOnScreen(c.designed, c.available), c.place) << c.what;
    }
}

TEST(ExceptionTextTest, FullStopRule) {
    // A full stop is added unless the text is empty or already ends in one. Other end marks do not
    // count, so "Why?" becomes "Why?.".
    const std::vector<std::pair<QString, QString>> cases{
        {"", ""}, {"Out of memory", "Out of memory."}, {"Done.", "Done."}, {"Why?", "Why?."}};
    for (const auto& [message, shown] : cases) EXPECT_EQ(ExceptionText(message), shown);
}

}  // namespace
}  // namespace velmora
