// The hub and each session's access to its own adaptor: device changes reach every session, and a
// change never closes, reopens or unlocks an adaptor that is in use.

#include "link/adaptor_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "link/adaptor.h"
#include "sim/sim_backend.h"

namespace velmora::testing {
namespace {

// Forwards to the simulated backend and counts, per path, how often a device was checked out and
// how many device objects are alive.
class CountingBackend final : public HidBackend {
public:
    explicit CountingBackend(SimHidBackend& sim) : sim_(sim) {}
    std::vector<HidDeviceInfo> enumerate() override { return sim_.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        auto device = sim_.checkOut(info);
        if (!device) return nullptr;
        ++checkOuts[info.path];
        return std::make_unique<Counted>(std::move(device), alive[info.path]);
    }
    void setOnDeviceChange(std::function<void()> handler) override {
        sim_.setOnDeviceChange(std::move(handler));
    }
    void start() override { sim_.start(); }

    std::map<std::string, int> checkOuts;
    std::map<std::string, int> alive;

private:
    class Counted final : public HidDevice {
    public:
        Counted(std::unique_ptr<HidDevice> inner, int& alive)
            : inner_(std::move(inner)), alive_(alive) {
            ++alive_;
        }
        ~Counted() override { --alive_; }
        bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
        QString heldBy() const override { return inner_->heldBy(); }
        size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
        bool failed() const override { return inner_->failed(); }
        bool writeReport(const uint8_t* report, size_t count) override {
            return inner_->writeReport(report, count);
        }
        void setOnData(ReportHandler handler) override { inner_->setOnData(std::move(handler)); }

    private:
        std::unique_ptr<HidDevice> inner_;
        int& alive_;
    };
    SimHidBackend& sim_;
};

TEST(AdaptorChoice, APathAdmitsOnlyThatAdaptorWithOrWithoutTheVirtualPrefix) {
    struct Case {
        const char* chosen;
        const char* device;
        bool admitted;
    } cases[] = {
        {"/dev/hidraw3", "/dev/hidraw3", true},
        {"/dev/hidraw3", "/dev/hidraw4", false},
        {"/tmp/esc.sock", "unix:/tmp/esc.sock", true},
        {"unix:/tmp/esc.sock", "unix:/tmp/esc.sock", true},
        {"/tmp/esc.sock", "unix:/tmp/other.sock", false},
        {"unix:/tmp/esc.sock", "/tmp/esc.sock", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdaptorChoice::Path(QString::fromLatin1(c.chosen)).admits(c.device), c.admitted)
            << c.chosen << " / " << c.device;
    }
    EXPECT_TRUE(AdaptorChoice::LastListed().admits("/dev/hidraw9"));
    EXPECT_FALSE(AdaptorChoice::LastListed().isPath());
}

TEST(AdaptorHub, ListsEachAdaptorOnceInTheBackendsOrder) {
    FakeClock clock;
    SimHidBackend sim(clock);
    sim.addDevice({.path = "b"});
    sim.addDevice({.vendorId = 0x046D, .productId = 0xC077, .productName = "Mouse", .path = "m"});
    sim.addDevice({.path = "a"});
    sim.addDevice({.path = "b"});  // one device listed once per collection
    AdaptorHub hub(sim);
    std::vector<std::string> paths;
    for (const auto& d : hub.adaptors()) paths.push_back(d.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(hub.present("m"));
    EXPECT_FALSE(hub.present("gone"));
}

// Two sessions on one hub, each with its own adaptor, on virtual time.
class TwoSessions : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            sim.addDevice();
            sim.attachEsc(i);
        }
        first.start();
        second.start();
        clock.advance(1);
        ASSERT_EQ(first.status(), AdaptorStatus::Open);
        ASSERT_EQ(second.status(), AdaptorStatus::Open);
    }
    bool connects(AdaptorAccess& access) {
        const Frame connect = BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_CONNECT));
        if (!access.SendFrame(connect.data(), connect.size())) return false;
        uint8_t reply[65] = {};
        return access.ReceiveFrame(reply, 500) && reply[1] == uint8_t(LinkCode::ACK_CONNECT);
    }

    FakeClock clock;
    SimHidBackend sim{clock};
    CountingBackend counting{sim};
    AdaptorHub hub{counting};
    AdaptorAccess first{hub, AdaptorChoice::Path("sim:0"), clock};
    AdaptorAccess second{hub, AdaptorChoice::Path("sim:1"), clock};
};

TEST_F(TwoSessions, EachSessionListsAndHoldsOnlyItsOwnAdaptor) {
    EXPECT_EQ(first.listTexts().size(), 1);
    EXPECT_EQ(second.listTexts().size(), 1);
    EXPECT_EQ(counting.checkOuts, (std::map<std::string, int>{{"sim:0", 1}, {"sim:1", 1}}));
    EXPECT_TRUE(connects(first));
    EXPECT_TRUE(connects(second));
    EXPECT_EQ(sim.esc(0)->framesReceived(), 1);
    EXPECT_EQ(sim.esc(1)->framesReceived(), 1);
}

TEST_F(TwoSessions, AChangeOfOneAdaptorLeavesTheOtherOpenAndLocked) {
    // Any change on the bus: the other adaptor leaves and comes back, a mouse is plugged in.
    sim.unplug(1);
    clock.advance(1);
    EXPECT_EQ(second.status(), AdaptorStatus::NoAdaptor);
    sim.plug(1);
    sim.addDevice({.vendorId = 0x046D, .productId = 0xC077, .productName = "Mouse"});
    clock.advance(1);

    EXPECT_EQ(counting.checkOuts["sim:0"], 1) << "the adaptor in use was reopened";
    EXPECT_EQ(counting.alive["sim:0"], 1);
    EXPECT_TRUE(sim.isReserved(0));
    EXPECT_TRUE(connects(first));
    EXPECT_EQ(counting.checkOuts["sim:1"], 2) << "the adaptor that came back is taken again";
    EXPECT_TRUE(connects(second));
}

TEST_F(TwoSessions, AFailedDeviceIsReleasedAndTakenAgain) {
    // Gone and back before the change is handled: the path is still listed, the device is dead.
    sim.unplug(0);
    sim.plug(0);
    clock.advance(1);
    EXPECT_EQ(counting.checkOuts["sim:0"], 2);
    EXPECT_EQ(counting.alive["sim:0"], 1);
    EXPECT_TRUE(connects(first));
    EXPECT_EQ(counting.checkOuts["sim:1"], 1);
}

TEST(AdaptorAccess, APlugElsewhereNeitherClosesNorReopensTheAdaptorInUse) {
    // One session alone on its backend, as the window and the command line have it.
    FakeClock clock;
    SimHidBackend sim(clock);
    CountingBackend counting(sim);
    sim.addDevice();
    AdaptorAccess access(counting, clock);
    access.start();
    clock.advance(1);
    ASSERT_EQ(access.status(), AdaptorStatus::Open);
    sim.addDevice({.vendorId = 0x046D, .productId = 0xC077, .productName = "Mouse"});
    clock.advance(1);
    EXPECT_EQ(counting.checkOuts["sim:0"], 1);
    EXPECT_EQ(counting.alive["sim:0"], 1);
    EXPECT_EQ(access.status(), AdaptorStatus::Open);
}

// The backend raises its changes on a thread of its own (its clock's loop).
TEST(AdaptorHub, AnEndedSubscriptionIsNeverCalledAgainEvenWhileAChangeIsPassedOn) {
    RealClock backendClock;
    SimHidBackend sim(backendClock);
    AdaptorHub hub(sim);
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    std::atomic<int> otherCalls{0};
    auto subscription = hub.subscribe([&] {
        inside = true;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        inside = false;
    });
    auto other = hub.subscribe([&] { ++otherCalls; });
    std::thread changes([&] { backendClock.run(); });
    hub.start();
    while (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    subscription.reset();  // most likely while the call sleeps: it waits for it to end
    EXPECT_FALSE(inside);
    const int before = calls;
    sim.addDevice();
    while (otherCalls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(calls, before);
    backendClock.stop();
    changes.join();
}

TEST(AdaptorHub, ASubscriberMayEndItsOwnSubscription) {
    FakeClock clock;
    SimHidBackend sim(clock);
    AdaptorHub hub(sim);
    int calls = 0;
    AdaptorHub::Subscription subscription;
    subscription = hub.subscribe([&] {
        ++calls;
        subscription.reset();
    });
    hub.start();
    clock.advance(1);
    sim.addDevice();
    clock.advance(1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmora::testing
