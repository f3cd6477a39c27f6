#pragma once
// Settings files: the seven settings as JSON, tagged with the product title and controller name of
// the ESC they came from. A file is checked whole before anything is sent.

#include <QString>
#include <array>
#include <variant>

#include "base/view.h"

namespace velmora {

// One-word keys of the seven settings, in box order.
const std::array<QString, kSettingBoxCount>& SettingKeys();

struct SettingsFile {
    QString productTitle;
    QString controllerName;
    QString firmwareVersion;
    // Item indexes, in box order; -1 for a box with nothing selected.
    std::array<int, kSettingBoxCount> values{};
};

// "" on success, otherwise the reason. Writes atomically.
QString SaveSettingsFile(const QString& path, const SettingsFile& file);
// The file, or the reason it is refused: unreadable, not JSON, unknown or missing keys, values out
// of range.
std::variant<SettingsFile, QString> LoadSettingsFile(const QString& path);
// "" when the file fits the ESC with this title and controller, otherwise why not.
QString CheckSettingsFileFits(const SettingsFile& file, const QString& productTitle,
                              const QString& controllerName);

}  // namespace velmora
