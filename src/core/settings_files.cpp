#include "core/settings_files.h"

#include <algorithm>

#include "base/setting_boxes.h"

namespace velmora {

SettingBytes PutSettingsFile(AppState& state, MainView& view, const SettingsFile& file) {
    for (int i = 0; i < kSettingBoxCount; ++i)
        view.setSelectedIndex(static_cast<SettingBox>(i), file.values[i]);
    if (!file.record) return SettingBytes::FromBoxes;
    std::copy(file.record->begin(), file.record->end(), state.settingsBlock.begin());
    return SettingBytes::AsInRecord;
}

}  // namespace velmora
