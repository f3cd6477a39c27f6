#pragma once
// The HID backend for real devices: hidapi over hidraw, with a reader thread per open device that
// calls the device's handler itself, and plug events from a libudev monitor (falling back to
// polling the adaptor list where udev sends nothing), watched from the Qt event loop of the thread
// that created the backend. The only code that includes hidapi or libudev.

#include <hidapi/hidapi.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/adaptor_lock.h"
#include "link/hid_backend.h"

namespace velmora {

// Every hidapi call goes through this table, so tests can stand in for the library.
struct HidApi {
    std::function<int()> init;
    std::function<hid_device_info*(unsigned short vendorId, unsigned short productId)> enumerate;
    std::function<void(hid_device_info* list)> freeEnumeration;
    std::function<hid_device*(const char* path)> openPath;
    std::function<void(hid_device* device)> close;
    std::function<int(hid_device* device, const unsigned char* data, size_t length)> write;
    // Called on the reader threads only.
    std::function<int(hid_device* device, unsigned char* data, size_t length, int ms)> readTimeout;
    // The lock that keeps other programs of ours off the device at path (its hidraw node).
    std::function<AdaptorLock(const char* path)> lock;
};

// The table that calls hidapi itself.
HidApi SystemHidApi();

enum class PlugWatch { UdevAndPolling, PollingOnly };

struct HidApiBackendOptions {
    PlugWatch watch = PlugWatch::UdevAndPolling;
    // Polling of the adaptor list, used until the udev monitor has shown that it delivers events.
    int pollMs = 1500;
    // Quiet time after the last udev event (or read error) before the change is raised.
    int debounceMs = 200;
};

class HidApiBackend final : public HidBackend {
public:
    explicit HidApiBackend(HidApi api, HidApiBackendOptions options = {});
    ~HidApiBackend() override;
    HidApiBackend(const HidApiBackend&) = delete;
    HidApiBackend& operator=(const HidApiBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override;
    void setOnDeviceChange(std::function<void()> handler) override;
    void start() override;

    // Whether the udev monitor is in use (false: polling only).
    bool watchingUdev() const;

    // Shared with the device objects, which may end on other threads.
    struct Shared;

private:
    std::set<std::string> adaptorPaths();
    void startWatching();
    void scheduleChange();
    void raiseChange();
    void poll();

    std::shared_ptr<const HidApi> api_;
    HidApiBackendOptions options_;
    std::shared_ptr<Shared> shared_;
    std::function<void()> onChange_;
    struct UdevWatch;
    std::unique_ptr<UdevWatch> udev_;
    // The USB port of a hidraw node, from udev; a context of its own, made on first use.
    std::string portNameOf(const std::string& path);
    struct PortNames;
    std::unique_ptr<PortNames> portNames_;
    QObject context_;
    QTimer debounce_;
    QTimer poll_;
    std::set<std::string> knownAdaptors_;
};

std::unique_ptr<HidBackend> CreateSystemHidBackend();

}  // namespace velmora
