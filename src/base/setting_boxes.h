#pragma once
// The seven settings, in the window's order, with their designed items, initial selections and
// label captions. The window, the core and settings files all start from these.

#include <QStringList>
#include <array>

namespace velmora {

// In the window's order, top to bottom.
enum class SettingBox { Battery, Brake, Timing, CutOffType, CutOffVoltage, Start, Governor };
inline constexpr int kSettingBoxCount = 7;

struct ComboData {
    QStringList items;
    int selected = -1;
    bool enabled = false;
};

// The seven setting boxes with their designed items and initial selections.
std::array<ComboData, kSettingBoxCount> InitialSettingBoxes();
// Label captions of the seven boxes, in box order.
const std::array<QString, kSettingBoxCount>& SettingLabels();

}  // namespace velmora
