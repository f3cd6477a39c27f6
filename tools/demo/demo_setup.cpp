/*
 * Builds the profiles of the simulated ESCs and ties the version they report to the image flashed
 * into them. DemoAdaptor attaches one ESC per adaptor and hooks the clock its backend posts
 * through. The hook runs inside post(), on the calling thread and without a lock, and hands each
 * attached ESC to FollowFlashedVersion.
 */
#include "demo_setup.h"

#include <algorithm>

#include "settings/settings.h"

namespace velmora::demo {

namespace {
constexpr char kImageTag[] = "DEMOFW:";
constexpr size_t kMaxVersionName = 16;  // an identity text holds at most 16 bytes
}  // namespace

EscProfile DemoEscProfile() {
    EscProfile p;
    p.productTitle = kDemoTitle;
    p.controllerName = kDemoController;
    p.firmwareVersion = kDemoFirmware;
    p.factorySettings.fill(0);
    for (const SettingSlot& slot : kSettingSlots) {
        p.factorySettings[static_cast<size_t>(slot.byte)] = static_cast<uint8_t>(slot.factoryIndex);
    }
    // Copied before the changes below, so factorySettings keeps the factory values.
    p.settings = p.factorySettings;
    const auto set = [&p](SettingBox box, uint8_t item) {
        p.settings[static_cast<size_t>(SlotOf(box).byte)] = item;
    };
    set(SettingBox::Brake, 1);          // On
    set(SettingBox::Timing, 2);         // High
    set(SettingBox::CutOffVoltage, 1);  // Middle
    set(SettingBox::Start, 1);          // Soft
    p.replyDelayMs = 2;                 // about what the adaptor and the ESC take together
    return p;
}

EscProfile DemoEscProfile(int n) {
    EscProfile p = DemoEscProfile();
    // Without this return the first ESC would get Timing 0 instead of 2.
    if (n == 0) return p;
    // The demo database offers V1.0, V1.1, V2.0 and V2.1: the later ESCs run those in turn.
    static const char* const kVersions[] = {"V1.0", "V1.1", "V2.0", "V2.1"};
    // Wraps after four: n = 5 runs V1.1 again.
    p.firmwareVersion = kVersions[n % 4];
    const auto set = [&p](SettingBox box, uint8_t item) {
        p.settings[static_cast<size_t>(SlotOf(box).byte)] = item;
    };
    set(SettingBox::Brake, static_cast<uint8_t>((n + 1) % 2));
    set(SettingBox::Timing, static_cast<uint8_t>(n % 3));
    return p;
}

std::optional<QByteArray> DemoImageVersion(std::span<const uint8_t> image1) {
    // At most 24 bytes: 7 of tag, 16 of name and the newline, for which sizeof's terminating zero
    // makes room. A 17-byte name therefore shows no newline and is refused.
    const QByteArray head = QByteArray(
        reinterpret_cast<const char*>(image1.data()),
        static_cast<qsizetype>(std::min(image1.size(), sizeof kImageTag + kMaxVersionName)));
    if (!head.startsWith(kImageTag)) return std::nullopt;
    const qsizetype end = head.indexOf('\n');
    if (end < 0) return std::nullopt;
    const qsizetype start = sizeof kImageTag - 1;
    if (end == start) return std::nullopt;
    return head.mid(start, end - start);
}

void FollowFlashedVersion(SimulatedEsc& esc) {
    if (!esc.image1Complete()) return;
    // An image without a readable name leaves the profile as it was.
    if (auto version = DemoImageVersion(esc.image1())) esc.profile().versionAfterUpgrade = *version;
}

// backend_ is built on hooked_, so hooked_ must stay declared first.
DemoAdaptor::DemoAdaptor(Clock& clock, int escs)
    : hooked_(clock), backend_(hooked_), escs_(std::clamp(escs, 1, kMaxDemoEscs)) {
    for (int n = 0; n < escs_; ++n) {
        SimDeviceConfig config;
        // One adaptor stays as it always was; several are told apart by their ports.
        if (escs_ > 1) config.portName = "1-1." + std::to_string(n + 1);
        const int device = backend_.addDevice(config);
        backend_.attachEsc(device, DemoEscProfile(n));
    }
    hooked_.beforePost = [this] {
        // Looked up anew at each post, as an ESC may be detached meanwhile.
        for (int n = 0; n < escs_; ++n) {
            if (SimulatedEsc* e = esc(n)) FollowFlashedVersion(*e);
        }
    };
}

}  // namespace velmora::demo
