#pragma once
// The seven settings: bytes 7 to 13 of the 16-byte settings record, one combo box each.

#include <array>

#include "link/context.h"

namespace velmora {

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

void LoadSettingCombo(MainView& view, SettingBox box, int factoryIndex, int value);
void EnableSettingControls(MainView& view, bool enable);

// "" on success, else the reason ("USB Error", "Connect Fail.", "Return Fail.",
// "Get Settings Fail.", "Error.").
QString ReadSettings(LinkContext& ctx);
// Where the seven setting bytes of a write come from: the boxes, as Apply sends them, or the
// record as it stands (a restored settings file, so an empty box does not turn into 255).
enum class SettingBytes { FromBoxes, AsInRecord };
// "" on success, else "USB Error", "Connect Fail", "Return Fail", "Update Settings Fail.",
// "Error.".
QString WriteSettings(LinkContext& ctx, SettingBytes bytes);
inline QString WriteSettings(LinkContext& ctx) {
    return WriteSettings(ctx, SettingBytes::FromBoxes);
}

// The Defaults exchange: connect, restore, read back. "" on success.
QString RestoreDefaults(LinkContext& ctx);

}  // namespace velmora
