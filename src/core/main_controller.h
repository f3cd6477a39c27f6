#pragma once
// The window's presenter: it owns the session of the ESC behind the window's adaptor, renders what
// the session announces into the MainView, and runs the window's commands (creation, the
// supervisor's timer, Apply, Defaults, Upgrade, the File menu's settings files, the language).
// The Qt window and the tests' HeadlessView both implement MainView.

#include <memory>
#include <optional>
#include <variant>

#include "base/lang_table.h"
#include "core/database_choice.h"
#include "core/guidance.h"
#include "core/session.h"
#include "core/settings_backup.h"
#include "core/settings_changes.h"
#include "core/settings_files.h"
#include "core/state.h"
#include "core/view.h"

namespace velmora {

// How the last Upgrade click ended, for the tests.
struct UpgradeReport {
    enum class Outcome { NotStarted, Refused, InterimDeclined, NotConfirmed, Failed, Written };
    Outcome outcome = Outcome::NotStarted;
    QString chosen;         // the version picked in the list
    QString interim;        // the interim version the rules asked for; empty when none
    QString written;        // the version flashed
    QString versionBefore;  // the ESC's version before
    QString versionAfter;   // what it reported right after; empty when it did not answer
    AfterWrite after = AfterWrite::NoAnswer;  // when Written
    QString failure;                          // the status text of a failed flash
    QString backup;  // the settings saved before the first write; empty when none
};

// The whole way of plan from the version the ESC runs, for the question before it is written:
// "1.0 → 1.1 (interim) → 2.0: 2 writes. Do not unplug or power off."
QString WayText(const LangTable& lang, const QString& from, const UpgradePlan& plan);

// Whether Apply, Load Settings and Defaults first show what they change and ask (the window), or
// write at once (tests of the exchanges themselves).
enum class SettingsPreview { Ask, Off };

// Whether the user is asked before firmware is written (the demo and the tests may give the
// answer beforehand).
enum class FlashConfirmation { Ask, Given };

// What takes the boxes' unapplied edits with it: each asks first, as the close question does.
// Apply writes them and loses nothing.
enum class EditsLostBy { Nothing, Quit, LoadSettings, Defaults, Upgrade };

// The File menu's settings files.
enum class SettingsFileAction { Save, Load };

class MainController final : private SessionObserver, private Prompt {
public:
    // exeDir: the executable's folder with its trailing separator.
    MainController(AppState& state, MainView& view, Clock& clock, AdaptorHub& hub,
                   AdaptorChoice choice, QString exeDir);
    // Alone on a backend (Session's private hub, the last adaptor listed).
    MainController(AppState& state, MainView& view, Clock& clock, HidBackend& backend,
                   QString exeDir);

    Session& session() { return session_; }
    AppState& state() { return session_.state(); }
    MainView& view() { return view_; }
    Clock& clock() { return session_.clock(); }
    LangTable& lang() { return session_.lang(); }
    AdaptorAccess& adaptor() { return session_.adaptor(); }
    LinkProtocol& link() { return session_.link(); }
    const QString& exeDir() const { return session_.exeDir(); }

    // Creation: language, frame bytes, flags, identity, database search. Sends nothing.
    void create();
    // First activation: reset, open the adaptor (and start watching for plug events).
    void activate();
    void onTick();
    void runSupervisorPass();
    bool probeEsc() { return session_.probeEsc(); }
    void ResetLinkState();
    void EnableSettingControls(bool enable);

    // The exchanges, as the session runs them (for the tests and benchmarks).
    SettingsPeer settingsPeer() { return session_.settingsPeer(); }
    Result<PreparedFirmware> prepareFirmware(const QString& versionName) {
        return session_.prepareFirmware(versionName);
    }
    Result<void> writeFirmware(const PreparedFirmware& firmware) {
        return session_.writeFirmware(firmware);
    }

    void applySettings();
    void restoreDefaults();
    void upgradeFirmware();

    // The user chose another item in a box: the settings that differ from the ESC's are marked.
    void settingsEdited() { markUnapplied(); }
    // What Apply would change: the boxes against the settings the ESC holds; nothing while there
    // is no ESC whose settings were read.
    SettingsChanges unappliedSettings() const;
    // Asked before the window closes: true when it may. Unapplied settings ask first, unless an
    // exchange runs (no question may wait inside one).
    bool confirmQuit();
    // Before a command that would take unapplied edits with it: true when there are none that
    // it loses, or the user lets them go. after: what the boxes show once it has written; none:
    // what the ESC holds now (read again after an upgrade).
    bool mayDropEdits(EditsLostBy by, const std::optional<SettingValues>& after = std::nullopt);
    void setSettingsPreview(SettingsPreview preview) { preview_ = preview; }

    // Settings files (File menu). Both return "" on success, otherwise the reason. Saving writes
    // the settings the ESC holds (not edits in the boxes) and says where. Loading checks the whole
    // file and the ESC it was made for, then runs like Apply with the file's values.
    QString SaveSettingsTo(const QString& path);
    QString LoadSettingsFrom(const QString& path);
    // Where the file dialog of Save or Load Settings starts. Load after this run's Upgrade or
    // Defaults saved the settings (and no Save or Load since): that file, which the guidance line
    // has named. Otherwise the folder last used, at first the backups' folder; empty when
    // neither exists.
    QString settingsFileStart(SettingsFileAction action) const;

    // Help > Language: stores the choice in the user's language file, then shows every caption in
    // the new language. "" on success, otherwise the reason (nothing changed).
    QString ChooseLanguage(Language language);

    // File > Open Firmware Database: checks the file, uses it at once instead of the search and
    // remembers it for the next start (database_choice.cpp). "" on success, otherwise the reason
    // (a file that fails the check changes nothing).
    QString OpenFirmwareDatabase(const QString& path);
    // Where the choice is remembered (RememberedDatabaseFile); empty: not remembered at all (the
    // demo keeps away from the user's choice). Set it before the creation step.
    void setDatabaseMemory(const QString& file) { databaseMemory_ = file; }

    // True while a firmware upgrade runs; the window refuses to close then.
    bool flashing() const { return session_.flashing(); }

    void LoadFirmwareDatabase() { session_.loadFirmwareDatabase(); }
    void LoadSoftwareList() { session_.loadSoftwareList(); }

    // The guidance line from the adaptor's status and the flags; the window shows it.
    GuidanceFacts guidanceFacts() const { return session_.guidanceFacts(); }
    void updateGuidance();
    // The sentences added to the last status text, shown on the guidance line instead of the
    // state's own words until they are stale: what the window shows changes (the ESC or the
    // adaptor goes, another ESC comes, the ESC answers again) or the next command starts.
    const QString& statusNote() const { return note_; }

    void setFlashConfirmation(FlashConfirmation confirmation) { confirmation_ = confirmation; }
    const UpgradeReport& lastUpgrade() const { return lastUpgrade_; }
    // Always this database instead of the search beside the program.
    void useDatabase(const QString& path) { session_.useDatabase(path); }

    // Where settings are saved before an upgrade or a factory reset.
    const QString& settingsBackupFolder() const { return session_.settingsBackupFolder(); }
    void setSettingsBackupFolder(const QString& folder) {
        session_.setSettingsBackupFolder(folder);
    }
    // The file holding the settings from before the last command's change; empty when none.
    const QString& lastSettingsBackup() const { return session_.lastSettingsBackup(); }

private:
    // The adaptor's callbacks into this presenter.
    void wireAdaptor();
    // What the session announces, shown on the view.
    void busyToggled() override;
    void busyEnded() override;
    void exchangeRunning(bool running) override { view_.setBusyCursor(running); }
    void settingsRead() override;
    void settingsLost() override { EnableSettingControls(false); }
    void statusText(const QString& text) override { ShowStatus(view_, text, StatusMode::Line); }
    void databaseVersion(const QString& version) override;
    void versionsOffered(const QStringList& versions, int installed) override;
    void escListed() override;
    void escLost() override;
    void writeStarted(uint64_t bytes) override;
    void writeProgress(const WriteStage& stage) override;
    void writeEnded() override { view_.setProgressVisible(false); }
    // The guidance line while something is written to the ESC.
    void showWorking(const QString& text);
    // A status text: its line (by mode) and, before a dialog opens, its added sentences on the
    // guidance line.
    void showStatus(const StatusText& text, StatusMode mode);
    void showNote(const QString& note);
    // A command starts: what was added to an earlier status text no longer holds.
    void dropNote();
    QString settingsWorkingText() const;
    // Questions of the session, in a box captioned like the window.
    bool ask(const QString& question) override {
        return view_.askQuestion(question, view_.caption());
    }

    // The database chosen at an earlier start, when there is one.
    void restoreChosenDatabase();
    enum class Command { None, Apply, Defaults, Upgrade };
    // A command clicked during a supervisor pass is kept and runs when the pass ends.
    bool deferWhilePolling(Command command);
    void runPendingCommand();
    void finishCommand();
    bool confirmFlash(const QString& version);
    // The boxes' items, in box order.
    SettingValues boxValues() const;
    // Shows what a write of wanted changes and asks; says so and answers false when it changes
    // nothing. Call it with the link held and the window enabled.
    // Edits the write would lose are asked about before that question (edits).
    bool previewSettingsWrite(SettingsWrite write, const SettingsRecord& wanted, RecordScope scope,
                              EditsLostBy edits, const std::optional<SettingValues>& after);
    // A Save or Load Settings with this file: its folder is where the next dialog starts.
    void noteSettingsFileUsed(const QString& path);
    void markUnapplied();
    // The Upgrade click up to the first write: the rules' way and the one question. None: nothing
    // to write (lastUpgrade_ says why).
    std::optional<UpgradePlan> chooseUpgradeWay();
    Command pending_ = Command::None;
    MainView& view_;
    Session session_;
    AppState& state_;
    LangTable& lang_;
    bool noticePending_ = false;
    std::pair<int, int> shownStage_{0, 0};  // the release and image last shown
    std::optional<GuidanceFacts> shownGuidance_;
    // A loaded settings file, sent by the Apply it starts: its record as it stands, or its values.
    std::optional<SettingsFile> fileToLoad_;
    SettingsPreview preview_ = SettingsPreview::Ask;
    QString note_;
    FlashConfirmation confirmation_ = FlashConfirmation::Ask;
    UpgradeReport lastUpgrade_;
    QString databaseMemory_ = RememberedDatabaseFile();
    QString settingsFolder_;  // the folder of the last Save or Load Settings
    // The backup of the last Upgrade or Defaults, until a Save or Load has used a file since.
    QString backupToOffer_;
};

}  // namespace velmora
