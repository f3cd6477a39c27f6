#include "link/adaptor.h"

#include <algorithm>
#include <cstring>

#include "link/frames.h"

namespace velmora {

namespace {
constexpr int kReaderSleepMs = 20;
}

QString AdaptorHeldText(const QString& holder) {
    return QStringLiteral(
               "The USB Link Adaptor is in use by %1. Close that program or wait until it has "
               "finished; the adaptor is taken as soon as it is free.")
        .arg(holder);
}

QString AdaptorListText(const HidDeviceInfo& device) {
    if (!device.productName.isEmpty()) return device.productName;
    return QString::asprintf("Device VID=%04X PID=%04X", device.vendorId, device.productId);
}

AdaptorAccess::AdaptorAccess(AdaptorHub& hub, AdaptorChoice choice, Clock& clock)
    : hub_(hub), choice_(std::move(choice)), clock_(clock) {}

AdaptorAccess::AdaptorAccess(HidBackend& backend, Clock& clock)
    : ownHub_(std::make_unique<AdaptorHub>(backend)),
      hub_(*ownHub_),
      choice_(AdaptorChoice::LastListed()),
      clock_(clock) {}

AdaptorAccess::~AdaptorAccess() {
    subscription_.reset();  // waits for a change being passed on right now
    if (linkDevice_) linkDevice_->setOnData({});
}

void AdaptorAccess::start() {
    auto rebuild = [this, token = std::weak_ptr<int>(generation_)] {
        if (token.lock()) enumerateAdaptors();
    };
    // Called on the hub's thread: the rebuild runs on this session's.
    subscription_ = hub_.subscribe([this, rebuild] { clock_.post(0, rebuild); });
    // A hub started before has raised its first change already.
    if (!hub_.start()) clock_.post(0, rebuild);
}

void AdaptorAccess::reserveOneAdaptor() {
    if (entries_.empty()) return;
    // The last one listed is the one used.
    selected_ = static_cast<int>(entries_.size()) - 1;
    Entry& entry = entries_[selected_];
    entry.device = hub_.checkOut(entry.info);
    if (entry.device && !entry.device->heldBy().isEmpty()) {
        // Told from the event loop, not from inside the list being rebuilt, and not before the
        // link is free.
        if (!heldNoticeShown_ && heldNotice) postHeldNotice(entry.device->heldBy(), 0);
    } else if (entry.device && !entry.device->hasReadWriteAccess() && !noticeShown_ && notice) {
        // The owner shows it at its next free tick, so a rebuild during an exchange defers it
        // instead of losing it.
        noticeShown_ = true;
        notice(QStringLiteral(
            "USB Link Adaptor found, but it cannot be opened. Install the udev rule "
            "60-velmora-usb-link.rules (see README) and plug the adaptor in again."));
    }
}

bool AdaptorAccess::keepsDevice() const {
    return linkDevice_ && linkDevice_->hasReadWriteAccess() && linkDevice_->heldBy().isEmpty() &&
           !linkDevice_->failed();
}

void AdaptorAccess::enumerateAdaptors() {
    // Each path once (the hub sees to it): the same path twice would be reserved once and listed
    // again without a device, and that empty entry would end up selected.
    std::vector<HidDeviceInfo> listed = hub_.adaptors();
    std::erase_if(listed, [this](const HidDeviceInfo& d) { return !choice_.admits(d.path); });

    std::unique_ptr<HidDevice> kept;
    std::string keptPath;
    if (keepsDevice()) {
        keptPath = entries_[selected_].info.path;
        if (std::any_of(listed.begin(), listed.end(),
                        [&](const HidDeviceInfo& d) { return d.path == keptPath; })) {
            kept = std::move(entries_[selected_].device);
        }
    }
    if (!kept) {
        if (linkDevice_) linkDevice_->setOnData({});
        linkDevice_ = nullptr;
        ++*generation_;
    }
    entries_.clear();  // releases every device but the one kept
    selected_ = -1;
    // Listed only: the one adaptor in use is reserved once the list is complete, so that the
    // others stay free for another program.
    for (const auto& device : listed) {
        entries_.push_back(Entry{AdaptorListText(device), device, nullptr});
        if (kept && device.path == keptPath) {
            entries_.back().device = std::move(kept);
            selected_ = static_cast<int>(entries_.size()) - 1;
        }
    }
    if (selected_ >= 0) {
        // The device, its reader and its mailbox go on as they were.
        if (startSupervisor) startSupervisor();
        return;
    }
    reserveOneAdaptor();
    OpenLinkDevice();
    if (status() == AdaptorStatus::InUse) retryWhileHeld();
}

void AdaptorAccess::postHeldNotice(const QString& holder, uint32_t delay) {
    clock_.post(delay, [this, token = std::weak_ptr<int>(generation_), gen = *generation_, holder] {
        auto alive = token.lock();
        if (!alive || *alive != gen || heldNoticeShown_ || !heldNotice) return;
        // Waits of an exchange process events too: the notice must not open inside one.
        if (ownerBusy && ownerBusy()) {
            postHeldNotice(holder, kHeldRetryMs);
            return;
        }
        heldNoticeShown_ = true;
        heldNotice(AdaptorHeldText(holder));
    });
}

void AdaptorAccess::retryWhileHeld() {
    // No event comes when another program lets the adaptor go: look again now and then.
    clock_.post(kHeldRetryMs, [this, token = std::weak_ptr<int>(generation_), gen = *generation_] {
        auto alive = token.lock();
        if (!alive || *alive != gen || status() != AdaptorStatus::InUse) return;
        if (ownerBusy && ownerBusy()) {
            retryWhileHeld();
            return;
        }
        enumerateAdaptors();
    });
}

void AdaptorAccess::OpenLinkDevice() {
    if (linkDevice_) linkDevice_->setOnData({});
    linkDevice_ = nullptr;
    if (!adaptorPresent()) return;
    linkDevice_ = entries_[selected_].device.get();
    if (linkDevice_) {
        linkDevice_->setThreadSleepTime(kReaderSleepMs);
        receiveBuffer_.fill(0);
        receiveReady_ = false;
        if (linkDevice_->hasReadWriteAccess()) {
            std::weak_ptr<int> token = generation_;
            int generation = *generation_;
            // Called on the device's reader thread: the report is copied and handed to this
            // session's thread through its clock.
            linkDevice_->setOnData(
                [this, clock = &clock_, token, generation](uint8_t id, const uint8_t* d, size_t n) {
                    std::vector<uint8_t> report(d, d + n);
                    clock->post(0, [this, token, generation, id, report = std::move(report)] {
                        auto alive = token.lock();
                        if (alive && *alive == generation)
                            OnLinkData(id, report.data(), report.size());
                    });
                });
        }
    }
    if (startSupervisor) startSupervisor();
}

AdaptorStatus AdaptorAccess::status() const {
    if (!adaptorPresent()) return AdaptorStatus::NoAdaptor;
    if (!linkDevice_) return AdaptorStatus::CannotOpen;
    if (!linkDevice_->heldBy().isEmpty()) return AdaptorStatus::InUse;
    return linkDevice_->hasReadWriteAccess() ? AdaptorStatus::Open : AdaptorStatus::CannotOpen;
}

bool AdaptorAccess::stillPresent() const {
    if (!adaptorPresent()) return false;
    return hub_.present(entries_[selected_].info.path);
}

QString AdaptorAccess::heldBy() const { return linkDevice_ ? linkDevice_->heldBy() : QString(); }

QString AdaptorAccess::openProblem() const {
    return linkDevice_ ? linkDevice_->openProblem() : QString();
}

void AdaptorAccess::OnLinkData(uint8_t reportId, const uint8_t* data, size_t size) {
    (void)reportId;
    // A report longer than the mailbox is cut, never overflows it.
    size_t n = std::min(size, receiveBuffer_.size());
    receiveLength_ = static_cast<uint16_t>(n);
    receiveBuffer_.fill(0);
    if (n) std::memcpy(receiveBuffer_.data(), data, n);
    receiveReady_ = true;
}

bool AdaptorAccess::ReceiveFrame(uint8_t* dest, uint32_t timeout, uint8_t head) {
    if (!linkDevice_) return false;
    PumpDelay(clock_, 5);
    uint32_t t0 = clock_.ticks();
    while (!receiveReady_) {
        uint32_t passed = elapsedSince(clock_, t0);
        if (passed > timeout) break;
        clock_.waitForEvents(timeout - passed + 1);
    }
    if (receiveBuffer_[0] != head) {
        receiveReady_ = false;
        return false;
    }
    std::memcpy(dest, receiveBuffer_.data(), receiveLength_);
    receiveBuffer_.fill(0);
    receiveReady_ = false;
    return true;
}

bool AdaptorAccess::SendFrame(const uint8_t* frame, size_t length) {
    if (!linkDevice_) return false;
    std::array<uint8_t, kReportSize> report{};
    report[0] = ReportIdForLength(length);
    length = std::min(length, report.size() - 1);
    std::memcpy(report.data() + 1, frame, length);
    size_t count = std::min(linkDevice_->outputReportByteLength(), report.size());
    return linkDevice_->writeReport(report.data(), count);
}

QStringList AdaptorAccess::listTexts() const {
    QStringList texts;
    for (const auto& e : entries_) texts << e.text;
    return texts;
}

}  // namespace velmora
