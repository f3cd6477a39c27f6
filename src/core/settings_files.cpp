#include "core/settings_files.h"

#include <algorithm>

#include "base/setting_boxes.h"

namespace velmora {

SettingsFile SettingsFileFromBoxes(const AppState& state, const MainView& view, RecordRead read) {
    SettingsFile file{state.productTitle, state.controllerName, state.firmwareVersion, {}, {}};
    for (int i = 0; i < kSettingBoxCount; ++i)
        file.values[i] = view.selectedIndex(static_cast<SettingBox>(i));
    if (read == RecordRead::No) return file;
    SettingsRecord record{};
    std::copy_n(state.settingsBlock.begin(), record.size(), record.begin());
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        uint8_t& byte = record[SlotOf(static_cast<SettingBox>(i)).byte];
        if (file.values[i] >= 0) {
            byte = static_cast<uint8_t>(file.values[i]);
        } else if (byte < boxes[i].items.size()) {
            byte = 0xFF;  // what Apply would send for an empty box
        }
    }
    return SettingsFileOfRecord(file.productTitle, file.controllerName, file.firmwareVersion,
                                record);
}

SettingBytes PutSettingsFile(AppState& state, MainView& view, const SettingsFile& file) {
    for (int i = 0; i < kSettingBoxCount; ++i)
        view.setSelectedIndex(static_cast<SettingBox>(i), file.values[i]);
    if (!file.record) return SettingBytes::FromBoxes;
    std::copy(file.record->begin(), file.record->end(), state.settingsBlock.begin());
    return SettingBytes::AsInRecord;
}

}  // namespace velmora
