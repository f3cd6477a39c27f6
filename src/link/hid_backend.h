#pragma once
// The narrow boundary to the HID layer. The hidapi backend is the only code that talks to real
// devices; the simulated adaptor and the tests provide their own backends. A backend's calls are
// made one at a time (AdaptorHub); its devices are used on the threads of their sessions.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

inline constexpr uint16_t kAdaptorVendorId = 0x10C4;
inline constexpr uint16_t kAdaptorProductId = 0x82CD;
inline constexpr size_t kReportSize = 65;  // report ID + 64 bytes

struct HidDeviceInfo {
    std::string path;  // backend-specific identity of the device
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString productName;  // empty when the device has none
    // The adaptor's stable name: the USB port it is plugged into ("1-1.4"), which stays when it is
    // plugged out and in again, unlike the node's number. Empty when the backend does not know it.
    std::string portName;
};

// Input report handler: report ID split off, payload after it. Called on the thread that delivers
// the device's reports (a reader thread of the device, or the thread of a simulated backend's
// clock), never two calls at once; it must not block and must not call into the device.
using ReportHandler = std::function<void(uint8_t reportId, const uint8_t* data, size_t size)>;

// A reserved device. Destroying it stops its reader and closes it.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual bool hasReadWriteAccess() const = 0;
    // Another program of ours holds this adaptor ("velmora-link, process 1234"); empty when not.
    // Such a device is handed out like one without access and is never written to.
    virtual QString heldBy() const { return {}; }
    // Why a device without access cannot be opened when the cause is known and is not this user's
    // rights to the device (a virtual adaptor's lock file in the way: "PATH is a symbolic link").
    // Empty otherwise.
    virtual QString openProblem() const { return {}; }
    virtual size_t outputReportByteLength() const = 0;
    // Writes one output report synchronously; true on success.
    virtual bool writeReport(const uint8_t* report, size_t count) = 0;
    // Whether the device is dead: its reader met an error, or it was unplugged. Such a device is
    // released and taken again at the next device change. Safe from any thread.
    virtual bool failed() const { return false; }
    // A handler starts the background reader; an empty one stops it (when it returns, the old
    // handler is not running and is not called again).
    virtual void setOnData(ReportHandler handler) = 0;
    // Sleep time in ms of a reader that sleeps between reads; values from 10 to 10000 are taken,
    // others ignored. The system HID backend's reader does not sleep: a report wakes it at once.
    virtual void setThreadSleepTime(int ms) { (void)ms; }
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every HID device present, in the backend's order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Reserves the device; nullptr when it is gone or already reserved. A device that cannot be
    // opened for reading and writing is still handed out, with hasReadWriteAccess() false.
    virtual std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) = 0;
    // Called once soon after start() and whenever the set of devices changes (a read error of a
    // reserved device counts as a change too), on the thread that runs the backend's watch (the
    // thread that created it, or the one that runs its clock).
    virtual void setOnDeviceChange(std::function<void()> handler) = 0;
    virtual void start() = 0;
};

}  // namespace velmora
