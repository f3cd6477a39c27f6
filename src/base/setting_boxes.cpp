/*
 * Holds the built-in contents of the seven setting boxes; both functions list them in SettingBox
 * order, so entry i of one belongs to entry i of the other.
 */
#include "base/setting_boxes.h"

namespace velmora {

std::array<ComboData, kSettingBoxCount> InitialSettingBoxes() {
    // The number is the index of the item selected at first: the 1 of Timing picks "Middle(*)".
    // Every box starts disabled.
    return {{
        {{"Li-XX(*)", "NiXX"}, 0, false},
        {{"Off(*)", "On"}, 0, false},
        {{"Low", "Middle(*)", "High"}, 1, false},
        {{"Slow down(*)", "Cut off"}, 0, false},
        {{"Low(*)", "Middle", "High"}, 0, false},
        {{"Normal(*)", "Soft"}, 0, false},
        {{"Off(*)", "On"}, 0, false},
    }};
}

const std::array<QString, kSettingBoxCount>& SettingLabels() {
    static const std::array<QString, kSettingBoxCount> labels{
        "Battery Type",         "Brake",      "Timing Mode",  "Cut Off Type",
        "Low Batt. Protection", "Start Mode", "Governor Mode"};
    return labels;
}

}  // namespace velmora
