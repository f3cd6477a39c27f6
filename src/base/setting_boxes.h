#pragma once
// The seven setting boxes as designed: their items, initial selections and label captions. The
// window, HeadlessView and settings files all start from these.

#include <QStringList>
#include <array>

#include "base/view.h"

namespace velmora {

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
