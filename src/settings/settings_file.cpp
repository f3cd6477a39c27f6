/*
 * Converts settings between the 16-byte record, one item index per box, and a JSON file. Saving
 * goes through SettingsFileBytes; loading parses the text and then checks for repeated keys,
 * names, ranges and agreement with the record, so a SettingsFile comes back only when each check
 * passed. Box order ties it together: the index into the values, the keys and the boxes is the
 * same number. Whether a loaded file suits the attached ESC is a separate question, answered by
 * CheckSettingsFileFits.
 */
#include "settings/settings_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/setting_boxes.h"
#include "settings/settings.h"

namespace velmora {

namespace {
constexpr qint64 kMaxFileSize = 1 << 20;

// "01 02 ... FF": the way the frame trace writes bytes, easy to compare by eye.
QString RecordText(const SettingsRecord& record) {
    QStringList bytes;
    // Padded to two digits, as ParseRecord refuses shorter ones: 7 becomes "07" and 255 becomes
    // "FF".
    for (const uint8_t b : record) bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return bytes.join(QLatin1Char(' ')).toUpper();
}

// Accepts what RecordText writes, in either letter case. Two spaces in a row make an empty piece,
// which brings the count to 17 and refuses the text.
std::optional<SettingsRecord> ParseRecord(const QString& text) {
    const QStringList bytes = text.split(QLatin1Char(' '));
    if (bytes.size() != static_cast<qsizetype>(std::tuple_size_v<SettingsRecord>))
        return std::nullopt;
    SettingsRecord record{};
    for (size_t i = 0; i < record.size(); ++i) {
        const QString& byte = bytes[static_cast<qsizetype>(i)];
        bool ok = false;
        const uint value = byte.toUInt(&ok, 16);
        // toUInt takes a leading plus sign, so "+7" would otherwise pass as a two-character byte.
        if (byte.size() != 2 || !ok || byte.startsWith(QLatin1Char('+'))) return std::nullopt;
        record[i] = static_cast<uint8_t>(value);
    }
    return record;
}

// A JSON string's text, from its opening quote; pos ends past the closing one. The document was
// accepted by QJsonDocument already, so it is well formed.
QString ReadJsonString(const QByteArray& json, qsizetype& pos) {
    QString text;
    QByteArray plain;  // UTF-8 bytes since the last escape
    // The first step skips the opening quote. Bytes gather in plain until an escape or the end, so
    // a character of several UTF-8 bytes is decoded whole.
    for (++pos; pos < json.size() && json[pos] != '"'; ++pos) {
        if (json[pos] != '\\') {
            plain += json[pos];
            continue;
        }
        text += QString::fromUtf8(std::exchange(plain, {}));
        if (++pos >= json.size()) break;
        if (json[pos] == 'u') {
            bool ok = false;
            const uint unit = json.mid(pos + 1, 4).toUInt(&ok, 16);
            if (ok) text += QChar(static_cast<char16_t>(unit));
            // Moves from the 'u' to the last hex digit; the loop's own step goes past it. A
            // surrogate pair arrives as two escapes and joins up in text.
            pos += 4;
            continue;
        }
        // \b \f \n \r \t stand for controls; \" \\ and \/ for themselves.
        const qsizetype control = QByteArrayView("bfnrt").indexOf(json[pos]);
        // The two strings run in parallel: 'n' is at 2 in "bfnrt", and at 2 in the other stands
        // the line feed.
        text += control >= 0 ? QChar(u"\b\f\n\r\t"[control]) : QChar(QLatin1Char(json[pos]));
    }
    ++pos;
    return text + QString::fromUtf8(plain);
}

struct RepeatedKey {
    QString key;
    QString parent;  // the key whose value holds the object; empty for the top level
};

// QJsonDocument keeps the last of two equal keys without a word; a file that gives one twice is
// ambiguous, so every object of it is checked. One pass over the text, without recursion.
std::optional<RepeatedKey> FirstRepeatedKey(const QByteArray& json) {
    // One open object or array. keyNext tells a key from a string value: it is set by '{' and by a
    // comma in the object, and cleared once the key is read.
    struct Level {
        bool object;
        QString name;
        QSet<QString> keys;
        bool keyNext;
    };
    std::vector<Level> levels;
    QString lastKey;
    for (qsizetype pos = 0; pos < json.size();) {
        const char c = json[pos];
        if (c == '"') {
            const QString text = ReadJsonString(json, pos);
            if (!levels.empty() && levels.back().object && levels.back().keyNext) {
                Level& level = levels.back();
                if (level.keys.contains(text)) return RepeatedKey{text, level.name};
                level.keys.insert(text);
                level.keyNext = false;
                lastKey = text;
            }
            // ReadJsonString has already moved pos past the string, so braces and commas inside
            // strings are never seen below.
            continue;
        }
        if (c == '{' || c == '[') {
            // Named by the key before it, or, inside an array, by the array's name.
            const QString name = levels.empty()         ? QString()
                                 : levels.back().object ? lastKey
                                                        : levels.back().name;
            // Arrays get a level too; without it, a comma between array items would set keyNext on
            // the object around them. In {"settings":{"brake":0,"brake":1}} the inner level is
            // named "settings", and the result is "brake" with that parent.
            levels.push_back({c == '{', name, {}, c == '{'});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().keyNext = true;
        }
        ++pos;
    }
    return std::nullopt;
}

}  // namespace

// Unlike SettingsFromBlock, which gives up, this turns a byte beyond the box's items into -1. A
// 255 in a box of four items becomes -1, while 3 stays 3.
std::array<int, kSettingBoxCount> ValuesOfRecord(const SettingsRecord& record) {
    const auto boxes = InitialSettingBoxes();
    std::array<int, kSettingBoxCount> values{};
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const int byte = record[SlotOf(static_cast<SettingBox>(i)).byte];
        values[i] = byte < boxes[i].items.size() ? byte : -1;
    }
    return values;
}

SettingsFile SettingsFileOfRecord(QString productTitle, QString controllerName,
                                  QString firmwareVersion, const SettingsRecord& record) {
    return {std::move(productTitle), std::move(controllerName), std::move(firmwareVersion),
            ValuesOfRecord(record), record};
}

// The order must follow the values of SettingBox, since the index is cast to one elsewhere.
// Renaming a key makes files saved earlier unloadable: the old name is unknown and the new one
// missing.
const std::array<QString, kSettingBoxCount>& SettingKeys() {
    static const std::array<QString, kSettingBoxCount> keys{
        "battery", "brake", "timing", "cutoff", "protection", "start", "governor"};
    return keys;
}

QByteArray SettingsFileBytes(const SettingsFile& file) {
    QJsonObject values;
    for (int i = 0; i < kSettingBoxCount; ++i) values[SettingKeys()[i]] = file.values[i];
    QJsonObject doc{{"productTitle", file.productTitle},
                    {"controllerName", file.controllerName},
                    {"firmwareVersion", file.firmwareVersion},
                    {"settings", values}};
    if (file.record) doc["record"] = RecordText(*file.record);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QString SaveSettingsFile(const QString& path, const SettingsFile& file) {
    return WriteFileAtomically(path, SettingsFileBytes(file));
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
    // Runs only on text that QJsonDocument accepted, because ReadJsonString relies on well-formed
    // input.
    if (const auto repeated = FirstRepeatedKey(read.bytes)) {
        const QString key =
            repeated->parent.isEmpty()
                ? QStringLiteral("\"%1\"").arg(repeated->key)
                : QStringLiteral("\"%1\" of \"%2\"").arg(repeated->key, repeated->parent);
        return QStringLiteral("%1 is not a settings file (the key %2 is given twice)")
            .arg(path, key);
    }
    const QJsonObject o = doc.object();
    SettingsFile file{o.value("productTitle").toString(),
                      o.value("controllerName").toString(),
                      o.value("firmwareVersion").toString(),
                      {},
                      {}};
    // toString() gives an empty text for a missing key and for a value that is no string, so this
    // covers both. The firmware version may be empty.
    if (file.productTitle.isEmpty() || file.controllerName.isEmpty()) {
        return QStringLiteral("%1 names no product title and controller").arg(path);
    }
    // A missing "settings" gives an empty object, which passes the loop below and then fails at
    // the first key as missing.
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
        // For a box of four items -1 to 3 pass, while 4, 1.5 and a number written as a string are
        // refused.
        if (!v.isDouble() || d < -1 || d >= count || d != std::floor(d)) {
            return QStringLiteral("the value of %1 is missing or out of range (-1 to %2)")
                .arg(SettingKeys()[i])
                .arg(count - 1);
        }
        file.values[i] = static_cast<int>(d);
    }
    // A file without a record is accepted. One whose record is null or a number is refused, as its
    // text is empty and ParseRecord finds too few bytes.
    if (const QJsonValue record = o.value("record"); !record.isUndefined()) {
        file.record = ParseRecord(record.toString());
        if (!file.record) {
            return QStringLiteral("%1 has a malformed settings record (16 bytes in hex expected)")
                .arg(path);
        }
        // The boxes show the values while a restore uses the record, so the two must agree. A
        // record byte beyond its box's items needs -1 as the value.
        const auto shown = ValuesOfRecord(*file.record);
        for (int i = 0; i < kSettingBoxCount; ++i) {
            if (shown[i] != file.values[i]) {
                return QStringLiteral("the settings record of %1 does not match the value of %2")
                    .arg(path, SettingKeys()[i]);
            }
        }
    }
    return file;
}

// The firmware version is left out of the comparison, so settings saved before an upgrade still
// fit the same ESC after it. An empty return means the file fits.
QString CheckSettingsFileFits(const SettingsFile& file, const QString& productTitle,
                              const QString& controllerName) {
    if (file.productTitle == productTitle && file.controllerName == controllerName)
        return QString();
    return QStringLiteral("the file is for %1 %2, but the attached ESC is %3 %4")
        .arg(file.productTitle, file.controllerName, productTitle, controllerName);
}

}  // namespace velmora
