#pragma once
// The demo ESC shared by the demo program, its benchmark and the reliability test: one simulated
// adaptor with an AIRPLANE ESC behind it that answers like the real one and, after an upgrade,
// reports the version it was flashed with.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "link/clock.h"
#include "sim/sim_backend.h"

namespace velmora::demo {

inline constexpr char kDemoTitle[] = "AIRPLANE";
inline constexpr char kDemoController[] = "VM-40A";
inline constexpr char kDemoFirmware[] = "V1.0";
// Files the build puts beside the demo executable.
inline constexpr char kDemoDatabase[] = "demo.db3";

// Settings that differ from the factory ones, so Defaults visibly changes the window.
EscProfile DemoEscProfile();

// The version name a demo release carries at the start of its image 1 ("DEMOFW:<name>\n");
// nullopt for any other image.
std::optional<QByteArray> DemoImageVersion(std::span<const uint8_t> image1);

// Once a complete demo image 1 has arrived, the ESC is set to report its version name after the
// following image 2.
void FollowFlashedVersion(SimulatedEsc& esc);

// A clock that runs a hook before it schedules anything. The simulated adaptor posts every reply
// through its clock right after the ESC took a frame, so the hook sees each frame's effect before
// the next frame can arrive.
class HookedClock final : public Clock {
public:
    explicit HookedClock(Clock& inner) : inner_(inner) {}
    std::function<void()> beforePost;

    uint32_t ticks() override { return inner_.ticks(); }
    void pumpEvents() override { inner_.pumpEvents(); }
    void waitForEvents(uint32_t maxMs) override { inner_.waitForEvents(maxMs); }
    void post(uint32_t delayMs, std::function<void()> fn) override {
        if (beforePost) beforePost();
        inner_.post(delayMs, std::move(fn));
    }

private:
    Clock& inner_;
};

// The demo ESC behind adaptor number n of several (0 first): each later one runs another version
// and has other settings.
EscProfile DemoEscProfile(int n);

// The most simulated adaptors the demo offers.
inline constexpr int kMaxDemoEscs = 8;

// Adaptors with the demo ESC on a backend driven by clock, in ports 1-1.1, 1-1.2, ... when there
// are several; each ESC follows what is flashed.
class DemoAdaptor {
public:
    explicit DemoAdaptor(Clock& clock, int escs = 1);
    DemoAdaptor(const DemoAdaptor&) = delete;
    DemoAdaptor& operator=(const DemoAdaptor&) = delete;

    // What the window talks to.
    Clock& clock() { return hooked_; }
    SimHidBackend& backend() { return backend_; }
    // The first adaptor.
    int device() const { return 0; }
    int devices() const { return escs_; }
    // The ESC behind the adaptor right now; nullptr when detached.
    SimulatedEsc* esc(int device = 0) { return backend_.esc(device); }

private:
    HookedClock hooked_;
    SimHidBackend backend_;
    int escs_ = 1;
};

}  // namespace velmora::demo
