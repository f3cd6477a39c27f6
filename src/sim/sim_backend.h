#pragma once
// An in-process HID backend of simulated devices: adaptors with an optional simulated ESC behind
// them, adaptors without read-write access, other HID devices. Replies and device changes are
// delivered through the backend's Clock, so with a FakeClock every exchange is deterministic and
// instant. With a RealClock run by a thread of its own, sessions on other threads may use their
// devices at once: every call is safe from any thread (read writtenReports() once no session
// writes to that device).

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/hid_backend.h"
#include "sim/simulated_esc.h"

namespace velmora {

struct SimDeviceConfig {
    uint16_t vendorId = kAdaptorVendorId;
    uint16_t productId = kAdaptorProductId;
    QString productName = QStringLiteral("USB Link Adaptor");
    enum class Access { ReadWrite, None } access = Access::ReadWrite;
    // Empty: "sim:<n>".
    std::string path;
    // The USB port it is plugged into ("1-1.2"); empty: unknown, as for a virtual adaptor.
    std::string portName;
    // Not empty: another program holds the adaptor ("velmora-link, process 1234"); a device object
    // checked out meanwhile reports it and has no access.
    QString heldBy;
};

// The frame inside a host output report (report ID first, then the frame, then zeros), cut to the
// length the frame announces. nullopt when the report ID does not match that length (the rule of
// ReportIdForLength) or the report is not a link frame.
std::optional<Frame> FrameFromReport(std::span<const uint8_t> report);

// An input report carrying frame: report ID, then the frame zero-padded to 64 bytes.
std::vector<uint8_t> ReportFromFrame(std::span<const uint8_t> frame);

class SimHidBackend final : public HidBackend {
public:
    explicit SimHidBackend(Clock& clock);
    ~SimHidBackend() override;
    SimHidBackend(const SimHidBackend&) = delete;
    SimHidBackend& operator=(const SimHidBackend&) = delete;

    // HidBackend
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override;
    void setOnDeviceChange(std::function<void()> handler) override;
    void start() override;

    // Adds a device, plugged in; returns its number. Adding raises a device change once started.
    int addDevice(SimDeviceConfig config = {});
    // Puts a simulated ESC behind the adaptor (replacing any earlier one).
    SimulatedEsc& attachEsc(int device, EscProfile profile = {});
    void detachEsc(int device);
    SimulatedEsc* esc(int device);

    // Unplugging makes every device object of it dead (writes fail, no more reports) and removes it
    // from enumerate(); plugging it back lists it again. Both raise a device change.
    void unplug(int device);
    void plug(int device);
    bool isPlugged(int device) const;
    // Whether a device object of it is checked out right now.
    bool isReserved(int device) const;

    // Delivers an arbitrary input report to the device's reader after delayMs.
    void injectReport(int device, uint8_t reportId, std::vector<uint8_t> payload,
                      uint32_t delayMs = 0);
    // Another program takes or (empty holder) lets go of the adaptor. Like a real lock, this
    // raises no device change.
    void setHeldBy(int device, QString holder);
    // The next count writes to the device fail (the ESC sees nothing of them).
    void failWrites(int device, int count);

    // Every output report written successfully, as written (65 bytes each).
    const std::vector<std::vector<uint8_t>>& writtenReports(int device) const;
    // Writes refused because the report ID did not match the frame length, or not 65 bytes.
    int rejectedWrites(int device) const;
    int deviceChangesRaised() const {
        std::lock_guard lock(mutex_);
        return changesRaised_;
    }

    struct DeviceState;

private:
    void raiseChange();
    std::shared_ptr<DeviceState> stateOf(int device) const;
    DeviceState& state(int device);
    const DeviceState& state(int device) const;

    Clock& clock_;
    // Guards the list of devices, the handler and the counters; each device has a lock of its own.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<DeviceState>> devices_;
    std::function<void()> onChange_;
    bool started_ = false;
    int changesRaised_ = 0;
    // Posted callbacks check it, so none runs after the backend is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
