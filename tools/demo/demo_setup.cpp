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

std::optional<QByteArray> DemoImageVersion(std::span<const uint8_t> image1) {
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
    if (auto version = DemoImageVersion(esc.image1())) esc.profile().versionAfterUpgrade = *version;
}

DemoAdaptor::DemoAdaptor(Clock& clock) : hooked_(clock), backend_(hooked_) {
    device_ = backend_.addDevice();
    backend_.attachEsc(device_, DemoEscProfile());
    hooked_.beforePost = [this] {
        if (SimulatedEsc* e = esc()) FollowFlashedVersion(*e);
    };
}

}  // namespace velmora::demo
