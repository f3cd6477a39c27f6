/*
 * Checks that PumpDelay lasts as long as asked, runs posted callbacks meanwhile and blocks rather
 * than spins. FakeClock serves the exact checks, with elapsedTotal() compared to the request;
 * RealClock covers what needs real time. Start values near 0xFFFFFFFF make the 32-bit tick wrap
 * during a wait.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <ctime>

#include "link/clock.h"
#include "qt_app.h"

namespace velmora {
namespace {

// gtest takes ownership of the environment, so nothing here deletes it.
const auto* const kApp =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QCoreApplication>);

TEST(PumpDelayTest, ZeroReturnsWithoutRunningAnything) {
    FakeClock clock(1000);
    bool ran = false;
    clock.post(0, [&] { ran = true; });
    PumpDelay(clock, 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.elapsedTotal(), 0u);
}

TEST(PumpDelayTest, LastsTheRequestedTimeAcrossTheTickWrap) {
    // The middle start is 50 ticks short of the wrap: a wait of 50 ends exactly on tick 0, 1 stays
    // below it and 200 runs past it.
    for (uint32_t start : {0u, 0xFFFFFFFFu - 49u, 0xFFFFFFFFu}) {
        for (uint32_t ms : {1u, 50u, 200u}) {
            FakeClock clock(start);
            PumpDelay(clock, ms);
            EXPECT_EQ(clock.elapsedTotal(), ms) << "start " << start << " wait " << ms;
        }
    }
}

TEST(PumpDelayTest, EventsRunDuringTheWait) {
    // 16 ticks before the wrap, so the callback at 10 runs before it and the one at 30 after.
    FakeClock fake(0xFFFFFFF0u);
    std::vector<uint32_t> seen;
    fake.post(10, [&] { seen.push_back(10); });
    fake.post(30, [&] { seen.push_back(30); });
    PumpDelay(fake, 40);
    EXPECT_EQ(seen, (std::vector<uint32_t>{10, 30}));

    RealClock real(0xFFFFFFFFu - 5);  // also crosses the wrap
    bool fired = false;
    real.post(5, [&] { fired = true; });
    PumpDelay(real, 30);
    EXPECT_TRUE(fired);
}

TEST(PumpDelayTest, RealWaitBlocksInsteadOfSpinning) {
    // A busy loop would burn about as much CPU time as the wait lasts; a blocking wait almost none.
    RealClock clock;
    QElapsedTimer wall;
    const std::clock_t cpuBefore = std::clock();
    wall.start();
    PumpDelay(clock, 300);
    const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, wall.elapsed() * 0.5) << "cpu " << cpuMs << " ms during the wait";
}

}  // namespace
}  // namespace velmora
