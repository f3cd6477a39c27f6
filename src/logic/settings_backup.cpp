/*
 * Turns the settings bytes held in the app state into a SettingsFile and writes that as a
 * time-stamped JSON file, then trims the same ESC's older files. SettingsFromBlock supplies the
 * content; BackupSettings picks a free name, saves, and removes old files only after the save
 * succeeded. Nothing is remembered between calls: the folder is listed again each time to find the
 * next counter and the files to trim.
 */
#include "logic/settings_backup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "base/setting_boxes.h"
#include "settings/settings.h"

namespace velmora {

namespace {

// Identity texts come from the ESC: anything but plain letters, digits, '.' and '-' becomes '_',
// so a name can neither leave the folder nor hide another ESC's files.
QString SafeNamePart(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        out += plain ? c : QChar(u'_');
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

}  // namespace

QString DefaultSettingsBackupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora-usb-link/settings");
}

std::optional<SettingsFile> SettingsFromBlock(const AppState& state) {
    SettingsFile file{state.productTitle, state.controllerName, state.firmwareVersion, {}};
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const int value = state.settingsBlock[SlotOf(static_cast<SettingBox>(i)).byte];
        // One byte past its box's items gives up the whole copy: a 255 in a box of four items, for
        // example, yields nullopt, not a file with six values.
        if (value >= boxes[i].items.size()) return std::nullopt;
        file.values[i] = value;
    }
    return file;
}

SettingsBackup BackupSettings(const QString& folder, const SettingsFile& file,
                              const QDateTime& now) {
    if (!QDir().mkpath(folder)) return {{}, QStringLiteral("cannot create %1").arg(folder)};
    const QString prefix =
        SafeNamePart(file.productTitle) + u'_' + SafeNamePart(file.controllerName) + u'_';
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Saves within one second get a counter above any used in it, so the newest always sorts
    // last and is never the one trimmed away, and no file is replaced.
    int counter = 0;
    const QRegularExpression sameSecond(
        QStringLiteral("^%1%2(?:-(\\d+))?\\.json$").arg(QRegularExpression::escape(prefix), stamp));
    // The prefix holds no wildcard, since SafeNamePart replaces '*', '?' and '['. The System
    // filter also lists links whose target is gone, as they occupy a name too.
    for (const QString& entry : QDir(folder).entryList({prefix + stamp + u'*'},
                                                       QDir::Files | QDir::System | QDir::Hidden)) {
        const auto m = sameSecond.match(entry);
        // A file without a counter counts as 1: the first save in a second has no suffix, the next
        // gets -2 and, with -2 present, the third gets -3.
        if (m.hasMatch())
            counter = std::max(counter, m.captured(1).isEmpty() ? 1 : m.captured(1).toInt());
    }
    if (counter > 999) return {{}, QStringLiteral("too many settings files for this second")};
    const QString name = prefix + stamp +
                         (counter > 0 ? u'-' + QString::number(counter + 1) : QString()) +
                         QStringLiteral(".json");
    // exists() follows a link and says no when its target is missing, so links are asked for
    // separately.
    if (QFileInfo(QDir(folder).filePath(name)).exists() ||
        QFileInfo(QDir(folder).filePath(name)).isSymLink()) {
        return {{}, QStringLiteral("%1 exists already").arg(name)};
    }
    const QString path = QDir(folder).filePath(name);
    if (QString error = SaveSettingsFile(path, file); !error.isEmpty()) return {{}, error};

    const QRegularExpression backupName(QStringLiteral("^%1(\\d{8}-\\d{6})(?:-(\\d+))?\\.json$")
                                            .arg(QRegularExpression::escape(prefix)));
    struct Entry {
        QString stamp;
        int counter;
        QString name;
    };
    std::vector<Entry> ours;
    for (const QString& entry :
         QDir(folder).entryList({prefix + u'*'}, QDir::Files | QDir::NoSymLinks)) {
        const auto m = backupName.match(entry);
        // A name without a counter gives 0 here and so ranks as the oldest of its second. Compared
        // as numbers, -10 ranks above -9, which text order would reverse.
        if (m.hasMatch()) ours.push_back({m.captured(1), m.captured(2).toInt(), entry});
    }
    // Newest first: by time stamp, then by the counter within one second.
    std::sort(ours.begin(), ours.end(), [](const Entry& a, const Entry& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.counter > b.counter;
    });
    // Starts behind the newest five: of seven files, the entries at 5 and 6 are removed.
    for (size_t i = kBackupsKeptPerEsc; i < ours.size(); ++i) {
        QFile::remove(QDir(folder).filePath(ours[i].name));
    }
    return {path, {}};
}

}  // namespace velmora
