// The controller's settings files: the save before a change, and the File menu's Save and Load.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "logic/main_controller.h"
#include "logic/settings_files.h"
#include "settings/identity.h"

namespace velmora {

// Makes the copy of the settings before anything is written to the ESC. writeRelease reads goAhead
// to decide whether to write, and keeps the note for the result text. lastBackup_ is cleared
// first, so after a skipped or failed copy it does not name an older file.
SettingsBackupStep MainController::backupSettingsFirst() {
    lastBackup_.clear();
    if (backupMode_ == SettingsBackupMode::None || !settingsRead_ ||
        !IsSettingsCapable(state_.productTitle)) {
        return {};
    }
    const SettingsBackup saved =
        BackupSettings(backupFolder_, SettingsFromBlock(state_), QDateTime::currentDateTime());
    if (saved.outcome == SettingsBackup::Outcome::Failed) {
        const QString failed =
            lang_
                .text(QStringLiteral("backup_failed"),
                      QStringLiteral("The current settings could not be saved first (%1)."))
                .arg(saved.error);
        // This mode puts no question: goAhead is false, and writeRelease stops before its first
        // byte.
        if (backupMode_ == SettingsBackupMode::StopWhenItFails) {
            return {false,
                    {},
                    failed + QLatin1Char(' ') +
                        lang_.text(QStringLiteral("backup_failed_stop"),
                                   QStringLiteral("Nothing was written to the ESC; to go on "
                                                  "without saving them, add --no-backup."))};
        }
        // Asked before the first byte, while nothing runs on the link.
        const bool goOn =
            view_.askQuestion(failed + QLatin1Char('\n') +
                                  lang_.text(QStringLiteral("backup_failed_ask"),
                                             QStringLiteral("Go on without saving them?")),
                              view_.caption());
        // The failure text goes along even when the user goes on, so the final message still says
        // that the settings were not saved.
        return {goOn, {}, failed};
    }
    lastBackup_ = saved.path;
    if (restoreHint_ == RestoreHint::CommandLine) {
        // One arg() fills both places of %1, so the file named and the path in the command are the
        // same.
        return {true, saved.path,
                lang_
                    .text(QStringLiteral("backup_saved_cli"),
                          QStringLiteral("The settings from before were saved as %1; restore "
                                         "them with: velmora-link settings load %1"))
                    .arg(QDir::toNativeSeparators(saved.path))};
    }
    return {true, saved.path,
            lang_
                .text(QStringLiteral("backup_saved"),
                      QStringLiteral("The settings from before were saved as %1; File \u25B8 "
                                     "Load Settings restores them."))
                .arg(QFileInfo(saved.path).fileName())};
}

// Returns an empty string on success, otherwise the text that says why nothing was saved.
QString MainController::SaveSettingsTo(const QString& path) {
    if (!state_.escConnected || view_.escLamp() != Lamp::On ||
        !IsSettingsCapable(state_.productTitle)) {
        return QStringLiteral("No ESC with settings is connected.");
    }
    return SaveSettingsFile(
        path,
        SettingsFileFromBoxes(state_, view_, settingsRead_ ? RecordRead::Yes : RecordRead::No));
}

// The file is read and checked in full before the state or the boxes change, so each refusal
// leaves them as they were. An empty return says that the Apply was called, not that the ESC has
// taken the values, because the Apply may be deferred.
QString MainController::LoadSettingsFrom(const QString& path) {
    auto loaded = LoadSettingsFile(path);
    if (auto* error = std::get_if<QString>(&loaded)) return *error;
    SettingsFile file = std::get<SettingsFile>(loaded);
    if (state_.linkSession || !state_.escConnected || view_.escLamp() != Lamp::On) {
        return QStringLiteral("No ESC is ready; nothing was sent.");
    }
    if (QString error = CheckSettingsFileFits(file, state_.productTitle, state_.controllerName);
        !error.isEmpty()) {
        return error + QStringLiteral("; nothing was sent.");
    }
    // The record goes into the settings record only when the Apply runs: a supervisor pass that
    // defers it may read the settings meanwhile.
    recordToRestore_ = std::exchange(file.record, std::nullopt);
    // file no longer holds its record here, as the exchange above took it out. A file without one
    // sets recordToRestore_ to nothing, which also drops a record left by an earlier load.
    PutSettingsFile(state_, view_, file);
    applySettings();
    return QString();
}

}  // namespace velmora
