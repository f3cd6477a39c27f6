// The controller's settings files: the save before a change, and the File menu's Save and Load.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/main_controller.h"
#include "core/settings_backup.h"
#include "core/settings_files.h"
#include "settings/identity.h"

namespace velmora {

QString MainController::SaveSettingsTo(const QString& path) {
    if (!state_.escConnected || !session_.listed() || !IsSettingsCapable(state_.productTitle)) {
        return QStringLiteral("No ESC with settings is connected.");
    }
    // What the ESC holds goes into the file: edits in the boxes are not settings of the ESC yet.
    if (!session_.heldRecord()) {
        return lang_.text(QStringLiteral("settings_save_unread"),
                          QStringLiteral("The ESC's settings could not be read; nothing was "
                                         "saved."));
    }
    if (QString error = SaveSettingsFile(path, SettingsFromBlock(state_)); !error.isEmpty())
        return error;
    QString where = lang_
                        .text(QStringLiteral("settings_saved"),
                              QStringLiteral("The ESC's settings were saved to %1."))
                        .arg(QDir::toNativeSeparators(path));
    if (!unappliedSettings().empty()) {
        where +=
            QLatin1Char(' ') + lang_.text(QStringLiteral("settings_saved_unapplied"),
                                          QStringLiteral("Changes not applied are not in it."));
    }
    // Said on the guidance line: the status line keeps its own texts, and a path is long.
    showNote(where);
    return QString();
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
    // The file reaches the boxes and the record only when the Apply runs: a supervisor pass that
    // defers it may read the settings meanwhile, and a user who declines keeps what was shown.
    fileToLoad_ = std::move(file);
    applySettings();
    return QString();
}

}  // namespace velmora
