#include "link/adaptor.h"

#include <gtest/gtest.h>

#include "sim/sim_backend.h"

namespace velmora {
namespace {

class AdaptorTest : public ::testing::Test {
protected:
    AdaptorTest() {
        adaptor.heldNotice = [this](const QString& text) { notices << text; };
        adaptor.startSupervisor = [this] { ++supervisorStarts; };
        adaptor.ownerBusy = [this] { return exchangeRunning; };
    }
    FakeClock clock;
    SimHidBackend sim{clock};
    bool exchangeRunning = false;  // what the owner answers when asked whether it is busy
    AdaptorAccess adaptor{sim, clock};
    QStringList notices;
    int supervisorStarts = 0;
};

TEST_F(AdaptorTest, ThePathListedTwiceIsOneAdaptor) {
    SimDeviceConfig config;
    config.path = "/dev/hidraw3";
    sim.addDevice(config);
    sim.addDevice(config);
    adaptor.enumerateAdaptors();
    EXPECT_EQ(adaptor.listTexts().size(), 1);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::Open);
}

TEST_F(AdaptorTest, AnAdaptorHeldElsewhereIsTakenOnceFree) {
    SimDeviceConfig config;
    config.heldBy = QStringLiteral("velmora-link, process 4242");
    const int device = sim.addDevice(config);
    sim.attachEsc(device);
    adaptor.start();
    clock.advance(1);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::InUse);
    EXPECT_EQ(adaptor.heldBy(), config.heldBy);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], AdaptorHeldText(config.heldBy));

    // Still held: it is looked at again now and then, told once, and nothing is written to it.
    clock.advance(5 * kHeldRetryMs);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::InUse);
    EXPECT_EQ(notices.size(), 1);
    uint8_t frame[4] = {0xA5, 0x00, 0xFF, 0x5A};
    EXPECT_FALSE(adaptor.SendFrame(frame, sizeof frame));
    EXPECT_TRUE(sim.writtenReports(device).empty());

    // The holder lets go (no device change comes): the adaptor is taken within one retry, but
    // not in the middle of an exchange.
    sim.setHeldBy(device, QString());
    exchangeRunning = true;
    clock.advance(3 * kHeldRetryMs);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::InUse);
    exchangeRunning = false;
    clock.advance(kHeldRetryMs);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::Open);
    EXPECT_TRUE(adaptor.SendFrame(frame, sizeof frame));
    EXPECT_EQ(sim.deviceChangesRaised(), 1) << "only the start raised a change";

    // Once open, nothing more is scheduled.
    clock.advance(10 * kHeldRetryMs);
    EXPECT_EQ(clock.pendingEvents(), 0u);
}

TEST_F(AdaptorTest, TheHeldNoticeWaitsForTheEndOfAnExchange) {
    SimDeviceConfig config;
    config.heldBy = QStringLiteral("velmora-link, process 4242");
    sim.addDevice(config);
    adaptor.enumerateAdaptors();  // the list is built while the link is free
    // An exchange begins before the notice's turn comes; its waits run events, the notice's too.
    exchangeRunning = true;
    clock.advance(3 * kHeldRetryMs);
    EXPECT_TRUE(notices.isEmpty()) << "a dialog here would be a modal loop inside the exchange";
    exchangeRunning = false;
    clock.advance(kHeldRetryMs);
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(AdaptorTest, OnlyTheAdaptorInUseIsReserved) {
    // Three adaptors: the last one listed is used, and only it is reserved, whatever its state;
    // the others stay free for another program.
    SimDeviceConfig held, closed;
    held.heldBy = QStringLiteral("velmora-link, process 4242");
    closed.access = SimDeviceConfig::Access::None;
    const struct {
        const char* what;
        SimDeviceConfig last;
        AdaptorStatus status;
    } cases[]{
        {"free", {}, AdaptorStatus::Open},
        {"held by another program", held, AdaptorStatus::InUse},
        {"closed to this user", closed, AdaptorStatus::CannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock caseClock;
        SimHidBackend backend{caseClock};
        AdaptorAccess access{backend, caseClock};
        const int devices[3] = {backend.addDevice(), backend.addDevice(),
                                backend.addDevice(c.last)};
        access.enumerateAdaptors();
        EXPECT_EQ(access.status(), c.status);
        EXPECT_EQ(access.selectedIndex(), 2);
        EXPECT_EQ(access.listTexts().size(), 3);
        EXPECT_FALSE(backend.isReserved(devices[0]));
        EXPECT_FALSE(backend.isReserved(devices[1]));
        // A device held elsewhere is handed out without access; it counts as reserved here.
        EXPECT_TRUE(backend.isReserved(devices[2]));
    }
}

}  // namespace
}  // namespace velmora
