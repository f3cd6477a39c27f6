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
    }
    FakeClock clock;
    SimHidBackend sim{clock};
    AppState state;
    AdaptorAccess adaptor{sim, clock, state};
    QStringList notices;
    int supervisorStarts = 0;
};

TEST_F(AdaptorTest, ThePathListedTwiceIsOneAdaptor) {
    SimDeviceConfig config;
    config.path = "/dev/hidraw3";
    sim.addDevice(config);
    sim.addDevice(config);
    adaptor.HidCtlDeviceChange();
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
    state.linkSession = true;
    clock.advance(3 * kHeldRetryMs);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::InUse);
    state.linkSession = false;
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
    adaptor.HidCtlDeviceChange();  // the list is built while the link is free
    // An exchange begins before the notice's turn comes; its waits run events, the notice's too.
    state.linkSession = true;
    clock.advance(3 * kHeldRetryMs);
    EXPECT_TRUE(notices.isEmpty()) << "a dialog here would be a modal loop inside the exchange";
    state.linkSession = false;
    clock.advance(kHeldRetryMs);
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(AdaptorTest, OnlyTheAdaptorInUseIsReserved) {
    // Three adaptors; the last one listed that can be used is taken, and only it is reserved.
    struct Case {
        const char* what;
        SimDeviceConfig last;
        int used;  // which of the three
        AdaptorStatus status;
    };
    SimDeviceConfig free, held, closed;
    held.heldBy = QStringLiteral("velmora-link, process 4242");
    closed.access = SimDeviceConfig::Access::None;
    const Case cases[]{
        {"all free", free, 2, AdaptorStatus::Open},
        {"the last held by another program", held, 1, AdaptorStatus::Open},
        {"the last closed to this user", closed, 1, AdaptorStatus::Open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock caseClock;
        SimHidBackend backend{caseClock};
        AppState caseState;
        AdaptorAccess access{backend, caseClock, caseState};
        const int devices[3] = {backend.addDevice(), backend.addDevice(),
                                backend.addDevice(c.last)};
        access.HidCtlDeviceChange();
        EXPECT_EQ(access.status(), c.status);
        EXPECT_EQ(access.selectedIndex(), c.used);
        EXPECT_EQ(access.listTexts().size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(backend.isReserved(devices[i]), i == c.used) << i;
    }
    // None can be used: the last is the one shown, with its holder.
    sim.addDevice(held);
    sim.addDevice(held);
    adaptor.HidCtlDeviceChange();
    EXPECT_EQ(adaptor.selectedIndex(), 1);
    EXPECT_EQ(adaptor.status(), AdaptorStatus::InUse);
}

}  // namespace
}  // namespace velmora
