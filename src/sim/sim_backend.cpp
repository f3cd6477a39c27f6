/*
 * Carries host output reports as checked link frames to a simulated ESC and brings its replies
 * back as input reports through the clock. A DeviceState holds one device's plug state,
 * reservation, handler and ESC: the backend's list owns it, an open SimDevice shares it, and
 * posted reports refer to it weakly. checkOut reserves a device for one SimDevice at a time,
 * writeReport feeds the ESC, and Deliver posts what it answers. Unplugging raises the generation,
 * which ends the device object and the reports still waiting. The backend's mutex, or a device's
 * delivering lock, is taken before that device's own mutex.
 */
#include "sim/sim_backend.h"

#include <algorithm>
#include <mutex>

namespace velmora {

// The frame starts after the report ID and announces its own length. The body must hold that many
// bytes, and the ID must be the one ReportIdForLength gives for them, or the report is refused.
std::optional<Frame> FrameFromReport(std::span<const uint8_t> report) {
    if (report.size() < 2) return std::nullopt;
    auto body = report.subspan(1);
    auto length = HostFrameLength(body);
    if (!length || *length > body.size() || report[0] != ReportIdForLength(*length)) {
        return std::nullopt;
    }
    // Whatever follows the frame must be padding.
    if (std::any_of(body.begin() + *length, body.end(), [](uint8_t b) { return b != 0; })) {
        return std::nullopt;
    }
    return Frame(body.begin(), body.begin() + *length);
}

std::vector<uint8_t> ReportFromFrame(std::span<const uint8_t> frame) {
    std::vector<uint8_t> report(kReportSize, 0);
    report[0] = ReportIdForLength(frame.size());
    // A frame too long for the report is cut to fit, although the ID above was chosen from its
    // full length.
    std::copy_n(frame.begin(), std::min(frame.size(), kReportSize - 1), report.begin() + 1);
    return report;
}

// Where both locks are needed, delivering is taken first and mutex second; the reverse order could
// deadlock against a delivery.
struct SimHidBackend::DeviceState {
    // Guards everything below: the device is written from its session's thread while the test or
    // the backend's clock plugs it, and its replies are delivered on the clock's thread.
    mutable std::mutex mutex;
    // Held while the handler runs, so that a handler taken away is not running any more;
    // recursive, because a handler may replace itself.
    std::recursive_mutex delivering;
    SimDeviceConfig config;
    bool plugged = true;
    // Bumped on every unplug: device objects and replies of an earlier generation are dead.
    int generation = 0;
    // Only compared with a SimDevice's own address, not dereferenced, so it need not point to a
    // living object.
    const HidDevice* reservedBy = nullptr;
    ReportHandler handler;
    std::unique_ptr<SimulatedEsc> esc;
    std::vector<std::vector<uint8_t>> written;
    int rejected = 0;
    int failWrites = 0;
};

namespace {

using DeviceState = SimHidBackend::DeviceState;

// Posted outside the device's lock: a clock may look at the backend when something is posted.
void Deliver(Clock& clock, const std::shared_ptr<DeviceState>& state, int generation,
             std::vector<uint8_t> report, uint32_t delayMs) {
    // The generation travels with the report: one posted in generation 0 is dropped after an
    // unplug has made it 1, even if the device is plugged in again before the delay ends.
    clock.post(delayMs, [weak = std::weak_ptr<DeviceState>(state), gen = generation,
                         report = std::move(report)] {
        auto s = weak.lock();
        if (!s) return;
        std::lock_guard delivering(s->delivering);
        ReportHandler handler;
        {
            std::lock_guard lock(s->mutex);
            if (!s->plugged || s->generation != gen) return;
            handler = s->handler;  // a copy: the handler may replace itself
        }
        // The state's mutex is released by now, because a handler that writes or sets another
        // handler takes it again. delivering stays held until the handler returns.
        if (handler) handler(report[0], report.data() + 1, report.size() - 1);
    });
}

class SimDevice final : public HidDevice {
public:
    // Generation and holder are copied here, so a later setHeldBy does not change an object
    // already checked out, while a later unplug shows as a generation that differs.
    SimDevice(std::shared_ptr<DeviceState> state, Clock& clock, std::function<void()> onUnplug)
        : state_(std::move(state)),
          clock_(clock),
          generation_(state_->generation),
          heldBy_(state_->config.heldBy),
          onUnplug_(std::move(onUnplug)) {
        // Made by checkOut, which holds the state's lock.
        state_->reservedBy = this;
    }
    ~SimDevice() override {
        // Waits for a handler running on another thread, so no call reaches the owner once the
        // destructor has returned.
        std::lock_guard delivering(state_->delivering);
        std::lock_guard lock(state_->mutex);
        // After an unplug the reservation may belong to a newer SimDevice, whose handler must stay
        // in place.
        if (state_->reservedBy == this) {
            state_->reservedBy = nullptr;
            state_->handler = nullptr;
        }
    }

    bool hasReadWriteAccess() const override {
        std::lock_guard lock(state_->mutex);
        return access();
    }
    QString heldBy() const override { return heldBy_; }
    size_t outputReportByteLength() const override { return kReportSize; }
    bool failed() const override {
        std::lock_guard lock(state_->mutex);
        return !live();
    }

    bool writeReport(const uint8_t* report, size_t count) override {
        bool unplugged = false;
        std::vector<Frame> replies;
        uint32_t delay = 0;
        int generation = 0;
        {
            std::lock_guard lock(state_->mutex);
            DeviceState& s = *state_;
            if (!live() || !access()) return false;
            // Requested failures come before the report is checked, so such a write is counted
            // neither as written nor as rejected.
            if (s.failWrites > 0) {
                --s.failWrites;
                return false;
            }
            std::span<const uint8_t> bytes(report, count);
            auto frame = count == kReportSize ? FrameFromReport(bytes) : std::nullopt;
            if (!frame) {
                ++s.rejected;
                return false;
            }
            // Recorded before the ESC is asked. With no ESC attached the write still succeeds, and
            // no reply follows.
            s.written.emplace_back(bytes.begin(), bytes.end());
            if (!s.esc) return true;
            delay = s.esc->profile().replyDelayMs;
            replies = s.esc->receive(*frame);
            unplugged = s.esc->unplugged();
            // Taken under the lock, together with the replies, so an unplug between here and the
            // posting below makes them stale.
            generation = s.generation;
        }
        for (const Frame& reply : replies) {
            Deliver(clock_, state_, generation, ReportFromFrame(reply), delay);
        }
        // Called after the lock is released, because unplug takes the same non-recursive mutex.
        // The write itself still counts as successful.
        if (unplugged) onUnplug_();
        return true;
    }

    void setOnData(ReportHandler handler) override {
        // Once this returns, the earlier handler is no longer running on another thread. On a dead
        // device the new handler is dropped without notice.
        std::lock_guard delivering(state_->delivering);
        std::lock_guard lock(state_->mutex);
        if (live()) state_->handler = std::move(handler);
    }

private:
    bool access() const {
        return state_->config.access == SimDeviceConfig::Access::ReadWrite && heldBy_.isEmpty();
    }
    // The caller holds the state's lock.
    bool live() const {
        // The generation test keeps an object dead after its device is plugged back in: the owner
        // has to check the device out again.
        return state_->plugged && state_->generation == generation_ && state_->reservedBy == this;
    }

    std::shared_ptr<DeviceState> state_;
    Clock& clock_;
    int generation_;
    QString heldBy_;
    std::function<void()> onUnplug_;
};

std::string DefaultPath(int index) { return "sim:" + std::to_string(index); }

}  // namespace

SimHidBackend::SimHidBackend(Clock& clock) : clock_(clock) {}

// A SimDevice may outlive the backend, since it shares its state; its unplug callback then does
// nothing. The clock is held by reference and must outlive both.
SimHidBackend::~SimHidBackend() { *alive_ = false; }

std::shared_ptr<SimHidBackend::DeviceState> SimHidBackend::stateOf(int device) const {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an unknown number; a negative one becomes a huge index and
    // throws too.
    return devices_.at(static_cast<size_t>(device));
}

// The reference stays valid after the shared_ptr is gone because devices are only ever appended to
// the list, which keeps its own pointer to each.
SimHidBackend::DeviceState& SimHidBackend::state(int device) { return *stateOf(device); }

const SimHidBackend::DeviceState& SimHidBackend::state(int device) const {
    return *stateOf(device);
}

std::vector<HidDeviceInfo> SimHidBackend::enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<HidDeviceInfo> list;
    for (const auto& d : devices_) {
        std::lock_guard deviceLock(d->mutex);
        // Only unplugged devices are left out; reserved ones, or ones held by another program, are
        // still listed.
        if (!d->plugged) continue;
        list.push_back({d->config.path, d->config.vendorId, d->config.productId,
                        d->config.productName, d->config.portName});
    }
    return list;
}

void SimHidBackend::setHeldBy(int device, QString holder) {
    DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    d.config.heldBy = std::move(holder);
}

// Matches by path, and the first match decides: nullptr if it is unplugged or already reserved. A
// device without access is still handed out, and its writes then fail.
std::unique_ptr<HidDevice> SimHidBackend::checkOut(const HidDeviceInfo& info) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < devices_.size(); ++i) {
        auto& d = devices_[i];
        std::lock_guard deviceLock(d->mutex);
        if (d->config.path != info.path) continue;
        if (!d->plugged || d->reservedBy) return nullptr;
        int index = static_cast<int>(i);
        return std::make_unique<SimDevice>(d, clock_,
                                           [weak = std::weak_ptr<bool>(alive_), this, index] {
                                               if (auto alive = weak.lock(); alive && *alive)
                                                   unplug(index);
                                           });
    }
    return nullptr;
}

void SimHidBackend::setOnDeviceChange(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

void SimHidBackend::start() {
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    // Tells the listener about devices added before the start, which raised no change of their
    // own. The lock is released first because raiseChange takes it again.
    raiseChange();
}

void SimHidBackend::raiseChange() {
    {
        std::lock_guard lock(mutex_);
        if (!started_) return;
    }
    // Posted rather than called, so the handler does not run inside the caller. It is looked up on
    // delivery, so one set after the change was raised is still told, and the count rises on
    // delivery even with no handler.
    clock_.post(0, [weak = std::weak_ptr<bool>(alive_), this] {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        std::function<void()> onChange;
        {
            std::lock_guard lock(mutex_);
            ++changesRaised_;
            onChange = onChange_;
        }
        // Called without the lock, so the handler may call enumerate or checkOut.
        if (onChange) onChange();
    });
}

int SimHidBackend::addDevice(SimDeviceConfig config) {
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        index = static_cast<int>(devices_.size());
        // The number is the position in the list, so the third device without a path of its own
        // becomes "sim:2".
        if (config.path.empty()) config.path = DefaultPath(index);
        auto d = std::make_shared<DeviceState>();
        d->config = std::move(config);
        devices_.push_back(std::move(d));
    }
    raiseChange();
    return index;
}

// The returned reference lasts until the ESC is detached or another one is attached.
SimulatedEsc& SimHidBackend::attachEsc(int device, EscProfile profile) {
    DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    d.esc = std::make_unique<SimulatedEsc>(std::move(profile));
    return *d.esc;
}

void SimHidBackend::detachEsc(int device) {
    DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    d.esc.reset();
}

SimulatedEsc* SimHidBackend::esc(int device) {
    DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    return d.esc.get();
}

void SimHidBackend::unplug(int device) {
    DeviceState& d = state(device);
    {
        std::lock_guard lock(d.mutex);
        // A second unplug changes nothing and raises no change. This matters when a test and the
        // ESC's own unplug meet.
        if (!d.plugged) return;
        d.plugged = false;
        ++d.generation;
        d.reservedBy = nullptr;
        d.handler = nullptr;
    }
    raiseChange();
}

// The generation is left alone, since unplug has already raised it; the attached ESC is kept and
// told of the return.
void SimHidBackend::plug(int device) {
    DeviceState& d = state(device);
    {
        std::lock_guard lock(d.mutex);
        if (d.plugged) return;
        d.plugged = true;
        if (d.esc) d.esc->replug();
    }
    raiseChange();
}

bool SimHidBackend::isPlugged(int device) const {
    const DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    return d.plugged;
}

bool SimHidBackend::isReserved(int device) const {
    const DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    return d.reservedBy != nullptr;
}

// Goes straight to the reader, past the ESC, with no padding or length check. An unplug before the
// delay ends drops it.
void SimHidBackend::injectReport(int device, uint8_t reportId, std::vector<uint8_t> payload,
                                 uint32_t delayMs) {
    payload.insert(payload.begin(), reportId);
    auto d = stateOf(device);
    int generation = 0;
    {
        std::lock_guard lock(d->mutex);
        generation = d->generation;
    }
    Deliver(clock_, d, generation, std::move(payload), delayMs);
}

void SimHidBackend::failWrites(int device, int count) {
    DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    // Replaces what is left of an earlier count instead of adding to it; 0 cancels it.
    d.failWrites = count;
}

const std::vector<std::vector<uint8_t>>& SimHidBackend::writtenReports(int device) const {
    const DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    return d.written;
}

int SimHidBackend::rejectedWrites(int device) const {
    const DeviceState& d = state(device);
    std::lock_guard lock(d.mutex);
    return d.rejected;
}

}  // namespace velmora
