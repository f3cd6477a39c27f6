// Two sessions, each on a thread of its own with a real clock, writing firmware blocks to their own
// simulated adaptors at the same time, while the bus changes under them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "link/adaptor.h"
#include "link/adaptor_hub.h"
#include "link/protocol.h"
#include "sim/sim_backend.h"

namespace velmora::testing {
namespace {

std::vector<uint8_t> Image(size_t bytes, int seed) {
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return image;
}

// One session's link on its own thread: its clock runs there, and nothing of it is touched
// from elsewhere.
struct Worker {
    Worker(AdaptorHub& hub, std::string path, std::vector<uint8_t> image)
        : hub(hub), path(std::move(path)), image(std::move(image)) {}
    void run() {
        RealClock clock;
        NoBusyLamp busy;
        AdaptorAccess adaptor(hub, AdaptorChoice::Path(QString::fromStdString(path)), clock);
        adaptor.start();  // the hub's changes reach this thread through its clock
        adaptor.enumerateAdaptors();
        opened = adaptor.status() == AdaptorStatus::Open;
        if (!opened) return;
        LinkProtocol link(adaptor, clock, busy);
        link.noteEscAnswers();
        const LinkHold held = link.hold();
        started = true;
        written = link.WriteBlocks(LinkCode::DATA_IMAGE_1, image.data(), image.size(), 0);
        // Whatever the hub passed on meanwhile is handled before the end.
        PumpDelay(clock, 20);
        stillOpen = adaptor.status() == AdaptorStatus::Open;
    }
    AdaptorHub& hub;
    std::string path;
    std::vector<uint8_t> image;
    std::atomic<bool> started{false};
    bool opened = false, written = false, stillOpen = false;
};

TEST(ParallelLink, TwoAdaptorsOnTwoThreadsWriteTheirBlocksAtOnce) {
    // The simulated adaptors answer from a thread of their own, as a real adaptor's reader does.
    RealClock backendClock;
    SimHidBackend sim(backendClock);
    for (int i = 0; i < 2; ++i) {
        sim.addDevice();
        EscProfile profile;
        profile.replyDelayMs = 1;
        sim.attachEsc(i, profile);
    }
    AdaptorHub hub(sim);
    std::thread backendThread([&] { backendClock.run(); });

    Worker a(hub, "sim:0", Image(16 * 120 + 5, 1));
    Worker b(hub, "sim:1", Image(16 * 150, 2));
    std::thread ta([&] { a.run(); });
    std::thread tb([&] { b.run(); });
    // A plug elsewhere on the bus while both write.
    while (!a.started || !b.started) std::this_thread::yield();
    sim.addDevice({.vendorId = 0x046D, .productId = 0xC077, .productName = "Mouse"});
    ta.join();
    tb.join();
    backendClock.stop();
    backendThread.join();

    for (Worker* w : {&a, &b}) {
        SCOPED_TRACE(w->path);
        EXPECT_TRUE(w->opened);
        EXPECT_TRUE(w->written);
        EXPECT_TRUE(w->stillOpen);
    }
    EXPECT_EQ(sim.esc(0)->image1(), a.image);
    EXPECT_EQ(sim.esc(1)->image1(), b.image);
    EXPECT_TRUE(sim.esc(0)->image1Complete());
    EXPECT_TRUE(sim.esc(1)->image1Complete());
}

}  // namespace
}  // namespace velmora::testing
