// A long run of the real window on the demo ESC in virtual time: the ESC answers, drops out (ESC
// detached, adaptor unplugged, silent spells) and comes back, random link faults hit it, and the
// user clicks commands, also while the window waits inside a pass. Afterwards nothing may be stuck
// or leaked and every command must still work.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <random>

#include "../app/qt_app.h"
#include "../support/qt_print.h"
#include "core/main_controller.h"
#include "demo_setup.h"
#include "gui/main_window.h"
#include "settings/settings.h"

namespace velmora {
namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QApplication>);

// Forwards to the simulated backend and counts the device objects that are alive, so a device the
// window forgets to release shows up even after the simulated adaptor has been unplugged.
class CountingBackend final : public HidBackend {
public:
    explicit CountingBackend(HidBackend& inner) : inner_(inner) {}
    int liveDevices() const { return *live_; }

    std::vector<HidDeviceInfo> enumerate() override { return inner_.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        auto device = inner_.checkOut(info);
        if (!device) return nullptr;
        return std::make_unique<Counted>(std::move(device), live_);
    }
    void setOnDeviceChange(std::function<void()> handler) override {
        inner_.setOnDeviceChange(std::move(handler));
    }
    void start() override { inner_.start(); }

private:
    class Counted final : public HidDevice {
    public:
        Counted(std::unique_ptr<HidDevice> inner, std::shared_ptr<int> live)
            : inner_(std::move(inner)), live_(std::move(live)) {
            ++*live_;
        }
        ~Counted() override { --*live_; }
        bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
        size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
        bool failed() const override { return inner_->failed(); }
        bool writeReport(const uint8_t* report, size_t count) override {
            return inner_->writeReport(report, count);
        }
        void setOnData(ReportHandler handler) override { inner_->setOnData(std::move(handler)); }
        void setThreadSleepTime(int ms) override { inner_->setThreadSleepTime(ms); }

    private:
        std::unique_ptr<HidDevice> inner_;
        std::shared_ptr<int> live_;
    };

    HidBackend& inner_;
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
};

constexpr uint64_t kRunMs = 30ull * 60 * 1000;
// Starts 17 minutes before the tick counter wraps, so the run crosses the wrap.
constexpr uint32_t kStartTicks = 0xFFF00000u;

enum class Event {
    Fault,
    DetachEsc,
    AttachEsc,
    Unplug,
    Plug,
    FailWrites,
    Click,
    ClickInsideWait,
    TickInsideWait,
    UnplugInsideWait,
};

class ReliabilityTest : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The demo's database and rules; no language file, so messages show their keys.
        for (const char* name : {demo::kDemoDatabase, "version_control.ini"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_DEMO_DIR "/") + QLatin1String(name),
                                    dir.filePath(QLatin1String(name))))
                << name;
        }
        SimDeviceConfig mouse;
        mouse.vendorId = 0x046D;
        mouse.productId = 0xC077;
        mouse.productName = QStringLiteral("USB Optical Mouse");
        other = adaptor.backend().addDevice(mouse);

        window.dialogHooks().info = [this](const QString& text, const QString&) {
            dialogs.push_back(text);
        };
        window.dialogHooks().message = [this](const QString& text, const QString&) {
            dialogs.push_back(text);
        };
        window.dialogHooks().question = [this](const QString& text, const QString&) {
            dialogs.push_back(text);
            return answerYes;
        };
        controller = std::make_unique<MainController>(window, adaptor.clock(), backend,
                                                      dir.path() + QLatin1Char('/'));
        controller->setSettingsBackupFolder(dir.filePath(QStringLiteral("saved-settings")));
        window.setController(controller.get());
        window.show();
        QCoreApplication::processEvents();  // the first show stands in for the first activation
        ASSERT_FALSE(controller->firstActivationPending());
        fake.advance(1);  // the backend's first device change fills the adaptor list
    }

    SimHidBackend& sim() { return adaptor.backend(); }
    int device() const { return adaptor.device(); }
    SimulatedEsc* esc() { return adaptor.esc(); }

    void tick() {
        controller->onTick();
        fake.advance(100);
    }

    bool ready() const {
        return controller->link().escConnected() && window.escLamp() == Lamp::On &&
               window.buttonEnabled(Button::Apply) && window.buttonEnabled(Button::Defaults) &&
               window.buttonEnabled(Button::Upgrade) && window.softwareEnabled();
    }

    // Ticks until Ready; false when that takes longer than a minute of virtual time.
    bool tickUntilReady() {
        for (int i = 0; i < 600 && !ready(); ++i) tick();
        return ready();
    }

    // Nothing may be left half done between events.
    void expectSettled(const char* when) {
        EXPECT_FALSE(controller->passRunning()) << when;
        EXPECT_FALSE(controller->link().held()) << when;
        EXPECT_TRUE(window.isEnabled()) << when;
        EXPECT_FALSE(controller->flashing()) << when;
        EXPECT_LE(backend.liveDevices(), 1) << when;
        EXPECT_EQ(backend.liveDevices(), sim().isReserved(device()) ? 1 : 0) << when;
        EXPECT_FALSE(sim().isReserved(other)) << when;
    }

    void click(int which) {
        switch (which) {
            case 0:
                controller->applySettings();
                break;
            case 1:
                controller->restoreDefaults();
                break;
            default:
                controller->upgradeFirmware();
                break;
        }
    }

    Fault randomFault() {
        static constexpr Fault::Kind kKinds[] = {
            Fault::Kind::Silence,     Fault::Kind::WrongAck,     Fault::Kind::BadChecksum,
            Fault::Kind::RepeatBlock, Fault::Kind::AckBadInRead, Fault::Kind::RefuseBlocks,
            Fault::Kind::BadHead,     Fault::Kind::Unplug,
        };
        Fault f;
        f.kind = kKinds[pick(std::size(kKinds))];
        f.count = pick(30) == 0 ? Fault::kForever : 1 + static_cast<int>(pick(12));
        f.atFrame = esc()->framesReceived() + static_cast<int>(pick(40));
        if (f.kind == Fault::Kind::WrongAck && pick(2) == 0) {
            f.code =
                std::array{LinkCode::ACK_CONNECT, LinkCode::ACK_GOOD, LinkCode::ACK_BAD}[pick(3)];
        }
        if (f.kind == Fault::Kind::RefuseBlocks) {
            f.code = std::array{LinkCode::DATA_IMAGE_1, LinkCode::DATA_IMAGE_2,
                                LinkCode::DATA_SETTINGS}[pick(3)];
        }
        return f;
    }

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // One random disturbance from outside the window between two ticks.
    void disturb() {
        if (esc() && chance(0.010)) {
            esc()->addFault(randomFault());
            ++events[Event::Fault];
        }
        if (esc() && chance(0.002)) {
            sim().detachEsc(device());
            ++events[Event::DetachEsc];
        } else if (!esc() && chance(0.05)) {
            sim().attachEsc(device(), demo::DemoEscProfile());
            ++events[Event::AttachEsc];
        }
        if (sim().isPlugged(device()) && chance(0.002)) {
            sim().unplug(device());
            ++events[Event::Unplug];
        } else if (!sim().isPlugged(device()) && chance(0.05)) {
            sim().plug(device());
            ++events[Event::Plug];
        }
        if (chance(0.002)) {
            sim().failWrites(device(), 1 + static_cast<int>(pick(3)));
            ++events[Event::FailWrites];
        }
        if (chance(0.004)) {
            clickRandomly();
            ++events[Event::Click];
        }
    }

    // A random command with random choices in the window.
    void clickRandomly() {
        answerYes = chance(0.7);
        for (int b = 0; b < kSettingBoxCount; ++b) {
            const auto box = static_cast<SettingBox>(b);
            if (window.itemCount(box) > 0) {
                window.chooseSetting(box, static_cast<int>(pick(window.itemCount(box))));
            }
        }
        if (window.softwareCount() > 0) {
            window.chooseSoftware(static_cast<int>(pick(window.softwareCount())));
        }
        click(static_cast<int>(pick(3)));
    }

    // What happens while the window waits inside a pass or a command: ticks keep coming, the user
    // clicks (only while the window takes input), the cable is pulled.
    void duringWaits() {
        if (insideWait) return;
        insideWait = true;
        if (chance(0.01)) {
            controller->onTick();
            ++events[Event::TickInsideWait];
        }
        if (window.isEnabled() && chance(0.002)) {
            click(static_cast<int>(pick(3)));
            ++events[Event::ClickInsideWait];
        }
        if (sim().isPlugged(device()) && chance(0.0002)) {
            sim().unplug(device());
            ++events[Event::UnplugInsideWait];
        }
        insideWait = false;
    }

    void choose(SettingBox box, int index) { window.chooseSetting(box, index); }

    bool chooseSoftware(const QString& name) {
        for (int i = 0; i < window.softwareCount(); ++i) {
            window.chooseSoftware(i);
            if (window.softwareText() == name) return true;
        }
        return false;
    }

    QTemporaryDir dir;
    FakeClock fake{kStartTicks};
    demo::DemoAdaptor adaptor{fake};
    CountingBackend backend{adaptor.backend()};
    MainWindow window;
    std::unique_ptr<MainController> controller;
    int other = -1;
    std::vector<QString> dialogs;
    bool answerYes = true;
    bool insideWait = false;
    std::mt19937 rng{GetParam()};
    std::map<Event, int> events;
};

TEST_P(ReliabilityTest, StaysSoundThroughDropOutsAndFaults) {
    ASSERT_TRUE(tickUntilReady());

    fake.onPump = [this] { duringWaits(); };
    int readyTicks = 0;
    const uint64_t start = fake.elapsedTotal();
    while (fake.elapsedTotal() - start < kRunMs) {
        disturb();
        tick();
        if (ready()) ++readyTicks;
        expectSettled("during the run");
        if (::testing::Test::HasFailure()) break;  // one broken state is enough to see
    }
    fake.onPump = nullptr;

    // The run did go through every kind of trouble, and the ESC was usable most of the time.
    for (Event e : {Event::Fault, Event::DetachEsc, Event::AttachEsc, Event::Unplug, Event::Plug,
                    Event::FailWrites, Event::Click, Event::ClickInsideWait, Event::TickInsideWait,
                    Event::UnplugInsideWait}) {
        EXPECT_GT(events[e], 0) << "event kind " << static_cast<int>(e) << " never happened";
    }
    EXPECT_GT(readyTicks, 3000);
    std::printf(
        "seed %u: %d ticks Ready; faults %d, ESC detached %d, unplugged %d (+%d inside "
        "waits), failed writes %d, clicks %d (+%d inside waits), ticks inside waits %d\n",
        GetParam(), readyTicks, events[Event::Fault], events[Event::DetachEsc],
        events[Event::Unplug], events[Event::UnplugInsideWait], events[Event::FailWrites],
        events[Event::Click], events[Event::ClickInsideWait], events[Event::TickInsideWait]);

    // The ESC comes back for good.
    if (!sim().isPlugged(device())) sim().plug(device());
    if (esc()) {
        esc()->clearFaults();
    } else {
        sim().attachEsc(device(), demo::DemoEscProfile());
    }
    sim().failWrites(device(), 0);
    ASSERT_TRUE(tickUntilReady());
    tick();
    expectSettled("after the run");
    EXPECT_EQ(backend.liveDevices(), 1);
    EXPECT_TRUE(sim().isReserved(device()));
    EXPECT_LE(fake.pendingEvents(), 2u);  // no replies or retries piling up

    // Apply sends what the window shows.
    dialogs.clear();
    const std::array<int, kSettingBoxCount> chosen{1, 1, 0, 1, 2, 1, 1};
    for (int b = 0; b < kSettingBoxCount; ++b) choose(static_cast<SettingBox>(b), chosen[b]);
    controller->applySettings();
    // The preview asks first (answered yes), then the result.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Write these changes to the ESC?\n")));
    EXPECT_EQ(dialogs[1], QStringLiteral("setting_succ"));
    for (const SettingSlot& slot : kSettingSlots) {
        EXPECT_EQ(esc()->settings()[slot.byte], chosen[static_cast<int>(slot.box)])
            << "box " << static_cast<int>(slot.box);
    }
    expectSettled("after Apply");

    // Defaults brings back the factory values, in the ESC and in the window.
    dialogs.clear();
    controller->restoreDefaults();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("Restore the factory settings?")));
    EXPECT_EQ(dialogs[1], QStringLiteral("default_succ"));
    EXPECT_EQ(esc()->settings(), esc()->profile().factorySettings);
    for (const SettingSlot& slot : kSettingSlots) {
        EXPECT_EQ(window.selectedIndex(slot.box), slot.factoryIndex);
    }
    expectSettled("after Defaults");

    // Upgrade to the other batch: through the interim version to the chosen one, in one click.
    const bool inBatch1 = controller->esc().firmwareVersion.startsWith(QLatin1String("V1."));
    const QString target = inBatch1 ? QStringLiteral("V2.1") : QStringLiteral("V1.0");
    const int upgradesBefore = esc()->upgrades();
    dialogs.clear();
    answerYes = true;
    ASSERT_TRUE(chooseSoftware(target));
    controller->upgradeFirmware();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_TRUE(
        dialogs.back().startsWith(QStringLiteral("upgrade_succ The ESC now runs %1").arg(target)))
        << dialogs.back();
    // The one question for the whole way, then the result.
    EXPECT_EQ(dialogs.size(), 2u) << "the question comes first";
    ASSERT_TRUE(tickUntilReady());
    EXPECT_EQ(controller->esc().firmwareVersion, target);
    expectSettled("after Upgrade");
    EXPECT_EQ(esc()->upgrades(), upgradesBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReliabilityTest, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace velmora
