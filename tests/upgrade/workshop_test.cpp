// Several ESCs in one window: each adaptor's presenter on its own worker with the real clock, the
// window's thread played by the test. Rows come and go with plugging, the form shows the selected
// ESC, and one adaptor shows no list.

#include "core/workshop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>

#include "../settings/controller_fixture.h"
#include "window_thread.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The window's list as plain data.
struct ListView : EscListView {
    void setEscRows(const std::vector<EscRow>& r, int s) override {
        rows = r;
        selected = s;
    }
    void setEscRow(int index, const EscRow& row) override {
        ASSERT_LT(index, static_cast<int>(rows.size()));
        rows[static_cast<size_t>(index)] = row;
    }
    QStringList names() const {
        QStringList n;
        for (const EscRow& r : rows) n << r.adaptor;
        return n;
    }
    std::vector<EscRow> rows;
    int selected = -1;
};

QByteArray Image(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed + i * 3));
    return raw.toHex();
}

// n simulated adaptors in ports 1-1.1, 1-1.2, ..., each with an ESC of its own version and
// brake setting, answering from a thread of their own.
class WorkshopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exeDir = dir.path() + QLatin1Char('/');
        const QString db = exeDir + QStringLiteral("firmware.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("T")));
        ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                                    BuildPackage(Image(256, 1), Image(128, 7), "V2.0").value()}));
    }
    void TearDown() override { workshop.reset(); }

    int addAdaptor() {
        const int n = ++added;
        SimDeviceConfig config;
        config.portName = "1-1." + std::to_string(n);
        const int device = sim.addDevice(config);
        EscProfile profile = AirplaneProfile();
        profile.replyDelayMs = 1;
        profile.firmwareVersion = QByteArray("V1.") + QByteArray::number(n);
        profile.settings[7] = static_cast<uint8_t>(n % 2);  // the brake
        sim.attachEsc(device, profile);
        return device;
    }
    void start(QStringList names = {}) {
        workshop =
            std::make_unique<Workshop>(window, list, hub, std::move(names), exeDir, ui.waker());
        workshop->configure = [this](MainController& c) {
            c.setSettingsBackupFolder(dir.filePath(QStringLiteral("backups")));
            c.setDatabaseMemory(QString());
        };
        workshop->start();
    }
    bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return ui.drainUntil(workshop->queue(), done, limit);
    }
    // Every row has its ESC listed and ready.
    bool allReady() const {
        if (list.rows.empty()) return false;
        for (const EscRow& r : list.rows) {
            if (r.lamp != Lamp::On || r.esc.isEmpty()) return false;
        }
        return true;
    }

    QTemporaryDir dir;
    QString exeDir;
    RunningClock adaptorsClock;
    SimHidBackend sim{adaptorsClock.clock};
    AdaptorHub hub{sim};
    WindowThread ui;
    HeadlessView window;
    ListView list;
    std::unique_ptr<Workshop> workshop;
    int added = 0;
};

TEST_F(WorkshopTest, RowsFollowTheAdaptorsAndTheFormShowsTheSelectedEsc) {
    for (const int count : {2, 4}) {
        SCOPED_TRACE(count);
        workshop.reset();
        for (int i = added; i < count; ++i) addAdaptor();
        start();
        ASSERT_TRUE(drainUntil([&] { return allReady(); }));
        QStringList ports;
        for (int i = 1; i <= count; ++i) ports << QStringLiteral("1-1.%1").arg(i);
        EXPECT_EQ(list.names(), ports);
        EXPECT_EQ(list.selected, 0);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(list.rows[static_cast<size_t>(i)].esc,
                      QStringLiteral("AIRPLANE C60 V1.%1").arg(i + 1));
        }
        // Each row drawn into the form is that ESC's, whole: its version and its brake.
        for (const int row : {count - 1, 0, 1}) {
            workshop->select(row);
            EXPECT_EQ(window.deviceItems.value(1),
                      QStringLiteral("ESC Driver Version V1.%1").arg(row + 1));
            EXPECT_EQ(window.combo(SettingBox::Brake).selected, (row + 1) % 2);
            EXPECT_TRUE(window.software.enabled);
            EXPECT_EQ(window.guidance, Guidance::Ready);
        }
    }
    // The selected ESC (the second) is unplugged: the one that took its row is shown.
    sim.unplug(1);
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 3; }));
    EXPECT_EQ(list.names(), QStringList({QStringLiteral("1-1.1"), QStringLiteral("1-1.3"),
                                         QStringLiteral("1-1.4")}));
    EXPECT_EQ(workshop->selected(), 1);
    EXPECT_EQ(window.deviceItems.value(1), QStringLiteral("ESC Driver Version V1.3"));
    // Plugged again, it comes back as the last row.
    sim.plug(1);
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 4 && allReady(); }));
    EXPECT_EQ(list.names().last(), QStringLiteral("1-1.2"));
}

// One adaptor: one row, so no list; with it gone one presenter stays and says so; another one
// plugged later is taken up.
TEST_F(WorkshopTest, OneAdaptorShowsNoListAndNoneLeavesOnePresenterSayingSo) {
    addAdaptor();
    start();
    ASSERT_TRUE(drainUntil([&] { return allReady(); }));
    EXPECT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(window.esc, Lamp::On);

    sim.unplug(0);
    // As with one adaptor today: the guidance says so, the rest of the look stays.
    ASSERT_TRUE(drainUntil([&] { return window.guidance == Guidance::NoAdaptor; }));
    EXPECT_EQ(list.rows.size(), 1u);

    addAdaptor();
    ASSERT_TRUE(drainUntil([&] {
        return list.names() == QStringList({QStringLiteral("1-1.2")}) && allReady() &&
               window.esc == Lamp::On;
    }));
}

// Started with no adaptor: the stand-in says so, and takes none itself; two plugged later get a
// row each.
TEST_F(WorkshopTest, NoAdaptorAtStartThenTwoArePlugged) {
    start();
    ASSERT_TRUE(drainUntil([&] { return window.guidance == Guidance::NoAdaptor; }));
    addAdaptor();
    addAdaptor();
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 2 && allReady(); }));
}

// Named adaptors: only those get rows.
TEST_F(WorkshopTest, NamedAdaptorsOnly) {
    for (int i = 0; i < 3; ++i) addAdaptor();
    start({QStringLiteral("sim:0"), QStringLiteral("sim:2")});
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 2 && allReady(); }));
    EXPECT_EQ(list.names(), QStringList({QStringLiteral("1-1.1"), QStringLiteral("1-1.3")}));
    EXPECT_FALSE(sim.isReserved(1));
}

// A row whose worker is in the middle of a long call is taken off the window at once: the window's
// thread never waits for that call to end.
TEST_F(WorkshopTest, RemovingABusyRowNeverWaitsOnTheWindowsThread) {
    addAdaptor();
    addAdaptor();
    start();
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 2 && allReady(); }));
    // Shared with the worker's call, which may outlive this body.
    struct Flags {
        std::atomic<bool> running{false}, release{false}, ended{false};
    };
    auto flags = std::make_shared<Flags>();
    workshop->select(1);
    workshop->post([flags](MainController&) {
        flags->running = true;
        for (int waited = 0; waited < 10000 && !flags->release; ++waited) {
            std::this_thread::sleep_for(1ms);
        }
        flags->ended = true;
    });
    while (!flags->running) std::this_thread::sleep_for(1ms);
    sim.unplug(1);
    const bool removed = drainUntil([&] { return list.rows.size() == 1; });
    const bool endedFirst = flags->ended;
    flags->release = true;
    ASSERT_TRUE(removed);
    EXPECT_FALSE(endedFirst);
    EXPECT_EQ(workshop->selected(), 0);
    EXPECT_EQ(window.deviceItems.value(1), QStringLiteral("ESC Driver Version V1.1"));
}

// The window refuses to close while any ESC is being written, not only the one it shows: closing
// stops every worker.
TEST_F(WorkshopTest, TheWindowRefusesToCloseWhileAnEscNotShownIsWritten) {
    addAdaptor();
    addAdaptor();
    start();
    ASSERT_TRUE(drainUntil([&] { return list.rows.size() == 2 && allReady(); }));
    EXPECT_EQ(window.facts.close, CloseAction::Close);
    workshop->select(1);
    const int target = window.software.items.indexOf(QStringLiteral("2.0"));
    ASSERT_GE(target, 0);
    window.answer = [](const QString&) { return true; };
    workshop->post([target](MainController& c) {
        c.versionChosen(target);
        c.upgradeFirmware();
    });
    workshop->select(0);
    // The row shows the write under way with the version written; the window refuses meanwhile.
    bool refused = false, shownWriting = false;
    const bool ended = drainUntil([&] {
        refused = refused || window.facts.close == CloseAction::Refuse;
        shownWriting = shownWriting || list.rows[1].doing.contains(QStringLiteral("2.0 to"));
        return !window.messages.empty() &&
               window.messages.back().kind == HeadlessView::Message::Info;
    });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(shownWriting);
    EXPECT_TRUE(refused);
    EXPECT_NE(window.facts.close, CloseAction::Refuse);
}

}  // namespace
}  // namespace velmora::testing
