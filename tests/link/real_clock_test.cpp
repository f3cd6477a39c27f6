// The real clock across threads: a post from anywhere wakes the thread that waits, stop() ends the
// worker's loop and the waits in progress, and the tick counter wraps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "link/clock.h"

namespace velmora::testing {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

TEST(RealClock, APostFromAnotherThreadWakesTheWaitAndRunsThere) {
    RealClock clock;
    std::thread::id ranOn;
    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(20));
        clock.post(0, [&] { ranOn = std::this_thread::get_id(); });
    });
    const auto start = Steady::now();
    clock.waitForEvents(10000);
    const auto waited = Steady::now() - start;
    poster.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_LT(waited, milliseconds(5000)) << "the post did not end the wait";
}

TEST(RealClock, AWaitEndsAtItsDeadlineAndNotBefore) {
    RealClock clock(0xFFFFFFFFu - 10);  // crosses the wrap
    for (uint32_t ms : {1u, 15u, 40u}) {
        const uint32_t t0 = clock.ticks();
        const auto start = Steady::now();
        clock.waitForEvents(ms);
        EXPECT_GE(elapsedSince(clock, t0), ms);
        EXPECT_GE(Steady::now() - start, milliseconds(ms) - milliseconds(1));
    }
    EXPECT_LT(clock.ticks(), 1000u) << "the counter wrapped";
}

TEST(RealClock, PostedFunctionsRunInTheOrderTheyFallDue) {
    RealClock clock;
    std::vector<int> order;
    std::thread other([&] {
        clock.post(400, [&] { order.push_back(400); });
        clock.post(10, [&] { order.push_back(10); });
    });
    other.join();
    // Posted a little later, due well before the 400.
    clock.post(200, [&] { order.push_back(200); });
    clock.post(200, [&] { order.push_back(201); });  // same time: in the order posted
    PumpDelay(clock, 500);
    EXPECT_EQ(order, (std::vector<int>{10, 200, 201, 400}));
}

TEST(RealClock, StopEndsRunAndTheWaitsInProgress) {
    RealClock worker;
    std::atomic<int> ran{0};
    std::thread loop([&] { worker.run(); });
    for (int i = 0; i < 3; ++i) worker.post(i, [&] { ++ran; });
    while (ran < 3) std::this_thread::sleep_for(milliseconds(1));
    worker.stop();
    loop.join();  // a run() that did not return would hang here (and time the test out)

    RealClock waiting;
    std::atomic<bool> ended{false};
    const auto start = Steady::now();
    std::thread waiter([&] {
        waiting.waitForEvents(20000);
        ended = true;
    });
    // Each stop() ends the waits in progress; the waiter may not have begun at the first.
    while (!ended && Steady::now() - start < milliseconds(10000)) {
        waiting.stop();
        std::this_thread::sleep_for(milliseconds(5));
    }
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_LT(Steady::now() - start, milliseconds(10000));
}

TEST(RealClock, AWaitBlocksInsteadOfSpinning) {
    RealClock clock;
    const std::clock_t cpuBefore = std::clock();
    const auto start = Steady::now();
    PumpDelay(clock, 200);
    const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const double wallMs = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    EXPECT_LT(cpuMs, wallMs * 0.5);
}

}  // namespace
}  // namespace velmora::testing
