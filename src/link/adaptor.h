#pragma once
// Access to the USB Link Adaptor: the adaptor list, the link device, one frame as one output
// report, and the one-slot mailbox of the last input report.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "link/adaptor_hub.h"
#include "link/clock.h"
#include "link/frames.h"
#include "link/hid_backend.h"

namespace velmora {

// What the adaptor list and the link device amount to, for the window's guidance and the
// command-line messages.
enum class AdaptorStatus { NoAdaptor, CannotOpen, InUse, Open };

// While the selected adaptor is held by another program, the list is rebuilt this often (ms).
inline constexpr uint32_t kHeldRetryMs = 1000;

// The notice for an adaptor that holder ("velmora-link, process 1234") keeps.
QString AdaptorHeldText(const QString& holder);

// One session's adaptor: the list its choice admits, the one device it uses, and that device's
// input reports. Everything but the device's reader runs on the thread of the session's clock:
// device changes and input reports are posted to it.
class AdaptorAccess {
public:
    AdaptorAccess(AdaptorHub& hub, AdaptorChoice choice, Clock& clock);
    // Alone on a backend: a hub of its own over it, the last adaptor listed.
    AdaptorAccess(HidBackend& backend, Clock& clock);
    ~AdaptorAccess();
    AdaptorAccess(const AdaptorAccess&) = delete;
    AdaptorAccess& operator=(const AdaptorAccess&) = delete;

    // Switches the supervisor's timer on.
    std::function<void()> startSupervisor;
    // Tells the user once that an adaptor is present but cannot be opened. May come in the middle
    // of an exchange: the owner keeps it for a moment when the link is free.
    std::function<void(const QString&)> notice;
    // Tells the user once that the adaptor is held by another program (AdaptorHeldText).
    std::function<void(const QString&)> heldNotice;
    // Whether the owner is in an exchange or a pass of its own: the held notice and the look
    // again while held wait for it. Unset: never.
    std::function<bool()> ownerBusy;

    // Subscribes to the hub's device changes and starts the hub (once for all its sessions).
    void start();

    // Rebuilds the list. The device in use is kept while its adaptor is still listed and it has
    // not failed: a device change (any plug on the bus) never closes, reopens or unlocks it.
    void enumerateAdaptors();
    void OpenLinkDevice();
    void OnLinkData(uint8_t reportId, const uint8_t* data, size_t size);
    // Waits up to timeout ms for an input report; true when one starting with the head byte was
    // taken into dest (room for 65 bytes).
    bool ReceiveFrame(uint8_t* dest, uint32_t timeout, uint8_t head = kFrameHead);
    bool SendFrame(const uint8_t* frame, size_t length);

    // The list has an entry and one is selected.
    bool adaptorPresent() const { return !entries_.empty() && selected_ >= 0; }
    // Whether the adaptor in use is on the bus now, asked of the hub rather than of the list,
    // which follows a device change only once it has been handled (and not at all before start).
    bool stillPresent() const;
    QStringList listTexts() const;
    int selectedIndex() const { return selected_; }
    bool hasLinkDevice() const { return linkDevice_ != nullptr; }
    AdaptorStatus status() const;
    // The holder named by the selected adaptor when status() is InUse.
    QString heldBy() const;
    // What keeps the selected adaptor from being opened, when known (HidDevice::openProblem).
    QString openProblem() const;

private:
    void retryWhileHeld();
    void postHeldNotice(const QString& holder, uint32_t delay);
    void reserveOneAdaptor();
    // The device to keep through a rebuild: in use (open, not held elsewhere) and not failed.
    bool keepsDevice() const;
    struct Entry {
        QString text;
        HidDeviceInfo info;
        std::unique_ptr<HidDevice> device;  // only the adaptor in use holds one
    };
    std::unique_ptr<AdaptorHub> ownHub_;  // only when alone on a backend
    AdaptorHub& hub_;
    AdaptorChoice choice_;
    Clock& clock_;
    // One-slot mailbox of the last input report (payload after the report ID).
    std::array<uint8_t, 65> receiveBuffer_{};
    uint16_t receiveLength_ = 0;
    bool receiveReady_ = false;
    std::vector<Entry> entries_;
    int selected_ = -1;
    HidDevice* linkDevice_ = nullptr;
    bool noticeShown_ = false;
    bool heldNoticeShown_ = false;
    // Reports delivered by a device object that was since released are dropped.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    AdaptorHub::Subscription subscription_;  // last: ends first
};

QString AdaptorListText(const HidDeviceInfo& device);

}  // namespace velmora
