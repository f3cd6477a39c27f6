/*
 * Copies a file's record over the start of the session's settings block; without a record the
 * block stays untouched.
 */
#include "core/settings_files.h"

#include <algorithm>

#include "base/setting_boxes.h"

namespace velmora {

SettingBytes PutSettingsFile(AppState& state, const SettingsFile& file) {
    if (!file.record) return SettingBytes::FromBoxes;
    std::copy(file.record->begin(), file.record->end(), state.settingsBlock.begin());
    return SettingBytes::AsInRecord;
}

}  // namespace velmora
