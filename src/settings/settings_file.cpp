#include "settings/settings_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "base/file_io.h"
#include "base/setting_boxes.h"

namespace velmora {

namespace {
constexpr qint64 kMaxFileSize = 1 << 20;
}

const std::array<QString, kSettingBoxCount>& SettingKeys() {
    static const std::array<QString, kSettingBoxCount> keys{
        "battery", "brake", "timing", "cutoff", "protection", "start", "governor"};
    return keys;
}

QString SaveSettingsFile(const QString& path, const SettingsFile& file) {
    QJsonObject values;
    for (int i = 0; i < kSettingBoxCount; ++i) values[SettingKeys()[i]] = file.values[i];
    const QJsonObject doc{{"productTitle", file.productTitle},
                          {"controllerName", file.controllerName},
                          {"firmwareVersion", file.firmwareVersion},
                          {"settings", values}};
    return WriteFileAtomically(path, QJsonDocument(doc).toJson(QJsonDocument::Indented));
}

std::variant<SettingsFile, QString> LoadSettingsFile(const QString& path) {
    const FileRead read = ReadRegularFile(path, kMaxFileSize);
    if (!read.ok()) return read.error(path);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return QStringLiteral("%1 is not a settings file (%2)").arg(path, error.errorString());
    }
    if (!doc.isObject()) {
        return QStringLiteral("%1 is not a settings file (not a JSON object)").arg(path);
    }
    const QJsonObject o = doc.object();
    SettingsFile file{o.value("productTitle").toString(),
                      o.value("controllerName").toString(),
                      o.value("firmwareVersion").toString(),
                      {}};
    if (file.productTitle.isEmpty() || file.controllerName.isEmpty()) {
        return QStringLiteral("%1 names no product title and controller").arg(path);
    }
    const QJsonObject values = o.value("settings").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (std::find(SettingKeys().begin(), SettingKeys().end(), it.key()) ==
            SettingKeys().end()) {
            return QStringLiteral("unknown setting \"%1\"").arg(it.key());
        }
    }
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const QJsonValue v = values.value(SettingKeys()[i]);
        const int count = boxes[i].items.size();
        // -1 is a box with no item selected (the ESC held a value beyond its items). The range
        // is checked before the conversion: a huge number does not fit an int.
        const double d = v.toDouble();
        if (!v.isDouble() || d < -1 || d >= count || d != std::floor(d)) {
            return QStringLiteral("the value of %1 is missing or out of range (-1 to %2)")
                .arg(SettingKeys()[i])
                .arg(count - 1);
        }
        file.values[i] = static_cast<int>(d);
    }
    return file;
}

QString CheckSettingsFileFits(const SettingsFile& file, const QString& productTitle,
                              const QString& controllerName) {
    if (file.productTitle == productTitle && file.controllerName == controllerName)
        return QString();
    return QStringLiteral("the file is for %1 %2, but the attached ESC is %3 %4")
        .arg(file.productTitle, file.controllerName, productTitle, controllerName);
}

}  // namespace velmora
