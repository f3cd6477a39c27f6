#pragma once
// The window's presenter: it owns the session of the ESC behind the window's adaptor and the
// window's model (the values edited, the version chosen, the status line, the lamps, the progress,
// the enabled states), draws both into the MainView, and runs the window's commands (creation,
// the supervisor's timer, Apply, Defaults, Upgrade, the File menu, the language, the support
// report). The window reads nothing back: it forwards what the user does to the methods below,
// which return nothing; results come back as view calls. The Qt window and the tests'
// HeadlessView both implement MainView.

#include <array>
#include <memory>
#include <optional>
#include <variant>

#include "base/lang_table.h"
#include "core/batch.h"
#include "core/database_choice.h"
#include "core/guidance.h"
#include "core/session.h"
#include "core/settings_backup.h"
#include "core/settings_changes.h"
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

// The name Save Settings offers for the ESC's settings: "AIRPLANE-C60.json".
QString SuggestedSettingsFileName(const EscModel& esc);

// Help > Save Support Report waits this long at most for the link to be free, looking again at
// this interval.
inline constexpr uint32_t kSupportReportWaitMs = 10000;
inline constexpr uint32_t kSupportReportRetryMs = 50;

class MainController final : private SessionObserver, private Prompt {
public:
    // exeDir: the executable's folder with its trailing separator.
    MainController(MainView& view, Clock& clock, AdaptorHub& hub, AdaptorChoice choice,
                   QString exeDir);
    // Alone on a backend (Session's private hub, the last adaptor listed).
    MainController(MainView& view, Clock& clock, HidBackend& backend, QString exeDir);

    // For the tests and benchmarks; the window uses none of these.
    Session& session() { return session_; }
    const EscModel& esc() const { return session_.model(); }
    // A supervisor's pass runs (a command clicked meanwhile waits for its end).
    bool passRunning() const { return pollBusy_; }
    // The first activation is still to come.
    bool firstActivationPending() const { return firstActivation_; }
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

    // The user chose another item in a box (-1: none): the settings that differ from the ESC's
    // are marked. Only the user's own choices come here, never what the presenter drew.
    void settingChosen(SettingBox box, int index);
    // The user chose another version in the list (-1: none).
    void versionChosen(int index);
    // What Apply would change: the boxes against the settings the ESC holds; nothing while there
    // is no ESC whose settings were read.
    SettingsChanges unappliedSettings() const;
    // Before a command that would take unapplied edits with it: true when there are none that
    // it loses, or the user lets them go. after: what the boxes show once it has written; none:
    // what the ESC holds now (read again after an upgrade).
    bool mayDropEdits(EditsLostBy by, const std::optional<SettingValues>& after = std::nullopt);
    void setSettingsPreview(SettingsPreview preview) { preview_ = preview; }

    // Settings files (File menu); a failure is told in a message box. Saving writes the settings
    // the ESC holds (not edits in the boxes) and says where. Loading checks the whole file and the
    // ESC it was made for, then runs like Apply with the file's values.
    void saveSettingsTo(const QString& path);
    void loadSettingsFrom(const QString& path);
    // Where the file dialog of Save or Load Settings starts (the window has it in its facts).
    // Load after this run's Upgrade or Defaults saved the settings (and no Save or Load since):
    // that file, which the guidance line has named. Otherwise the folder last used, at first the
    // backups' folder; empty when neither exists.
    QString settingsFileStart(SettingsFileAction action) const;

    // Help > Language: stores the choice in the user's language file, then shows every caption in
    // the new language. A failure is told and changes nothing.
    void chooseLanguage(Language language);

    // File > Open Firmware Database: checks the file, uses it at once instead of the search and
    // remembers it for the next start (database_choice.cpp). A file that fails the check changes
    // nothing and is told. A path that comes during an exchange waits until the link is free.
    void openFirmwareDatabase(const QString& path);

    // Help > Save Support Report to path: waits, within kSupportReportWaitMs, until no exchange
    // runs (holding off new supervisor passes meanwhile), then has the window write it with the
    // facts as they are then.
    void saveSupportReport(const QString& path);
    // Where the choice is remembered (RememberedDatabaseFile); empty: not remembered at all (the
    // demo keeps away from the user's choice). Set it before the creation step.
    void setDatabaseMemory(const QString& file) { databaseMemory_ = file; }

    // True while a firmware upgrade runs; the window refuses to close then (its facts say so).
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
    // An exchange or a supervisor's pass runs: nothing else may start.
    bool linkBusy() const { return session_.link().held() || pollBusy_; }
    // The window's model: what the view shows, drawn by the draw helpers and never read back.
    struct WindowModel {
        std::array<ComboData, kSettingBoxCount> boxes = InitialSettingBoxes();
        QStringList versions;
        int version = -1;
        bool versionsEnabled = false;
        QString status;
        QString caption = QStringLiteral("Velmora USB LINK");
        Lamp esc = Lamp::Design;
        Lamp busy = Lamp::Design;
        std::array<bool, 3> buttons{};
        int progressMaximum = 100;
        int progress = 0;
        bool progressShown = false;
        bool timer = false;
    };
    void drawStatus(const QString& text);
    void drawEscLamp(Lamp lamp);
    void drawBusyLamp(Lamp lamp);
    void drawButtons(bool enabled);
    void drawBoxEnabled(SettingBox box, bool enabled);
    void drawSelected(SettingBox box, int index);
    void drawTimer(bool enabled);
    void drawCaptions();
    // An ESC's value in a box, the factory item marked "(*)", the box enabled. A value beyond
    // the items selects nothing.
    void drawSettingBox(SettingBox box, int factoryIndex, int value);
    // Mode 0: status line; 1: dialog only (the line keeps its text); 2: line, then dialog.
    void say(const StatusText& text, StatusMode mode);
    void say(const QString& text, StatusMode mode) { say(StatusText::Plain(text), mode); }
    void tell(const QString& text) { view_.showMessageBox(text, model_.caption); }

    // The window's facts (window_model.cpp), drawn when they change. Where the settings files'
    // dialogs start looks at the disk: only after a command or a settings file (All).
    enum class Facts { ButFileStarts, All };
    void refreshFacts(Facts which = Facts::ButFileStarts);
    // A write starts or ends inside a command: the close refusal follows it.
    void followFlashing() {
        if (session_.flashing() != (facts_.close == CloseAction::Refuse)) refreshFacts();
    }
    WindowTexts windowTexts() const;
    SupportReportFacts supportFacts();
    void reportWhenFree(const QString& path, uint32_t waited, bool supervisorWasOn);
    // The link held by a command; the window's close follows it.
    class HeldLink {
    public:
        explicit HeldLink(MainController& c) : c_(c), held_(c.session_.link().hold()) {
            c_.refreshFacts();
        }
        ~HeldLink() { reset(); }
        void reset() {
            if (!held_) return;
            held_.reset();
            c_.refreshFacts();
        }

    private:
        MainController& c_;
        std::optional<LinkHold> held_;
    };

    // What the session announces, shown on the view.
    void busyToggled() override;
    void busyEnded() override;
    void exchangeRunning(bool running) override { view_.setBusyCursor(running); }
    void settingsRead() override;
    void settingsLost() override { EnableSettingControls(false); }
    void statusText(const QString& text) override { say(text, StatusMode::Line); }
    void databaseVersion(const QString& version) override;
    void versionsOffered(const QStringList& versions, int installed) override;
    void escListed() override;
    void escLost() override;
    void writeStarted(uint64_t bytes) override;
    void writeProgress(const WriteStage& stage) override;
    void writeEnded() override;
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
        return view_.askQuestion(question, model_.caption);
    }

    // The database chosen at an earlier start, when there is one.
    void restoreChosenDatabase();
    enum class Command { None, Apply, Defaults, Upgrade };
    // What mayDropEdits asks; empty when no edit is lost.
    QString lostEditsQuestion(EditsLostBy by, const std::optional<SettingValues>& after) const;
    // A command clicked during a supervisor pass is kept and runs when the pass ends.
    bool deferWhilePolling(Command command);
    void runPendingCommand();
    void finishCommand();
    bool confirmFlash(const QString& version);
    // The boxes' selected items, in box order.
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
    // A database chosen while the link was busy, opened once it is free.
    std::optional<QString> databaseToOpen_;
    MainView& view_;
    WindowModel model_;
    WindowFacts facts_;
    bool factsDrawn_ = false;
    Session session_;
    LangTable& lang_;
    // The presenter's own: a supervisor's pass runs; the first activation is still to come.
    bool pollBusy_ = false;
    bool firstActivation_ = true;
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

public:
    // Work on several ESCs at once (main_controller_batch.cpp): a BatchRunner calls these on this
    // presenter's thread. The selected ESC's presenter says what is asked of the others; each
    // says what its part is, then holds its link and saves its settings (phase 1), then writes
    // (phase 2). The link stays held from a go-ahead of batchPrepare to the end of batchWrite, or
    // to batchRelease.
    BatchRequest batchRequest(BatchKind kind);
    BatchPlan batchPlan(const BatchRequest& request) const;
    BatchPrepared batchPrepare(const BatchPlan& plan);
    BatchLine batchWrite(const BatchPlan& plan);
    void batchRelease();
    // Copy settings from: this ESC's settings as read; the form shows another one's, as if the
    // user chose them (marked unapplied). Nothing is written.
    BatchSource batchSource() const;
    void fillSettingsFrom(const QString& name, const BatchSource& source);

private:
    QString escText() const;
    // Phase 2's write with the link held: the ESC's line, and what its own window says of it.
    BatchLine applyWritten(const BatchPlan& plan, StatusText& shown);
    BatchLine upgradeWritten(const BatchPlan& plan, StatusText& shown);
    std::optional<HeldLink> batchHold_;
    SettingsBackupStep batchBackup_;  // phase 1's
};

}  // namespace velmora
