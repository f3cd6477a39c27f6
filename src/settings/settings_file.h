#pragma once
// Settings files: the seven settings as JSON, tagged with the product title and controller name of
// the ESC they came from, and the whole 16-byte settings record as the ESC held it. A file is
// checked whole before anything is sent.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "base/setting_boxes.h"

namespace velmora {

using SettingsRecord = std::array<uint8_t, 16>;

// One-word keys of the seven settings, in box order.
const std::array<QString, kSettingBoxCount>& SettingKeys();

struct SettingsFile {
    QString productTitle;
    QString controllerName;
    QString firmwareVersion;
    // Item indexes, in box order; -1 for a box with nothing selected.
    std::array<int, kSettingBoxCount> values{};
    // The record exactly as the ESC held it (with the boxes' choices in bytes 7 to 13). Files
    // written before it was kept have none; they are restored from the values alone.
    std::optional<SettingsRecord> record;
};

// The item index each box shows for this record: -1 where the byte is beyond the box's items.
std::array<int, kSettingBoxCount> ValuesOfRecord(const SettingsRecord& record);
// The file for a record: values and record always agree.
SettingsFile SettingsFileOfRecord(QString productTitle, QString controllerName,
                                  QString firmwareVersion, const SettingsRecord& record);

// "" on success, otherwise the reason. Writes atomically.
QString SaveSettingsFile(const QString& path, const SettingsFile& file);
// The file as SaveSettingsFile writes it.
QByteArray SettingsFileBytes(const SettingsFile& file);
// The file, or the reason it is refused: unreadable, not JSON, unknown or missing keys, values out
// of range, a record that is malformed or that disagrees with the named values (which of the two
// the user meant cannot be known, so neither is sent).
std::variant<SettingsFile, QString> LoadSettingsFile(const QString& path);
// "" when the file fits the ESC with this title and controller, otherwise why not.
QString CheckSettingsFileFits(const SettingsFile& file, const QString& productTitle,
                              const QString& controllerName);

}  // namespace velmora
