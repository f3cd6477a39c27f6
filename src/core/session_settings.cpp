// The session's settings workflows that both faces run: the settings saved before a change,
// Defaults after that save, a settings file written, and named settings changed.

#include <QDateTime>
#include <QDir>

#include "core/session.h"
#include "core/settings_changes.h"

namespace velmora {

SettingsBackupStep Session::backupSettingsFirst() {
    lastBackup_.clear();
    if (backupMode_ == SettingsBackupMode::None || !model_.settingsRead ||
        !IsSettingsCapable(model_.productTitle)) {
        return {};
    }
    const SettingsBackup saved =
        BackupSettings(backupFolder_, SettingsFromBlock(model_), QDateTime::currentDateTime());
    if (saved.outcome == SettingsBackup::Outcome::Failed) {
        const QString failed =
            lang_
                .text(QStringLiteral("backup_failed"),
                      QStringLiteral("The current settings could not be saved first (%1)."))
                .arg(saved.error);
        if (backupMode_ == SettingsBackupMode::StopWhenItFails) {
            const QString advice = words_->backupStopAdvice(lang_);
            return {false, {}, advice.isEmpty() ? failed : failed + QLatin1Char(' ') + advice};
        }
        // Asked before the first byte, while nothing runs on the link.
        const bool goOn = prompt_.ask(failed + QLatin1Char('\n') +
                                      lang_.text(QStringLiteral("backup_failed_ask"),
                                                 QStringLiteral("Go on without saving them?")));
        return {goOn, {}, failed};
    }
    lastBackup_ = saved.path;
    return {true, saved.path, words_->backupSaved(lang_, saved.path)};
}

DefaultsRun Session::restoreDefaultsWithBackup(
    const std::function<void(const SettingsBackupStep&)>& writing) {
    DefaultsRun run;
    run.backup = backupSettingsFirst();
    if (!run.backup.goAhead) return run;
    if (writing) writing(run.backup);
    // A face that holds the link for the whole command holds it already.
    const LinkHold held = link_.hold();
    run.restored = restoreDefaults();
    return run;
}

SettingsRecord Session::recordWith(const SettingChoices& choices) const {
    SettingsRecord wanted = RecordOf(model_.settingsBlock);
    for (auto [box, item] : choices) wanted[SlotOf(box).byte] = static_cast<uint8_t>(item);
    return wanted;
}

Result<void> Session::writeRecord(const SettingsRecord& wanted) {
    std::copy(wanted.begin(), wanted.end(), model_.settingsBlock.begin());
    return writeSettings(std::nullopt);
}

SettingsRecord Session::recordOfFile(const SettingsFile& file) const {
    return file.record ? *file.record
                       : RecordWithValues(RecordOf(model_.settingsBlock), file.values);
}

RecordScope Session::scopeOfFile(const SettingsFile& file) {
    return file.record ? RecordScope::Whole : RecordScope::Settings;
}

Result<void> Session::writeSettingsFile(const SettingsFile& file) {
    // A file's record goes as it stands (so a byte no item shows does not turn into 255).
    if (file.record) return writeRecord(*file.record);
    return writeSettings(file.values);
}

}  // namespace velmora
