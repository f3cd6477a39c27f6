#include "hid/hidapi_backend.h"

#include <libudev.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

struct HidApiBackend::Shared {
    // Paths checked out right now; a device object lets go of its path on whichever thread it
    // ends.
    std::mutex reservedMutex;
    std::set<std::string> reserved;
    // Cleared when the backend goes, so late read errors reach nobody.
    std::function<void()> scheduleChange;
};

namespace {

// hidapi's read waits in poll() on the device, and a report ends the wait at once. The bound only
// sets how often an idle reader wakes to see whether it is to stop, and so how long closing the
// device can wait for it: hidapi has no way to end the wait sooner. It is not the sleep time the
// link sets, 20 ms, which would wake an idle reader 50 times a second.
constexpr int kReaderWaitMs = 100;

// Hands fn to the thread that runs the watch (the application's thread): only the nudge that a
// device changed goes this way, no data. Without an application object nothing watches.
void PostToWatch(std::function<void()> fn) {
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

// The handler the reader calls, replaced by the session's thread while the reader runs.
struct Delivery {
    std::mutex mutex;
    ReportHandler handler;
};

class HidApiDevice final : public HidDevice {
public:
    HidApiDevice(std::shared_ptr<const HidApi> api, hid_device* device, std::string path,
                 std::shared_ptr<HidApiBackend::Shared> shared, AdaptorLock lock)
        : api_(std::move(api)),
          device_(device),
          path_(std::move(path)),
          shared_(std::move(shared)),
          lock_(std::move(lock)) {
        std::lock_guard guard(shared_->reservedMutex);
        shared_->reserved.insert(path_);
    }
    ~HidApiDevice() override {
        stopReader();
        if (device_) api_->close(device_);
        {
            std::lock_guard guard(shared_->reservedMutex);
            shared_->reserved.erase(path_);
        }
        // lock_ goes last: the device is closed before another program may take it.
    }
    HidApiDevice(const HidApiDevice&) = delete;
    HidApiDevice& operator=(const HidApiDevice&) = delete;

    bool hasReadWriteAccess() const override { return device_ != nullptr; }
    QString heldBy() const override { return lock_.heldBy(); }
    size_t outputReportByteLength() const override { return kReportSize; }
    bool failed() const override { return failed_; }

    bool writeReport(const uint8_t* report, size_t count) override {
        if (!device_) return false;
        return api_->write(device_, report, count) == static_cast<int>(count);
    }

    void setOnData(ReportHandler handler) override {
        if (!handler) {
            stopReader();
            std::lock_guard guard(delivery_->mutex);
            delivery_->handler = nullptr;
            return;
        }
        {
            std::lock_guard guard(delivery_->mutex);
            delivery_->handler = std::move(handler);
        }
        if (device_ && !reader_.joinable() && !failed_) startReader();
    }

private:
    void startReader() {
        stop_ = false;
        // The reader ends before the device object does (stopReader), so it may use this.
        reader_ = std::thread([this, api = api_, device = device_, delivery = delivery_,
                               shared = std::weak_ptr<HidApiBackend::Shared>(shared_)] {
            std::array<unsigned char, kReportSize> buffer{};
            while (!stop_) {
                int n = api->readTimeout(device, buffer.data(), buffer.size(), kReaderWaitMs);
                if (n < 0) {
                    // The device went away under us: that is a device change.
                    failed_ = true;
                    PostToWatch([shared] {
                        if (auto s = shared.lock(); s && s->scheduleChange) s->scheduleChange();
                    });
                    return;
                }
                if (n == 0) continue;
                ReportHandler handler;
                {
                    std::lock_guard guard(delivery->mutex);
                    handler = delivery->handler;
                }
                // Numbered reports: byte 0 is the report ID. The handler copies what it keeps.
                if (handler) handler(buffer[0], buffer.data() + 1, static_cast<size_t>(n) - 1);
            }
        });
    }

    void stopReader() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    std::shared_ptr<const HidApi> api_;
    hid_device* device_;
    std::string path_;
    std::shared_ptr<HidApiBackend::Shared> shared_;
    AdaptorLock lock_;
    std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread reader_;
};

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace

struct HidApiBackend::UdevWatch {
    std::unique_ptr<udev, UdevUnref> context;
    std::unique_ptr<udev_monitor, UdevUnref> monitor;
    std::unique_ptr<QSocketNotifier> notifier;
    bool eventsSeen = false;
};

struct HidApiBackend::PortNames {
    std::unique_ptr<udev, UdevUnref> context{udev_new()};
};

HidApi SystemHidApi() {
    return HidApi{
        hid_init,
        hid_enumerate,
        hid_free_enumeration,
        hid_open_path,
        hid_close,
        hid_write,
        hid_read_timeout,
        [](const char* path) { return AdaptorLock::Acquire(path); },
    };
}

HidApiBackend::HidApiBackend(HidApi api, HidApiBackendOptions options)
    : api_(std::make_shared<const HidApi>(std::move(api))),
      options_(options),
      shared_(std::make_shared<Shared>()) {
    api_->init();
    shared_->scheduleChange = [this] { scheduleChange(); };
    debounce_.setSingleShot(true);
    debounce_.setInterval(options_.debounceMs);
    QObject::connect(&debounce_, &QTimer::timeout, &context_, [this] { raiseChange(); });
    poll_.setInterval(options_.pollMs);
    QObject::connect(&poll_, &QTimer::timeout, &context_, [this] { poll(); });
}

std::string HidApiBackend::portNameOf(const std::string& path) {
    // "/dev/hidraw3": the hidraw device hidraw3, whose USB device's name is the port it is
    // plugged into ("1-1.4"), the same whichever node number it gets.
    static const std::string kNodes = "/dev/";
    if (path.compare(0, kNodes.size(), kNodes) != 0) return {};
    if (!portNames_) portNames_ = std::make_unique<PortNames>();
    if (!portNames_->context) return {};
    const std::unique_ptr<udev_device, UdevUnref> node(udev_device_new_from_subsystem_sysname(
        portNames_->context.get(), "hidraw", path.substr(kNodes.size()).c_str()));
    if (!node) return {};
    // The parent belongs to the child: not unreferenced here.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
    const char* name = usb ? udev_device_get_sysname(usb) : nullptr;
    return name ? std::string(name) : std::string();
}

HidApiBackend::~HidApiBackend() {
    // Device objects may outlive the backend; their late read errors must not call into it.
    shared_->scheduleChange = nullptr;
}

bool HidApiBackend::watchingUdev() const { return udev_ && udev_->monitor; }

std::vector<HidDeviceInfo> HidApiBackend::enumerate() {
    std::vector<HidDeviceInfo> list;
    hid_device_info* all = api_->enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        HidDeviceInfo info{
            d->path ? d->path : "",
            d->vendor_id,
            d->product_id,
            d->product_string ? QString::fromWCharArray(d->product_string) : QString(),
            {}};
        // Only adaptors are named to the user by their port.
        if (d->vendor_id == kAdaptorVendorId && d->product_id == kAdaptorProductId)
            info.portName = portNameOf(info.path);
        list.push_back(std::move(info));
    }
    if (all) api_->freeEnumeration(all);
    return list;
}

std::set<std::string> HidApiBackend::adaptorPaths() {
    std::set<std::string> paths;
    hid_device_info* all = api_->enumerate(kAdaptorVendorId, kAdaptorProductId);
    for (hid_device_info* d = all; d; d = d->next) {
        if (d->path) paths.insert(d->path);
    }
    if (all) api_->freeEnumeration(all);
    return paths;
}

std::unique_ptr<HidDevice> HidApiBackend::checkOut(const HidDeviceInfo& info) {
    {
        std::lock_guard guard(shared_->reservedMutex);
        if (shared_->reserved.count(info.path)) return nullptr;
    }
    // The lock comes before the open: every open handle of a hidraw node receives every input
    // report, so a device held by another program is not opened at all.
    AdaptorLock lock = api_->lock(info.path.c_str());
    if (lock.held()) {
        if (hid_device* device = api_->openPath(info.path.c_str())) {
            return std::make_unique<HidApiDevice>(api_, device, info.path, shared_,
                                                  std::move(lock));
        }
    }
    // Present but held elsewhere or not to be opened for reading and writing (typically no udev
    // rule): still handed out, so the window can tell the user why nothing works.
    for (const HidDeviceInfo& present : enumerate()) {
        if (present.path == info.path) {
            return std::make_unique<HidApiDevice>(api_, nullptr, info.path, shared_,
                                                  lock.held() ? AdaptorLock() : std::move(lock));
        }
    }
    return nullptr;
}

void HidApiBackend::setOnDeviceChange(std::function<void()> handler) {
    onChange_ = std::move(handler);
}

void HidApiBackend::start() {
    // The program calls this while it starts. The watch and the first look at the adaptors run
    // from the event loop, after what waits there already (the window's first picture).
    QTimer::singleShot(0, &context_, [this] { startWatching(); });
}

void HidApiBackend::startWatching() {
    if (options_.watch == PlugWatch::UdevAndPolling && !udev_) {
        auto watch = std::make_unique<UdevWatch>();
        watch->context.reset(udev_new());
        if (watch->context) {
            watch->monitor.reset(udev_monitor_new_from_netlink(watch->context.get(), "udev"));
        }
        if (watch->monitor &&
            udev_monitor_filter_add_match_subsystem_devtype(watch->monitor.get(), "hidraw",
                                                            nullptr) == 0 &&
            udev_monitor_enable_receiving(watch->monitor.get()) == 0) {
            watch->notifier = std::make_unique<QSocketNotifier>(
                udev_monitor_get_fd(watch->monitor.get()), QSocketNotifier::Read);
            QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, &context_, [this] {
                std::unique_ptr<udev_device, UdevUnref> event(
                    udev_monitor_receive_device(udev_->monitor.get()));
                if (!event) return;
                // udev delivers: polling is no longer needed.
                udev_->eventsSeen = true;
                poll_.stop();
                scheduleChange();
            });
            udev_ = std::move(watch);
        }
    }
    if (!udev_ || !udev_->eventsSeen) poll_.start();
    raiseChange();  // the watch is on first, so no change after this look is missed
}

void HidApiBackend::scheduleChange() { debounce_.start(); }

void HidApiBackend::raiseChange() {
    debounce_.stop();
    knownAdaptors_ = adaptorPaths();
    if (onChange_) onChange_();
}

void HidApiBackend::poll() {
    if (adaptorPaths() != knownAdaptors_) raiseChange();
}

std::unique_ptr<HidBackend> CreateSystemHidBackend() {
    return std::make_unique<HidApiBackend>(SystemHidApi());
}

}  // namespace velmora
