// The controller's settings files: the save before a change, and the File menu's Save and Load.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/main_controller.h"
#include "core/settings_files.h"
#include "settings/identity.h"

namespace velmora {

QString MainController::SaveSettingsTo(const QString& path) {
    if (!state_.escConnected || !session_.listed() || !IsSettingsCapable(state_.productTitle)) {
        return QStringLiteral("No ESC with settings is connected.");
    }
    return SaveSettingsFile(
        path, SettingsFileFromBoxes(state_, view_,
                                    session_.settingsRead() ? RecordRead::Yes : RecordRead::No));
}

QString MainController::LoadSettingsFrom(const QString& path) {
    auto loaded = LoadSettingsFile(path);
    if (auto* error = std::get_if<QString>(&loaded)) return *error;
    SettingsFile file = std::get<SettingsFile>(loaded);
    if (state_.linkSession || !state_.escConnected || !session_.listed()) {
        return QStringLiteral("No ESC is ready; nothing was sent.");
    }
    if (QString error = CheckSettingsFileFits(file, state_.productTitle, state_.controllerName);
        !error.isEmpty()) {
        return error + QStringLiteral("; nothing was sent.");
    }
    // The record goes into the settings record only when the Apply runs: a supervisor pass that
    // defers it may read the settings meanwhile.
    recordToRestore_ = std::exchange(file.record, std::nullopt);
    PutSettingsFile(state_, view_, file);
    applySettings();
    return QString();
}

}  // namespace velmora
