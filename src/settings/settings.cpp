#include "settings/settings.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr uint32_t kConnectPause = 50;
constexpr uint32_t kSettingsSettle = 500;
constexpr size_t kRecordSize = 16;

Error Failure(const char* text) { return Error{ErrorCode::LinkFailed, QString::fromLatin1(text)}; }
Error NotReady() { return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")}; }

bool Ready(const SettingsPeer& peer) { return !peer.ready || peer.ready(); }

}  // namespace

const SettingSlot& SlotOf(SettingBox box) {
    return *std::find_if(kSettingSlots.begin(), kSettingSlots.end(),
                         [box](const SettingSlot& s) { return s.box == box; });
}

Result<void> ReadSettings(const SettingsPeer& peer, SettingsArea& area) {
    if (!Ready(peer)) return NotReady();
    const HandshakeResult shake =
        peer.link.Handshake({kConnectPause, HandshakeRules::Needs::Session, {}});
    switch (shake.end) {
        case HandshakeEnd::Connected:
            break;
        case HandshakeEnd::NotSent:
            return Failure("Connect Fail.");
        default:
            return Failure(shake.refused > 0 ? "Return Fail." : "Error.");
    }
    // Only these products answer the request; for the others it is not sent at all.
    if (!IsSettingsCapable(peer.productTitle) ||
        !peer.link.ReadBlocks(LinkCode::CMD_READ_SETTINGS, area.data())) {
        return Failure("Get Settings Fail.");
    }
    return {};
}

Result<void> WriteSettings(const SettingsPeer& peer, SettingsArea& area,
                           const std::optional<SettingValues>& values) {
    if (!Ready(peer)) return NotReady();
    const HandshakeResult shake =
        peer.link.Handshake({kConnectPause, HandshakeRules::Needs::SessionAndConnection, {}});
    switch (shake.end) {
        case HandshakeEnd::Connected:
            break;
        case HandshakeEnd::NotSent:
            return Failure("Connect Fail");
        default:
            return Failure(shake.refused > 0 ? "Return Fail" : "Error.");
    }
    if (!IsSettingsCapable(peer.productTitle)) return Failure("Error.");
    if (values) {
        // No selection is index -1, stored as 255.
        for (const auto& slot : kSettingSlots)
            area[slot.byte] = static_cast<uint8_t>((*values)[static_cast<int>(slot.box)]);
    }
    if (!peer.link.WriteBlocks(LinkCode::DATA_SETTINGS, area.data(), kRecordSize,
                               kSettingsSettle)) {
        return Error{ErrorCode::MaybeApplied, QStringLiteral("Update Settings Fail.")};
    }
    return {};
}

Result<void> RestoreDefaults(const SettingsPeer& peer, SettingsArea& area) {
    LinkProtocol& link = peer.link;
    // Giving up is always a failure, even before any attempt set a reason.
    auto giveUp = [&](int refused) {
        link.noteEscLost();
        return Failure(refused > 0 ? "Return Fail." : "Error.");
    };
    const HandshakeResult shake = peer.link.Handshake(
        {0, HandshakeRules::Needs::Connection, [&peer] { return Ready(peer); }});
    switch (shake.end) {
        case HandshakeEnd::Connected:
            break;
        case HandshakeEnd::NotReady:
            return NotReady();
        case HandshakeEnd::NotSent:
            return Failure("Connect Fail.");
        case HandshakeEnd::GaveUp:
            return giveUp(shake.refused);
    }
    // Once a restore command went out, the ESC may have acted on it though no answer came.
    bool sent = false;
    auto afterSending = [&sent](Error error) {
        if (sent) error.code = ErrorCode::MaybeApplied;
        return error;
    };
    for (int refused = 0;;) {
        // A reason from the handshake's refusals stands.
        if (refused >= kAttempts || !link.escConnected())
            return afterSending(giveUp(refused + shake.refused));
        if (!IsSettingsCapable(peer.productTitle) ||
            !peer.link.SendCommand(LinkCode::CMD_RESTORE_DEFAULTS)) {
            return afterSending(Failure("SendCommand Fail."));
        }
        sent = true;
        if (peer.link.WaitAck(LinkCode::ACK_GOOD) == kAckExpected) break;
        ++refused;
    }
    // The ESC has restored its settings by now: a read that fails is no failed restore.
    Result<void> read = ReadSettings(peer, area);
    if (!read) return Error{ErrorCode::NotReadBack, read.error().text};
    return read;
}

}  // namespace velmora
