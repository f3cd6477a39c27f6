#pragma once
// The main window's logic without widgets: creation, the connection supervisor and the three
// commands. The Qt window and the command-line tool both drive it through MainView.

#include <memory>
#include <optional>
#include <variant>

#include "base/lang_table.h"
#include "firmware/flashing.h"
#include "firmware/upgrade_plan.h"
#include "link/adaptor.h"
#include "link/clock.h"
#include "link/protocol.h"
#include "logic/guidance.h"
#include "logic/settings_backup.h"
#include "logic/settings_files.h"
#include "logic/state.h"
#include "logic/view.h"
#include "settings/settings.h"

namespace velmora {

// What the ESC said when it was identified again after a write.
enum class AfterWrite { ReportsIt, ReportsOther, NoAnswer };

// What the user is told after version was written and the ESC identified again (reported: what it
// says it runs): the upgrade succeeded and what it runs now, or that the write is not confirmed.
// Both the window and the command line say it in these words.
QString AfterWriteText(const LangTable& lang, AfterWrite after, const QString& version,
                       const QString& reported);

// How the last Upgrade click ended, for the command-line tool and the tests.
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

// One release written: "" or the reason it was not (fully) written, and what the ESC said after.
struct ReleaseWrite {
    QString failure;
    // The settings could not be saved and the user chose to stop: nothing reached the ESC.
    bool stoppedBeforeWriting = false;
    AfterWrite after = AfterWrite::NoAnswer;
};
// Whether a write saves the ESC's settings first: the first write of an upgrade does; a later step
// of the same upgrade keeps the backup from before the first one, which holds the user's settings.
enum class BackupFirst { Yes, AlreadyMade };

// Whether the user is asked before firmware is written. The command-line tool's upgrade command
// is itself the answer.
enum class FlashConfirmation { Ask, Given };
// How a saved settings file is put back: the window's menu or the command-line tool.
enum class RestoreHint { Menu, CommandLine };

// The Busy lamp of a view, flashed by the link while blocks go out.
class ViewBusyLamp final : public BusyObserver {
public:
    explicit ViewBusyLamp(MainView& view) : view_(view) {}
    void busyToggled() override;
    void busyEnded() override;

private:
    MainView& view_;
};

class MainController {
public:
    // exeDir: the executable's folder with its trailing separator.
    MainController(AppState& state, MainView& view, Clock& clock, HidBackend& backend,
                   QString exeDir);

    AppState& state() { return state_; }
    MainView& view() { return view_; }
    Clock& clock() { return clock_; }
    LangTable& lang() { return lang_; }
    AdaptorAccess& adaptor() { return adaptor_; }
    LinkProtocol& link() { return link_; }
    const QString& exeDir() const { return exeDir_; }

    // Creation: language, frame bytes, flags, identity, database search. Sends nothing.
    void create();
    // First activation: reset, open the adaptor (and start watching for plug events).
    void activate();
    void onTick();
    void runSupervisorPass();
    // The probe of a pass: up to ten CMD_CONNECT / ACK_CONNECT attempts, 150 ms apart.
    bool probeEsc();
    void ResetLinkState();
    void EnableSettingControls(bool enable);
    // The ESC's values in the boxes (products with settings only).
    void LoadSettingBoxes();

    // The exchanges with the ESC, with what the window shows while they run. Failures carry the
    // link layer's texts.
    bool escReady() const;  // identified, listed and lit
    SettingsPeer settingsPeer();
    Result<void> readIdentity();
    Result<void> readSettings();
    Result<void> writeSettings(SettingBytes bytes);
    Result<void> restoreEscDefaults();
    // The ready check, the package and its decoding, with the status line naming the version.
    Result<PreparedFirmware> prepareFirmware(const QString& versionName);
    // Both images, with the progress bar counting the acknowledged bytes.
    Result<void> writeFirmware(const PreparedFirmware& firmware);

    void applySettings();
    void restoreDefaults();
    void upgradeFirmware();

    // Settings files (File menu). Both return "" on success, otherwise the reason. Loading checks
    // the whole file and the ESC it was made for, sets the boxes and applies them like Apply.
    QString SaveSettingsTo(const QString& path);
    QString LoadSettingsFrom(const QString& path);

    // Help > Language: stores the choice in the user's language file, then shows every caption in
    // the new language. "" on success, otherwise the reason (nothing changed).
    QString ChooseLanguage(Language language);

    // True while a firmware upgrade runs; the window refuses to close then.
    bool flashing() const { return flashing_; }

    void LoadFirmwareDatabase();
    void LoadSoftwareList();

    // The guidance line from the adaptor's status and the flags; the window shows it.
    GuidanceFacts guidanceFacts() const;
    void updateGuidance();

    // The whole way from the ESC's version to target by the rule file, read now; or why the rule
    // file cannot be used.
    std::variant<UpgradePlan, QString> planUpgrade(const QString& target) const;
    // Writes one release of an upgrade while linkSession is set: the package is checked, then (when
    // asked) the settings are saved, then both images go out, then the ESC is identified again.
    ReleaseWrite writeRelease(const QString& versionName, BackupFirst backup);
    // True when the ESC reports this release: its version name or the version text stored with it.
    bool escReports(const QString& versionName) const;

    void setFlashConfirmation(FlashConfirmation confirmation) { confirmation_ = confirmation; }
    const UpgradeReport& lastUpgrade() const { return lastUpgrade_; }
    // Always this database instead of the search beside the program (the tool's --db).
    void useDatabase(const QString& path);

    // Where settings are saved before an upgrade or a factory reset, and how to say so.
    const QString& settingsBackupFolder() const { return backupFolder_; }
    void setSettingsBackupFolder(const QString& folder) { backupFolder_ = folder; }
    void setRestoreHint(RestoreHint hint) { restoreHint_ = hint; }
    // The settings record holds what the ESC sent (set by whoever read them).
    void noteSettingsRead(bool read) { settingsRead_ = read; }
    // What happens when the settings cannot be saved: the window asks, the command line stops
    // (or, told so, saves nothing).
    void setSettingsBackupMode(SettingsBackupMode mode) { backupMode_ = mode; }
    // The sentence naming the settings saved before the last upgrade's first write; "" when none.
    const QString& upgradeBackupNote() const { return backupNote_; }
    // The file holding the settings from before the last command's change; empty when none.
    const QString& lastSettingsBackup() const { return lastBackup_; }
    // Saves the ESC's settings before they may change. Call it once per command, after every
    // question and just before the first byte that changes the ESC, with linkSession set and no
    // transfer running (it may ask a question). When goAhead is false nothing may be written.
    SettingsBackupStep backupSettingsFirst();

private:
    enum class Command { None, Apply, Defaults, Upgrade };
    // A command clicked during a supervisor pass is kept and runs when the pass ends.
    bool deferWhilePolling(Command command);
    void runPendingCommand();
    void finishCommand();
    // Steps of a pass after the probe answered: identity, list, lamp, settings. True when done.
    bool readFreshEsc();
    void disconnectStep();
    bool confirmFlash(const QString& version);
    // The rule file beside the database, with its own size limit for every read.
    IniFile ruleFile() const;
    QString upgradeResultText() const;
    // The Upgrade click up to the version to write: the rules, the questions. Empty: nothing to
    // write (lastUpgrade_ says why).
    QString chooseUpgradeTarget();
    // The interim step written by the last click, for the click that goes on from there.
    struct InterimStep {
        QString productTitle, controllerName, interim, chosen, backup, backupNote;
    };
    std::optional<InterimStep> afterInterim_;
    QString backupNote_;  // the sentence naming the settings saved before the upgrade's first write
    Command pending_ = Command::None;
    AppState& state_;
    MainView& view_;
    Clock& clock_;
    QString exeDir_;
    LangTable lang_;
    AdaptorAccess adaptor_;
    ViewBusyLamp busyLamp_{view_};
    LinkProtocol link_;
    bool flashing_ = false;
    bool noticePending_ = false;
    std::optional<GuidanceFacts> shownGuidance_;
    bool settingsRead_ = false;
    QStringList softwareItems_;
    QString fixedDatabase_;
    QString backupFolder_;
    QString lastBackup_;
    SettingsBackupMode backupMode_ = SettingsBackupMode::AskWhenItFails;
    // A loaded settings file's record, sent as it stands by the Apply it starts.
    std::optional<SettingsRecord> recordToRestore_;
    FlashConfirmation confirmation_ = FlashConfirmation::Ask;
    RestoreHint restoreHint_ = RestoreHint::Menu;
    UpgradeReport lastUpgrade_;
};

}  // namespace velmora
