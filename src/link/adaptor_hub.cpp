/*
 * Narrows the HID backend's device list to link adaptors and fans its one device-change callback
 * out to many subscribers. The constructors hook passOn() into the backend, and passOn() then
 * calls the function of each subscribed slot on the thread that raised the change. Two mutexes are
 * kept apart: backendMutex_ serializes the calls into the backend once the hub is built,
 * slotsMutex_ guards the subscriber list, and passOn() holds neither while a subscriber's function
 * runs.
 */
#include "link/adaptor_hub.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {
constexpr char kVirtualScheme[] = "unix:";
}

bool AdaptorChoice::admits(const std::string& devicePath) const {
    // A choice of "/tmp/esc.sock" admits that path and "unix:/tmp/esc.sock"; a choice that already
    // has the prefix matches only the prefixed path.
    return path_.empty() || devicePath == path_ || devicePath == kVirtualScheme + path_;
}

bool IsUsbLinkAdaptor(const HidDeviceInfo& device) {
    return device.vendorId == kAdaptorVendorId && device.productId == kAdaptorProductId;
}

QString StableAdaptorName(const HidDeviceInfo& device) {
    return QString::fromStdString(device.portName.empty() ? device.path : device.portName);
}

// Shared by the hub's list, the Subscription and a passOn() in progress, so the mutex outlives
// whichever of them lets go first.
struct AdaptorHub::Slot {
    // Held while the function runs; recursive, so the function may end its own subscription.
    std::recursive_mutex mutex;
    std::function<void()> fn;  // empty once unsubscribed
};

AdaptorHub::AdaptorHub(std::unique_ptr<HidBackend> backend)
    : owned_(std::move(backend)), backend_(*owned_) {
    backend_.setOnDeviceChange([this] { passOn(); });
}

AdaptorHub::AdaptorHub(HidBackend& backend) : backend_(backend) {
    backend_.setOnDeviceChange([this] { passOn(); });
}

AdaptorHub::~AdaptorHub() {
    std::lock_guard lock(backendMutex_);
    // The callback captures this, and a backend passed in by reference lives on after the hub, so
    // it is cleared here.
    backend_.setOnDeviceChange({});
}

bool AdaptorHub::start() {
    std::lock_guard lock(backendMutex_);
    if (started_) return false;
    started_ = true;
    backend_.start();
    return true;
}

bool AdaptorHub::started() const {
    std::lock_guard lock(backendMutex_);
    return started_;
}

std::vector<HidDeviceInfo> AdaptorHub::adaptors() {
    std::vector<HidDeviceInfo> all;
    {
        std::lock_guard lock(backendMutex_);
        all = backend_.enumerate();
    }
    // hidapi may list one device once per collection: each path is listed once.
    std::vector<HidDeviceInfo> list;
    for (auto& device : all) {
        if (!IsUsbLinkAdaptor(device)) continue;
        // The first listing of a path wins and keeps its place: paths A, B, A come out as A, B.
        const bool seen = std::any_of(list.begin(), list.end(), [&](const HidDeviceInfo& d) {
            return d.path == device.path;
        });
        if (!seen) list.push_back(std::move(device));
    }
    return list;
}

bool AdaptorHub::present(const std::string& path) {
    std::lock_guard lock(backendMutex_);
    const auto listed = backend_.enumerate();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const HidDeviceInfo& device) { return device.path == path; });
}

std::unique_ptr<HidDevice> AdaptorHub::checkOut(const HidDeviceInfo& info) {
    std::lock_guard lock(backendMutex_);
    return backend_.checkOut(info);
}

AdaptorHub::Subscription AdaptorHub::subscribe(std::function<void()> fn) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(fn);
    std::lock_guard lock(slotsMutex_);
    slots_.push_back(slot);
    return Subscription(std::move(slot), this);
}

void AdaptorHub::passOn() {
    std::vector<std::shared_ptr<Slot>> current;
    {
        std::lock_guard lock(slotsMutex_);
        // Copied so that slotsMutex_ is free while the functions run: subscribing and
        // unsubscribing both take it. A slot added meanwhile first hears of the next change.
        current = slots_;
    }
    for (const auto& slot : current) {
        std::lock_guard lock(slot->mutex);
        // A copy: the function may end its own subscription, which empties slot->fn.
        if (auto fn = slot->fn) fn();
    }
}

void AdaptorHub::remove(const Slot* slot) {
    std::lock_guard lock(slotsMutex_);
    std::erase_if(slots_, [slot](const auto& s) { return s.get() == slot; });
}

AdaptorHub::Subscription::Subscription(std::shared_ptr<Slot> slot, AdaptorHub* hub)
    : slot_(std::move(slot)), hub_(hub) {}

AdaptorHub::Subscription::~Subscription() { reset(); }

AdaptorHub::Subscription::Subscription(Subscription&& other) noexcept
    : slot_(std::move(other.slot_)), hub_(std::exchange(other.hub_, nullptr)) {}

AdaptorHub::Subscription& AdaptorHub::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Without this the old slot would stay in the hub's list with its function still live.
        reset();
        slot_ = std::move(other.slot_);
        hub_ = std::exchange(other.hub_, nullptr);
    }
    return *this;
}

void AdaptorHub::Subscription::reset() {
    if (!slot_) return;
    {
        // Waits for a call in progress on another thread; the function goes with the lock held.
        std::lock_guard lock(slot_->mutex);
        // Emptied before the slot leaves the list: a passOn() that copied the list earlier may
        // still reach it, and then finds nothing to call.
        slot_->fn = nullptr;
    }
    if (hub_) hub_->remove(slot_.get());
    slot_.reset();
    hub_ = nullptr;
}

}  // namespace velmora
