#pragma once
// The adaptors of the process: the hub owns the HID backend, lists the adaptors present, reserves
// them, and passes every device change on to each subscriber (each session's AdaptorAccess).
// Every call is safe from any thread; the backend's own calls are made one at a time.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace velmora {

// Which adaptor a session uses.
class AdaptorChoice {
public:
    // The last adaptor listed (one adaptor on the machine: that one).
    static AdaptorChoice LastListed() { return AdaptorChoice({}); }
    // Only the adaptor at path: no other is ever listed or touched. A virtual adaptor may be named
    // with or without its "unix:" prefix.
    static AdaptorChoice Path(const QString& path) { return AdaptorChoice(path.toStdString()); }

    bool isPath() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Whether the device at devicePath is one this choice may list.
    bool admits(const std::string& devicePath) const;

private:
    explicit AdaptorChoice(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Whether a device is a USB Link Adaptor (by its vendor and product).
bool IsUsbLinkAdaptor(const HidDeviceInfo& device);
// The name that tells one adaptor from the others for as long as it stays in its port: its USB
// port when known, else its path (a virtual adaptor: "unix:/tmp/esc.sock").
QString StableAdaptorName(const HidDeviceInfo& device);

class AdaptorHub {
public:
    explicit AdaptorHub(std::unique_ptr<HidBackend> backend);
    // A backend owned elsewhere that outlives the hub (tests, a session's private hub).
    explicit AdaptorHub(HidBackend& backend);
    ~AdaptorHub();
    AdaptorHub(const AdaptorHub&) = delete;
    AdaptorHub& operator=(const AdaptorHub&) = delete;

    // Starts the backend's watch, once; later calls do nothing and return false.
    bool start();
    bool started() const;

    // The adaptors present, in the backend's order, each path once.
    std::vector<HidDeviceInfo> adaptors();
    // Whether a device at path is on the bus now, asked of the backend.
    bool present(const std::string& path);
    // Reserves the device (HidBackend::checkOut).
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info);

    struct Slot;
    // Ends the subscription when destroyed, also while a change is being passed to it on another
    // thread: it waits for that call to return. It must end before its hub does.
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(std::shared_ptr<Slot> slot, AdaptorHub* hub);
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        void reset();

    private:
        std::shared_ptr<Slot> slot_;
        AdaptorHub* hub_ = nullptr;
    };
    // fn is called on the thread that raises the backend's device changes, once per change.
    [[nodiscard]] Subscription subscribe(std::function<void()> fn);

private:
    void passOn();
    void remove(const Slot* slot);

    std::unique_ptr<HidBackend> owned_;
    HidBackend& backend_;
    mutable std::mutex backendMutex_;
    bool started_ = false;
    std::mutex slotsMutex_;
    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace velmora
