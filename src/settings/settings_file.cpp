#include "settings/settings_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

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
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(doc).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        return QStringLiteral("cannot write %1").arg(path);
    }
    return QString();
}

std::variant<SettingsFile, QString> LoadSettingsFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1").arg(path);
    if (in.size() > kMaxFileSize) return QStringLiteral("%1 is too large for a settings file").arg(path);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (!doc.isObject()) {
        return QStringLiteral("%1 is not a settings file (%2)").arg(path, error.errorString());
    }
    const QJsonObject o = doc.object();
    SettingsFile file{o.value("productTitle").toString(), o.value("controllerName").toString(),
                      o.value("firmwareVersion").toString(), {}};
    if (file.productTitle.isEmpty() || file.controllerName.isEmpty()) {
        return QStringLiteral("%1 names no product title and controller").arg(path);
    }
    const QJsonObject values = o.value("settings").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (std::find(SettingKeys().begin(), SettingKeys().end(), it.key()) == SettingKeys().end()) {
            return QStringLiteral("unknown setting \"%1\"").arg(it.key());
        }
    }
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const QJsonValue v = values.value(SettingKeys()[i]);
        const int count = boxes[i].items.size();
        const double d = v.toDouble(-1);
        // Range first: converting a number like 1e300 to int is undefined.
        if (!v.isDouble() || !(d >= 0 && d < count) || d != std::floor(d)) {
            return QStringLiteral("the value of %1 is missing or out of range (0 to %2)")
                .arg(SettingKeys()[i])
                .arg(count - 1);
        }
        file.values[i] = static_cast<int>(d);
    }
    return file;
}

QString CheckSettingsFileFits(const SettingsFile& file, const QString& productTitle,
                              const QString& controllerName) {
    if (file.productTitle == productTitle && file.controllerName == controllerName) return QString();
    return QStringLiteral("the file is for %1 %2, but the attached ESC is %3 %4")
        .arg(file.productTitle, file.controllerName, productTitle, controllerName);
}

}  // namespace velmora
