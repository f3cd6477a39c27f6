#pragma once
// The seven settings: bytes 7 to 13 of the 16-byte settings record, and the exchanges that read,
// write and restore them. Each exchange opens with the connect handshake and returns a result; what
// the faces show of it is up to them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/error.h"
#include "base/setting_boxes.h"
#include "link/protocol.h"

namespace velmora {

// Where a read of the settings lands: the record at the start, the rest as the ESC sent it.
using SettingsArea = std::array<uint8_t, 512>;
// Item index of each setting, in box order; -1 for none (stored as 255).
using SettingValues = std::array<int, kSettingBoxCount>;

struct SettingSlot {
    SettingBox box;
    int byte;          // position in the settings record
    int factoryIndex;  // the item marked "(*)"
};

// In the order the boxes are loaded and stored.
inline constexpr std::array<SettingSlot, kSettingBoxCount> kSettingSlots{{
    {SettingBox::Battery, 8, 0},
    {SettingBox::Brake, 7, 0},
    {SettingBox::Timing, 12, 1},
    {SettingBox::CutOffType, 9, 0},
    {SettingBox::CutOffVoltage, 10, 0},
    {SettingBox::Start, 11, 0},
    {SettingBox::Governor, 13, 0},
}};

const SettingSlot& SlotOf(SettingBox box);

// Whether the ESC is identified and ready now, as its owner knows it. Asked before an exchange
// (and by the factory reset before each handshake attempt); no means "USB Error".
using ReadyCheck = std::function<bool()>;

// The ESC being talked to.
struct SettingsPeer {
    LinkProtocol& link;
    QString productTitle;
    ReadyCheck ready;
};

// Fills area from the ESC. Failure texts: "USB Error", "Connect Fail.", "Return Fail.",
// "Get Settings Fail.", "Error.".
Result<void> ReadSettings(const SettingsPeer& peer, SettingsArea& area);
// Writes the record at the start of area. values, when given, go into bytes 7 to 13 once the
// handshake succeeded (area is not touched before); without them the record goes as it stands (a
// restored settings file, so an empty box does not turn into 255). Failure texts: "USB Error",
// "Connect Fail", "Return Fail", "Update Settings Fail." (coded MaybeApplied: the record may have
// reached the ESC), "Error.".
Result<void> WriteSettings(const SettingsPeer& peer, SettingsArea& area,
                           const std::optional<SettingValues>& values);
// The factory reset: connect, restore, read back into area. Failure texts: "USB Error",
// "Connect Fail.", "Return Fail.", "SendCommand Fail.", "Error.", and those of ReadSettings (the
// read back after the restore, coded NotReadBack). A failure after a restore command went out is
// coded MaybeApplied. A reset given up after refusals leaves the link marked as not connected.
Result<void> RestoreDefaults(const SettingsPeer& peer, SettingsArea& area);

}  // namespace velmora
