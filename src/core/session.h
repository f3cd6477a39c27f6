#pragma once
// One ESC behind one adaptor: its model (the state record, what the database offers, whether it is
// listed) and the workflows that change it. The window's presenter and the command-line tool both
// drive a Session; it never asks a widget. What it has to tell goes to a SessionObserver, and
// questions go to a Prompt. Nothing of it is global: two sessions for two adaptors can live in
// one process.

#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

#include "base/lang_table.h"
#include "core/esc_model.h"
#include "core/face_words.h"
#include "core/failure_text.h"
#include "core/guidance.h"
#include "core/settings_backup.h"
#include "core/settings_changes.h"
#include "core/view.h"
#include "firmware/flashing.h"
#include "firmware/upgrade_plan.h"
#include "link/adaptor.h"
#include "link/adaptor_hub.h"
#include "link/clock.h"
#include "link/progress.h"
#include "link/protocol.h"
#include "settings/identity.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

// A yes-or-no question on the way of a workflow. The window asks in a dialog; the command line
// answers from its options.
class Prompt {
public:
    virtual ~Prompt() = default;
    virtual bool ask(const QString& question) = 0;
};

// Where a firmware write stands: which release of the upgrade, which image of the release, and the
// bytes the ESC acknowledged of the whole upgrade so far (weights: the images' sizes).
struct WriteStage {
    int release = 1, releases = 1;  // 1-based
    int image = 1, images = 2;      // 1-based
    uint64_t done = 0, total = 0;
    QString version;  // the release being written, by the name the list shows
    bool operator==(const WriteStage&) const = default;
};

// What a session announces. Every method has a default that shows nothing.
class SessionObserver : public BusyObserver {
public:
    void busyToggled() override {}
    void busyEnded() override {}
    // An exchange that the user waits for starts or ends (the window's busy cursor).
    virtual void exchangeRunning(bool /*running*/) {}
    // The settings record holds the ESC's values now.
    virtual void settingsRead() {}
    // The values shown are no longer the ESC's (a read or a reset failed).
    virtual void settingsLost() {}
    // A status text for the single status line (progress texts, database trouble).
    virtual void statusText(const QString& /*text*/) {}
    // The database found for the ESC, by its version text; empty: none shown.
    virtual void databaseVersion(const QString& /*version*/) {}
    // The versions the database offers the identified ESC (none: unsupported), and the index of
    // the one it runs (-1: none of them).
    virtual void versionsOffered(const QStringList& /*versions*/, int /*installed*/) {}
    // The ESC is identified, offered versions and its settings are being read.
    virtual void escListed() {}
    // A release is about to be written; the status text naming it follows.
    virtual void writeAnnounced(const QString& /*version*/) {}
    // The ESC is gone or gave up: nothing of it may be used.
    virtual void escLost() {}
    // A firmware write starts (bytes in all), moves on, and ends.
    virtual void writeStarted(uint64_t /*bytes*/) {}
    virtual void writeProgress(const WriteStage& /*stage*/) {}
    virtual void writeEnded() {}
    // An interim version of an upgrade was written and the ESC reports it; the way goes on.
    virtual void interimWritten(const QString& /*version*/, const QString& /*reported*/) {}
};

// What the ESC said when it was identified again after a write.
enum class AfterWrite { ReportsIt, ReportsOther, NoAnswer };

// What the user is told after version was written and the ESC identified again (reported: what it
// says it runs): the upgrade succeeded and what it runs now, or that the write is not confirmed.
// Both the window and the command line say it in these words.
QString AfterWriteText(const LangTable& lang, AfterWrite after, const QString& version,
                       const QString& reported);
// The success in two parts: the status line keeps the success sentence; what the ESC runs now is
// added to it.
StatusText UpgradedText(const LangTable& lang, const QString& reported);

// Where a write stopped on request: the images of the release written whole, and of the one after
// them the bytes the ESC acknowledged and its size (both 0 when it was not begun).
struct WriteStop {
    QString version;
    int imagesWritten = 0, images = 2;
    uint64_t bytes = 0, of = 0;
    // Whether any of the release reached the ESC.
    bool begun() const { return imagesWritten > 0 || bytes > 0; }
};

// One release written: why it was not (fully) written, if so, and what the ESC said after.
struct ReleaseWrite {
    std::optional<Error> failure;
    // The settings could not be saved and the user chose to stop: nothing reached the ESC. The
    // note says so.
    bool stoppedBeforeWriting = false;
    QString stopNote;
    // The user asked the write to stop, and it stopped between two blocks, here.
    std::optional<WriteStop> stoppedOnRequest;
    AfterWrite after = AfterWrite::NoAnswer;
};
// Whether a write saves the ESC's settings first: the first write of an upgrade does; a later step
// of the same upgrade keeps the backup from before the first one, which holds the user's settings.
enum class BackupFirst { Yes, AlreadyMade };
// How an upgrade along a planned way ended, and the words for it.
struct UpgradeRun {
    // Stopped: the settings could not be saved first and the user chose to stop; nothing written.
    // Interrupted: the user asked the way to stop part way (stoppedAt says where).
    enum class End { Upgraded, NotConfirmed, Failed, Stopped, Interrupted };
    End end = End::Failed;
    QString text;  // the outcome, naming the settings saved when something was written
    // The same for the window: the status line's words and the sentences for the guidance line
    // (for a failure with an internal reason the short "upgrade_fail(Hash1 Error.)", which the
    // words explain).
    QString line, more;
    FailureWords failure;  // a failure with an internal reason, in its parts; empty otherwise
    // That failure itself: its code, its internal text and the context it gathered on the way up
    // ({"step 2 of 2", "writing 2.1", "writing image 1 of 2"}).
    std::optional<Error> error;
    QString retry;        // on the command line: the command that runs the upgrade again
    QStringList written;  // the versions written, in order
    QStringList between;  // what the ESC reported after each interim version
    // The ESC answered after the last write (nothing written: true; part of a release written:
    // false, as it is not asked again then).
    bool confirmed = true;
    AfterWrite lastAfter = AfterWrite::NoAnswer;  // what it said after the last write
    QString after;   // what it runs now, when confirmed (nothing written: what it reported)
    QString backup;  // the settings saved before the first write; empty when none
    std::optional<WriteStop> stoppedAt;  // Interrupted: where
};

// What a connect reads after the identity.
enum class ReadOnConnect { Identity, SettingsIfAny, Settings };

// Where the command line's connect stopped, and why.
struct ConnectFailure {
    // Identity or Settings: that read failed. NoSettings: identified, but of a kind without
    // settings; nothing went wrong on the link.
    enum class At { Identity, NoSettings, Settings };
    At at;
    Error error;
};

// Defaults with the settings saved first: how the save went, and the reset when it went ahead.
struct DefaultsRun {
    SettingsBackupStep backup;
    Result<void> restored;  // untouched (a success) when the save stopped it
    bool stopped() const { return !backup.goAhead; }
};

// What an upgrade to a version comes to before anything is asked or written.
struct UpgradeWay {
    enum class Kind {
        RulesUnusable,   // the rule file cannot be used (problem says why); nothing is written
        Refused,         // the rules allow no way (problem: their refusal)
        NothingToWrite,  // no version chosen
        ThroughInterim,  // interim versions first: only with the user's consent to the way
        Direct,          // the chosen version alone
    };
    Kind kind = Kind::NothingToWrite;
    UpgradePlan plan;  // the rules' way (ThroughInterim, Direct)
    QString problem;
};
// The interim versions of a way, joined by ", "; empty for a direct one.
QString InterimsOf(const UpgradePlan& plan);

// Named settings to change: each a box and the item chosen for it.
using SettingChoices = std::vector<std::pair<SettingBox, int>>;

class Session {
private:
    Session(Clock& clock, std::unique_ptr<AdaptorHub> ownHub, AdaptorHub* hub, AdaptorChoice choice,
            QString exeDir, SessionObserver& observer, Prompt& prompt);

public:
    // exeDir: the executable's folder with its trailing separator. The session uses the adaptor
    // its choice names among the hub's.
    Session(Clock& clock, AdaptorHub& hub, AdaptorChoice choice, QString exeDir,
            SessionObserver& observer, Prompt& prompt);
    // One session alone on a backend: a hub of its own over it, the last adaptor listed.
    Session(Clock& clock, HidBackend& backend, QString exeDir, SessionObserver& observer,
            Prompt& prompt);

    // What the session knows of its ESC; only the session changes it.
    const EscModel& model() const { return model_; }
    Clock& clock() { return clock_; }
    LangTable& lang() { return lang_; }
    const LangTable& lang() const { return lang_; }
    AdaptorAccess& adaptor() { return adaptor_; }
    LinkProtocol& link() { return link_; }
    const LinkProtocol& link() const { return link_; }
    const QString& exeDir() const { return exeDir_; }

    // Identified and offered a version by the database (the window's lamp is lit).
    bool listed() const { return model_.listed; }
    // The settings record holds what the ESC sent or accepted.
    bool settingsRead() const { return model_.settingsRead; }
    // The settings record the ESC holds, as last read; none when what was read is stale.
    std::optional<SettingsRecord> heldRecord() const;
    // The versions the database offers the ESC, as last listed.
    const QStringList& offeredVersions() const { return model_.offered; }

    // A new start: the product assumed until one answers, no ESC on the link.
    void startAfresh();
    // The ESC is forgotten: its identity, whether it is listed and its settings read.
    void forgetEsc();

    // The probe: up to ten CMD_CONNECT / ACK_CONNECT attempts, 150 ms apart.
    bool probeEsc();
    // The supervisor's pass after the adaptor was found present: probe, and for a new ESC its
    // identity, versions and settings. True when the ESC is ready afterwards.
    bool supervisorPass();
    // A fresh ESC's steps: identity, database, versions, settings. True when done.
    bool identifyFresh();
    // The ESC lost: what was read of it is no longer shown.
    void disconnect();
    // The ESC is to be identified afresh by the next pass (another database offers it versions).
    void identifyAgain();
    // The command line's connect: probe done; the identity and, as asked, the settings. Nothing,
    // or where and why it stopped.
    std::optional<ConnectFailure> connect(ReadOnConnect what);

    // The exchanges; failures carry the link layer's texts.
    bool escReady() const;  // identified, listed and named
    SettingsPeer settingsPeer();
    Result<void> readIdentity();
    Result<void> readSettings();
    // values: the seven item indexes to send; none: the record as it stands. The record is read
    // back afterwards: a setting the ESC did not keep fails the write, by name.
    Result<void> writeSettings(const std::optional<SettingValues>& values);
    Result<void> restoreDefaults();
    // Defaults with the settings saved first (backupSettingsFirst); writing, when given, is told
    // the save's outcome just before the reset starts. The link is held for the reset unless the
    // face holds it already.
    DefaultsRun restoreDefaultsWithBackup(
        const std::function<void(const SettingsBackupStep&)>& writing = {});
    // The record read with only the chosen settings changed: a byte no item shows stays as the
    // ESC holds it.
    SettingsRecord recordWith(const SettingChoices& choices) const;
    // Writes wanted as it stands and reads it back, as writeSettings does.
    Result<void> writeRecord(const SettingsRecord& wanted);
    // What writing a settings file sends: its record as it stands, or its values in the record
    // read; and how much of the record a preview compares.
    SettingsRecord recordOfFile(const SettingsFile& file) const;
    static RecordScope scopeOfFile(const SettingsFile& file);
    Result<void> writeSettingsFile(const SettingsFile& file);
    // The ready check, the package and its decoding, with the status naming the version.
    Result<PreparedFirmware> prepareFirmware(const QString& versionName);
    // Both images, with progress counting the acknowledged bytes. A failure's context names the
    // release ("writing 2.0") and the image.
    Result<void> writeFirmware(const PreparedFirmware& firmware);

    // The database for the identified product: the one given (useDatabase), else the one the
    // user chose while it is still a usable database, else the first found in the program's
    // folder and then in the user's (DatabaseFolders).
    void loadFirmwareDatabase();
    // The versions the database offers the ESC; the ESC is listed when there is one.
    void loadSoftwareList();
    // Always this database instead of the search (the tool's --db).
    void useDatabase(const QString& path);
    // The database the user chose in the window; it replaces the search while it stays usable
    // (a file gone or no longer a database lets the search take over again, silently). The
    // path must have passed CheckFirmwareDatabaseFile; empty: the search again.
    void chooseDatabase(const QString& path);
    const QString& chosenDatabase() const { return chosenDatabase_; }

    // The guidance from the adaptor's status and the flags.
    GuidanceFacts guidanceFacts() const;

    // What an upgrade to target comes to by the rule file, read now, before anything is asked or
    // written; both faces switch on its kind.
    UpgradeWay upgradeWay(const QString& target) const;
    // The same for several targets, from one reading of the rule file.
    std::variant<std::vector<UpgradePlan>, QString> planUpgrades(const QStringList& targets) const;
    // Writes one release of an upgrade, decoded and checked before, while the link is held: the
    // ready check, then (when asked) the settings are saved, then both images go out, then the ESC
    // is identified again. What was checked is what is written.
    ReleaseWrite writeRelease(const PreparedFirmware& firmware, BackupFirst backup);
    // Writes every version of the way in turn (from a plan; the last is the target). Every
    // package on the way is fetched and decoded once, before the first write, and those bytes
    // are written; an interim version must be what the ESC reports before the next one is
    // written. Call it with the link held. stop, when given, is asked between blocks and between
    // releases.
    UpgradeRun upgradeAlong(const QStringList& steps, const StopRequest* stop = nullptr);
    // Why the last upgrade failed, with the context it gathered; none when it did not fail.
    const std::optional<Error>& lastUpgradeFailure() const { return lastUpgradeFailure_; }
    // The sentence naming the settings saved before the last upgrade's first write; "" when none.
    const QString& upgradeBackupNote() const { return backupNote_; }
    // True while a firmware write runs; the window refuses to close then.
    bool flashing() const { return flashing_; }
    // Bytes of the last firmware write that the ESC acknowledged.
    uint64_t bytesAcknowledged() const { return acknowledged_; }

    // Where settings are saved before an upgrade or a factory reset, and how to say so.
    const QString& settingsBackupFolder() const { return backupFolder_; }
    void setSettingsBackupFolder(const QString& folder) { backupFolder_ = folder; }
    // The face whose ways the texts name (WindowWords until set); it outlives the session.
    void setFaceWords(const FaceWords& words) { words_ = &words; }
    // Whether the adaptor is still on the bus now that a command failed.
    AdaptorAfter adaptorAfterFailure() const {
        return adaptor_.stillPresent() ? AdaptorAfter::Present : AdaptorAfter::Gone;
    }
    // What happens when the settings cannot be saved: the window asks, the command line stops
    // (or, told so, saves nothing).
    void setSettingsBackupMode(SettingsBackupMode mode) { backupMode_ = mode; }
    SettingsBackupMode settingsBackupMode() const { return backupMode_; }
    // The file holding the settings from before the last command's change; empty when none.
    const QString& lastSettingsBackup() const { return lastBackup_; }
    // Saves the ESC's settings before they may change. Call it once per command, after every
    // question and just before the first byte that changes the ESC, with the link held and no
    // transfer running (it may ask a question). When goAhead is false nothing may be written.
    SettingsBackupStep backupSettingsFirst();

private:
    // The rule file beside the database, with its own size limit for every read.
    IniFile ruleFile() const;
    // The words for a failure of steps[failed] on the way of run (its package or its write).
    // ofStep: how far that step got.
    void describeFailure(UpgradeRun& run, const QStringList& steps, qsizetype failed,
                         const Error& error, WrittenToEsc ofStep) const;
    // The package of a release fetched and decoded, both digests checked; nothing is shown.
    Result<PreparedFirmware> fetchRelease(const QString& versionName) const;
    // The status naming the release about to be written.
    void announceWrite(const QString& versionName);
    // On the command line: the command that writes what is left of the way; else "".
    QString retryCommand(const QStringList& steps, const QStringList& written) const;
    // The words for a way the user stopped at where.
    QString stoppedText(const UpgradeRun& run, const QStringList& steps,
                        const WriteStop& where) const;
    // Tells the observer where a write stands, once per change.
    void reportWrite(const Progress& root);
    // Within upgradeAlong: the whole way's progress, whose steps are the releases.
    Progress* upgradeProgress_ = nullptr;
    WriteStage shownStage_;
    bool wayShown_ = false;  // the way's bar is shown
    QString writingVersion_;
    EscModel model_;
    Clock& clock_;
    QString exeDir_;
    // The user's own database folder, named by the guidance at every tick: it follows the
    // environment, which does not change while the program runs.
    QString userDatabaseFolder_;
    SessionObserver& observer_;
    Prompt& prompt_;
    LangTable lang_;
    std::unique_ptr<AdaptorHub> ownHub_;  // only for a session alone on a backend
    AdaptorAccess adaptor_;
    LinkProtocol link_;
    bool flashing_ = false;
    QString fixedDatabase_;
    QString chosenDatabase_;
    QString backupFolder_;
    QString lastBackup_;
    QString backupNote_;
    uint64_t acknowledged_ = 0;
    std::optional<WriteStop> lastStop_;  // where the last firmware write stopped on request
    std::optional<Error> lastUpgradeFailure_;
    SettingsBackupMode backupMode_ = SettingsBackupMode::AskWhenItFails;
    const FaceWords* words_ = &WindowWords();
};

}  // namespace velmora
