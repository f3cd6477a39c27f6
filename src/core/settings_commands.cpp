// The controller's settings files (the File menu's Save and Load, and where their dialog starts),
// and the question before a command that would lose edits not applied.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "core/main_controller.h"
#include "core/settings_backup.h"
#include "settings/identity.h"

namespace velmora {

bool MainController::mayDropEdits(EditsLostBy by, const std::optional<SettingValues>& after) {
    const QString question = lostEditsQuestion(by, after);
    return question.isEmpty() || view_.askQuestion(question, model_.caption);
}

QString MainController::lostEditsQuestion(EditsLostBy by,
                                          const std::optional<SettingValues>& after) const {
    if (by == EditsLostBy::Nothing) return QString();
    SettingsChanges lost = unappliedSettings();
    // An edit the command writes anyway is not lost: the box shows it afterwards.
    if (after) {
        std::erase_if(lost.settings, [&after](const SettingChange& c) {
            return (*after)[static_cast<int>(c.box)] == c.to;
        });
    }
    if (lost.empty()) return QString();
    QString ask;
    switch (by) {
        case EditsLostBy::Nothing:
        case EditsLostBy::Quit:
            ask = lang_.text(QStringLiteral("quit_unapplied_ask"),
                             QStringLiteral("Quit without applying them?"));
            break;
        case EditsLostBy::LoadSettings:
            ask = lang_.text(QStringLiteral("load_unapplied_ask"),
                             QStringLiteral("Load the file's settings without applying them?"));
            break;
        case EditsLostBy::Defaults:
            ask = lang_.text(QStringLiteral("defaults_unapplied_ask"),
                             QStringLiteral("Restore the factory settings without applying "
                                            "them?"));
            break;
        case EditsLostBy::Upgrade:
            ask = lang_.text(QStringLiteral("upgrade_unapplied_ask"),
                             QStringLiteral("Upgrade without applying them?"));
            break;
    }
    return lang_.text(QStringLiteral("quit_unapplied"),
                      QStringLiteral("These settings were changed but not applied:")) +
           QLatin1Char('\n') +
           ChangeLines(lang_, lang_.captions().settingLabels, lost).join(QLatin1Char('\n')) +
           QLatin1Char('\n') + ask;
}

void MainController::noteSettingsFileUsed(const QString& path) {
    settingsFolder_ = QFileInfo(path).absolutePath();
    backupToOffer_.clear();
    refreshFacts(Facts::All);  // where the next dialog starts
}

QString MainController::settingsFileStart(SettingsFileAction action) const {
    // The guidance line after a backup says Load Settings restores it: Load starts there.
    if (action == SettingsFileAction::Load && !backupToOffer_.isEmpty() &&
        QFileInfo(backupToOffer_).isFile()) {
        return backupToOffer_;
    }
    if (!settingsFolder_.isEmpty() && QFileInfo(settingsFolder_).isDir()) return settingsFolder_;
    const QString& saved = settingsBackupFolder();
    return QFileInfo(saved).isDir() ? saved : QString();
}

void MainController::saveSettingsTo(const QString& path) {
    noteSettingsFileUsed(path);
    if (!session_.link().escConnected() || !session_.listed() ||
        !IsSettingsCapable(esc().productTitle)) {
        return tell(QStringLiteral("No ESC with settings is connected."));
    }
    // What the ESC holds goes into the file: edits in the boxes are not settings of the ESC yet.
    if (!session_.heldRecord()) {
        return tell(lang_.text(QStringLiteral("settings_save_unread"),
                               QStringLiteral("The ESC's settings could not be read; nothing was "
                                              "saved.")));
    }
    if (QString error = SaveSettingsFile(path, SettingsFromBlock(esc())); !error.isEmpty())
        return tell(error);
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
}

void MainController::loadSettingsFrom(const QString& path) {
    noteSettingsFileUsed(path);
    auto loaded = LoadSettingsFile(path);
    if (auto* error = std::get_if<QString>(&loaded)) return tell(*error);
    SettingsFile file = std::get<SettingsFile>(loaded);
    if (session_.link().held() || !session_.link().escConnected() || !session_.listed()) {
        return tell(QStringLiteral("No ESC is ready; nothing was sent."));
    }
    if (QString error = CheckSettingsFileFits(file, esc().productTitle, esc().controllerName);
        !error.isEmpty()) {
        return tell(error + QStringLiteral("; nothing was sent."));
    }
    // The file reaches the boxes and the record only when the Apply runs: a supervisor pass that
    // defers it may read the settings meanwhile, and a user who declines keeps what was shown.
    fileToLoad_ = std::move(file);
    applySettings();
}

}  // namespace velmora
