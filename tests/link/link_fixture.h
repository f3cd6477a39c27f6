#pragma once
// A host link wired to a simulated ESC on a simulated adaptor, on virtual time starting just below
// the wrap of the tick counter. Writes are time-stamped so tests can check the spacing of attempts.

#include <gtest/gtest.h>

#include "link/adaptor.h"
#include "link/clock.h"
#include "link/protocol.h"
#include "sim/sim_backend.h"

namespace velmora::testing {

// Wraps the simulated backend to note the virtual time of every write attempt.
class TimedBackend final : public HidBackend {
public:
    explicit TimedBackend(Clock& clock) : sim(clock), clock_(clock) {}
    std::vector<HidDeviceInfo> enumerate() override { return sim.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        auto inner = sim.checkOut(info);
        if (!inner) return nullptr;
        return std::make_unique<Device>(std::move(inner), *this);
    }
    void setOnDeviceChange(std::function<void()> handler) override {
        sim.setOnDeviceChange(std::move(handler));
    }
    void start() override { sim.start(); }

    SimHidBackend sim;
    std::vector<uint32_t> writeTimes;

private:
    class Device final : public HidDevice {
    public:
        Device(std::unique_ptr<HidDevice> inner, TimedBackend& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
        size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
        bool failed() const override { return inner_->failed(); }
        bool writeReport(const uint8_t* report, size_t count) override {
            owner_.writeTimes.push_back(owner_.clock_.ticks());
            return inner_->writeReport(report, count);
        }
        void setOnData(ReportHandler handler) override { inner_->setOnData(std::move(handler)); }

    private:
        std::unique_ptr<HidDevice> inner_;
        TimedBackend& owner_;
    };
    Clock& clock_;
};

// The Busy lamp and the bytes counted, as a face would see them.
struct LinkWatcher final : BusyObserver, ProgressSink {
    enum class Lamp { Unset, Off, On } busy = Lamp::Unset;
    int toggles = 0;
    uint64_t counted = 0;
    std::function<void(uint64_t units)> onAdvance;
    void busyToggled() override {
        busy = busy == Lamp::Off ? Lamp::On : Lamp::Off;
        ++toggles;
    }
    void busyEnded() override { busy = Lamp::Off; }
    void advance(uint64_t units) override {
        counted += units;
        if (onAdvance) onAdvance(units);
    }
};

class LinkTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 0xFFFFF000u;  // the counter wraps a few seconds in

    void SetUp() override {
        device = backend.sim.addDevice();
        esc = &backend.sim.attachEsc(device);
        adaptor.enumerateAdaptors();
        ASSERT_TRUE(adaptor.adaptorPresent());
        link.noteEscAnswers();
        held.emplace(link.hold());
        watcher.busy = LinkWatcher::Lamp::Off;
    }

    // Start-to-start gaps between consecutive write attempts.
    std::vector<uint32_t> gaps() const {
        std::vector<uint32_t> g;
        for (size_t i = 1; i < backend.writeTimes.size(); ++i) {
            g.push_back(backend.writeTimes[i] - backend.writeTimes[i - 1]);
        }
        return g;
    }

    void reply(std::vector<uint8_t> frame, uint32_t delay = 0) {
        backend.sim.injectReport(device, ReportIdForLength(frame.size()), std::move(frame), delay);
    }

    FakeClock clock{kStart};
    TimedBackend backend{clock};
    LinkWatcher watcher;
    AdaptorAccess adaptor{backend, clock};
    LinkProtocol link{adaptor, clock, watcher};
    std::optional<LinkHold> held;  // the exchange each test runs in
    int device = 0;
    SimulatedEsc* esc = nullptr;
};

}  // namespace velmora::testing
