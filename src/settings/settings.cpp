#include "settings/settings.h"

#include <algorithm>

namespace velmora {

namespace {

const QString kFactoryMark = QStringLiteral("(*)");
constexpr uint32_t kConnectPause = 50;
constexpr uint32_t kSettingsSettle = 500;
constexpr size_t kRecordSize = 16;

bool Ready(const LinkContext& ctx) {
    return ctx.view.escLamp() == Lamp::On && !ctx.state.productTitle.isEmpty() &&
           !ctx.state.controllerName.isEmpty();
}

}  // namespace

const SettingSlot& SlotOf(SettingBox box) {
    return *std::find_if(kSettingSlots.begin(), kSettingSlots.end(),
                         [box](const SettingSlot& s) { return s.box == box; });
}

void LoadSettingCombo(MainView& view, SettingBox box, int factoryIndex, int value) {
    for (int i = 0; i < view.itemCount(box); ++i) {
        QString text = view.itemText(box, i);
        const qsizetype mark = text.indexOf(kFactoryMark);
        if (mark >= 0) text.truncate(mark);
        if (i == factoryIndex) text += kFactoryMark;
        view.setItemText(box, i, text);
    }
    view.setSettingEnabled(box, true);
    view.setSelectedIndex(box, value < view.itemCount(box) ? value : -1);
}

void EnableSettingControls(MainView& view, bool enable) {
    for (int i = 0; i < kSettingBoxCount; ++i) view.setSettingEnabled(static_cast<SettingBox>(i), enable);
}

QString ReadSettings(LinkContext& ctx) {
    if (!Ready(ctx)) return QStringLiteral("USB Error");
    ctx.view.setBusyCursor(true);
    QString outcome = QStringLiteral("Error.");
    for (int attempts = 0;;) {
        PumpDelay(ctx.clock, kConnectPause);
        if (attempts >= 10 || !ctx.state.linkSession) break;
        if (!ctx.link.SendCommand(LinkCode::CMD_CONNECT)) {
            outcome = QStringLiteral("Connect Fail.");
            break;
        }
        if (ctx.link.WaitAck(LinkCode::ACK_CONNECT) != kAckExpected) {
            outcome = QStringLiteral("Return Fail.");
            ++attempts;
            continue;
        }
        if (!ctx.link.ReadBlocks(LinkCode::CMD_READ_SETTINGS, ctx.state.settingsBlock.data())) {
            outcome = QStringLiteral("Get Settings Fail.");
            break;
        }
        if (IsSettingsCapable(ctx.state.productTitle)) {
            for (const auto& slot : kSettingSlots) {
                LoadSettingCombo(ctx.view, slot.box, slot.factoryIndex,
                                 ctx.state.settingsBlock[slot.byte]);
            }
        }
        outcome.clear();
        break;
    }
    ctx.view.setBusyCursor(false);
    return outcome;
}

QString WriteSettings(LinkContext& ctx, SettingBytes bytes) {
    if (!Ready(ctx)) return QStringLiteral("USB Error");
    QString outcome = QStringLiteral("Error.");
    for (int attempts = 0;;) {
        PumpDelay(ctx.clock, kConnectPause);
        if (attempts >= 10 || !ctx.state.escConnected || !ctx.state.linkSession) break;
        if (!ctx.link.SendCommand(LinkCode::CMD_CONNECT)) {
            outcome = QStringLiteral("Connect Fail");
            break;
        }
        if (ctx.link.WaitAck(LinkCode::ACK_CONNECT) != kAckExpected) {
            outcome = QStringLiteral("Return Fail");
            ++attempts;
            continue;
        }
        if (!IsSettingsCapable(ctx.state.productTitle)) break;
        for (const auto& slot : kSettingSlots) {
            if (bytes == SettingBytes::AsInRecord) break;
            // No selection is index -1, stored as 255.
            ctx.state.settingsBlock[slot.byte] =
                static_cast<uint8_t>(ctx.view.selectedIndex(slot.box));
        }
        outcome = ctx.link.WriteBlocks(LinkCode::DATA_SETTINGS, ctx.state.settingsBlock.data(),
                                       kRecordSize, kSettingsSettle)
                      ? QString()
                      : QStringLiteral("Update Settings Fail.");
        break;
    }
    return outcome;
}

QString RestoreDefaults(LinkContext& ctx) {
    QString outcome;
    // Giving up is always a failure, even before any attempt set a reason.
    auto giveUp = [&] {
        ctx.state.escConnected = false;
        return outcome.isEmpty() ? QStringLiteral("Error.") : outcome;
    };
    for (int attempts = 0;;) {
        if (attempts >= 10 || !ctx.state.escConnected) return giveUp();
        if (ctx.view.escLamp() != Lamp::On) return QStringLiteral("USB Error");
        if (!ctx.link.SendCommand(LinkCode::CMD_CONNECT)) return QStringLiteral("Connect Fail.");
        if (ctx.link.WaitAck(LinkCode::ACK_CONNECT) == kAckExpected) break;
        outcome = QStringLiteral("Return Fail.");
        ++attempts;
    }
    for (int attempts = 0;;) {
        if (attempts >= 10 || !ctx.state.escConnected) return giveUp();
        if (!ctx.link.SendCommand(LinkCode::CMD_RESTORE_DEFAULTS)) {
            return QStringLiteral("SendCommand Fail.");
        }
        if (ctx.link.WaitAck(LinkCode::ACK_GOOD) == kAckExpected) break;
        outcome = QStringLiteral("Return Fail.");
        ++attempts;
    }
    outcome = ReadSettings(ctx);
    if (!outcome.isEmpty()) EnableSettingControls(ctx.view, false);
    return outcome;
}

}  // namespace velmora
