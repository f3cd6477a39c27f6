// libFuzzer target for reading settings files: the input is the file, loaded through the same
// function the window and the command-line tool use. A file that loads must hold only values the
// setting boxes have, and must come back the same after saving, its settings record included.

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "base/setting_boxes.h"
#include "scratch_file.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const QString path = fuzz::WriteScratch(QStringLiteral("input.json"), data, size);
    auto loaded = LoadSettingsFile(path);
    const auto* file = std::get_if<SettingsFile>(&loaded);
    if (!file) return 0;
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        // -1 stands for a box with nothing selected.
        if (file->values[i] < -1 || file->values[i] >= boxes[i].items.size()) std::abort();
    }
    (void)CheckSettingsFileFits(*file, QStringLiteral("AIRPLANE"), QStringLiteral("C60"));

    const QString copy = fuzz::ScratchDir() + QStringLiteral("copy.json");
    if (!SaveSettingsFile(copy, *file).isEmpty()) std::abort();
    auto again = LoadSettingsFile(copy);
    const auto* reloaded = std::get_if<SettingsFile>(&again);
    if (!reloaded || reloaded->values != file->values ||
        reloaded->productTitle != file->productTitle ||
        reloaded->controllerName != file->controllerName ||
        reloaded->firmwareVersion != file->firmwareVersion || reloaded->record != file->record) {
        std::abort();
    }
    return 0;
}
