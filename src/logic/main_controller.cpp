#include "logic/main_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "firmware/catalogue.h"
#include "logic/settings_backup.h"
#include "settings/identity.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

namespace {

constexpr int kProbeAttempts = 10;
constexpr uint32_t kProbeSpacing = 150;

// Drops leading and trailing characters with codes 0 to 32.
void TrimControl(QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    text = text.mid(begin, end - begin);
}

}  // namespace

MainController::MainController(AppState& state, MainView& view, Clock& clock, HidBackend& backend,
                               QString exeDir)
    : state_(state),
      view_(view),
      clock_(clock),
      exeDir_(std::move(exeDir)),
      adaptor_(backend, clock, state),
      link_(adaptor_, clock, state, busyLamp_),
      backupFolder_(DefaultSettingsBackupFolder()) {
    adaptor_.startSupervisor = [this] { view_.setSupervisorTimer(true); };
    // The one-time notice comes from a device change, which may arrive inside a transfer's wait;
    // its box opens on the next tick that finds the link free.
    adaptor_.notice = [this](const QString&) { noticePending_ = true; };
    // Another program holding the adaptor is told once, from the event loop (see AdaptorAccess).
    adaptor_.heldNotice = [this](const QString& text) {
        ShowStatus(view_, text, StatusMode::Both);
    };
}

void MainController::create() {
    state_.messageKey.clear();
    lang_.LoadLanguage(exeDir_);
    view_.applyCaptions(lang_.captions());
    if (const QString image = lang_.imagePath(); !image.isEmpty() && QFileInfo::exists(image)) {
        view_.loadLogo(image);  // a file that is no picture keeps the built-in logo
    }
    state_.frameHead = 0xA5;
    state_.frameTail = 0x5A;
    state_.linkSession = false;
    state_.escConnected = false;
    state_.pollBusy = false;
    state_.firstActivation = true;
    state_.productTitle = QStringLiteral("AIRPLANE");
    state_.controllerName.clear();
    state_.firmwareVersion.clear();
    LoadFirmwareDatabase();
}

void MainController::activate() {
    if (!state_.firstActivation) return;
    ResetLinkState();
    adaptor_.OpenLinkDevice();
    state_.firstActivation = false;
    // Plug events are watched from here on; the first change comes soon and fills the list.
    adaptor_.start();
    updateGuidance();
}

void MainController::ResetLinkState() {
    view_.setStatusLine(QString());
    state_.productTitle.clear();
    state_.controllerName.clear();
    state_.firmwareVersion.clear();
    state_.pollBusy = false;
    state_.escConnected = false;
    settingsRead_ = false;
    view_.setEscLamp(Lamp::Off);
    view_.setBusyLamp(Lamp::Off);
    for (Button b : {Button::Apply, Button::Defaults, Button::Upgrade}) {
        view_.setButtonEnabled(b, false);
    }
    EnableSettingControls(false);
    view_.setSupervisorTimer(false);
}

void MainController::EnableSettingControls(bool enable) { EnableSettingBoxes(view_, enable); }

void MainController::onTick() {
    if (state_.linkSession || state_.pollBusy) return;
    updateGuidance();
    if (noticePending_) {
        // Cleared first: ticks go on while the box is open. An adaptor held by another program
        // is no permission problem: the guidance line names the holder instead.
        noticePending_ = false;
        if (adaptor_.status() == AdaptorStatus::CannotOpen) {
            view_.showMessageBox(AdaptorOpenNotice(lang_, adaptor_.openProblem()), view_.caption());
            return;
        }
    }
    if (!adaptor_.adaptorPresent()) {
        // A transfer gave up on the ESC (escConnected clear) and the adaptor has gone with it: no
        // probe will run to bring the disconnected look, so it comes here. An ESC last seen well
        // keeps its look until the adaptor is back and the probe decides.
        if (!state_.escConnected && view_.escLamp() == Lamp::On) {
            disconnectStep();
            updateGuidance();
        }
        return;
    }
    runSupervisorPass();
}

GuidanceFacts MainController::guidanceFacts() const {
    GuidanceFacts facts;
    facts.adaptor = adaptor_.status();
    facts.heldBy = adaptor_.heldBy();
    facts.openProblem = adaptor_.openProblem();
    facts.escIdentified = state_.escConnected;
    facts.listed = state_.escConnected && view_.escLamp() == Lamp::On;
    facts.productTitle = state_.productTitle;
    facts.controllerName = state_.controllerName;
    facts.firmwareVersion = state_.firmwareVersion;
    facts.databaseFolder = exeDir_;
    return facts;
}

void MainController::updateGuidance() {
    const GuidanceFacts facts = guidanceFacts();
    // Every tick asks; the language file is read only when there is something new to say.
    if (shownGuidance_ && *shownGuidance_ == facts) return;
    shownGuidance_ = facts;
    const Guidance state = GuidanceFor(facts);
    view_.setGuidance(state, GuidanceText(lang_, state, facts));
}

void MainController::runSupervisorPass() {
    state_.pollBusy = true;
    bool done = false;
    view_.setBusyLamp(Lamp::Off);

    if (!probeEsc()) {
        state_.escConnected = false;
    } else if (!state_.escConnected) {
        done = readFreshEsc();
    } else {
        done = true;  // still there; nothing to read
    }

    if (!done && !state_.escConnected) disconnectStep();
    state_.linkSession = false;
    state_.pollBusy = false;
    updateGuidance();
    runPendingCommand();
}

bool MainController::readFreshEsc() {
    state_.linkSession = true;
    if (!readIdentity()) return false;
    state_.escConnected = true;
    LoadFirmwareDatabase();
    LoadSoftwareList();
    if (view_.softwareCount() == 0) return false;  // unsupported: stays identified, not ready
    view_.removeDeviceItemsAfterFirst();
    view_.addDeviceItem(QStringLiteral("ESC Driver Version ") +
                        VersionPart(state_.firmwareVersion));
    view_.setEscLamp(Lamp::On);
    state_.settingsBlock.fill(0);
    if (!readSettings()) {
        state_.escConnected = false;
        EnableSettingControls(false);
        return false;
    }
    settingsRead_ = true;
    return true;
}

void MainController::disconnectStep() {
    settingsRead_ = false;
    view_.removeDeviceItemsAfterFirst();
    view_.setEscLamp(Lamp::Off);
    state_.messageKey.clear();
    view_.setStatusLine(QString());
    view_.setSoftwareEnabled(false);
    for (Button b : {Button::Apply, Button::Defaults, Button::Upgrade}) {
        view_.setButtonEnabled(b, false);
    }
    EnableSettingControls(false);
}

bool MainController::probeEsc() {
    uint32_t attemptStart = 0;
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
        if (attempt > 1) waitUntilElapsed(clock_, attemptStart, kProbeSpacing);
        attemptStart = clock_.ticks();
        if (!link_.SendCommand(LinkCode::CMD_CONNECT)) return false;
        if (link_.ProbeAck(LinkCode::ACK_CONNECT) == kAckExpected) return true;
    }
    return false;
}

void MainController::useDatabase(const QString& path) {
    fixedDatabase_ = path;
    state_.databasePath = path;
}

QString MainController::ChooseLanguage(Language language) {
    if (state_.linkSession) return QStringLiteral("busy");  // the window is disabled meanwhile
    if (const QString error = lang_.chooseLanguage(language); !error.isEmpty()) return error;
    view_.applyCaptions(lang_.captions());
    if (!state_.databaseVersion.isEmpty()) {
        view_.setVersionLabel(lang_.text(QStringLiteral("lversion"), QString()) +
                              state_.databaseVersion);
    }
    return QString();
}

void MainController::LoadFirmwareDatabase() {
    if (!fixedDatabase_.isEmpty()) {
        state_.databasePath = fixedDatabase_;
        return;
    }
    if (state_.productTitle.isEmpty()) return;
    const auto search = FindFirmwareDatabase(exeDir_, state_.productTitle);
    if (!search && search.error().code == ErrorCode::NoDatabaseFile) return;
    view_.setVersionLabel(QString());
    if (!search) {
        if (search.error().code == ErrorCode::NotADatabase) {
            ShowStatus(view_, QStringLiteral("no ESC data found at DB!"), StatusMode::Line);
        }
        return;
    }
    state_.databasePath = search->path;
    if (search->version) {
        state_.databaseVersion = *search->version;
        view_.setVersionLabel(lang_.text(QStringLiteral("lversion"), QString()) +
                              state_.databaseVersion);
    }
}

void MainController::LoadSoftwareList() {
    TrimControl(state_.productTitle);
    TrimControl(state_.controllerName);
    TrimControl(state_.firmwareVersion);
    const auto versions =
        ListSoftware(state_.databasePath, state_.controllerName, state_.productTitle);
    if (!versions) return;
    view_.clearSoftware();
    for (const QString& v : *versions) view_.addSoftware(v);
    softwareItems_ = *versions;
    // The version the ESC runs, where the list has it (compared exactly, as the rules compare).
    view_.setInstalledSoftware(static_cast<int>(softwareItems_.indexOf(state_.firmwareVersion)));
    const bool found = view_.softwareCount() > 0;
    view_.setEscLamp(found ? Lamp::On : Lamp::Off);
    for (Button b : {Button::Apply, Button::Defaults, Button::Upgrade}) {
        view_.setButtonEnabled(b, found);
    }
    view_.setSoftwareIndex(found ? 0 : -1);
    view_.setSoftwareEnabled(found);
}

bool MainController::deferWhilePolling(Command command) {
    // A click that lands while a probe waits for its answer runs right after the pass; the probe
    // and a command never share the link.
    if (!state_.pollBusy) return false;
    pending_ = command;
    return true;
}

void MainController::runPendingCommand() {
    if (pending_ == Command::None) return;
    Command command = pending_;
    pending_ = Command::None;
    clock_.post(0, [this, command] {
        switch (command) {
            case Command::Apply:
                applySettings();
                break;
            case Command::Defaults:
                restoreDefaults();
                break;
            case Command::Upgrade:
                upgradeFirmware();
                break;
            case Command::None:
                break;
        }
    });
}

void MainController::finishCommand() {
    if (view_.escLamp() == Lamp::On) view_.setButtonEnabled(Button::Upgrade, true);
    view_.setWindowEnabled(true);
}

void MainController::applySettings() {
    if (state_.linkSession || !state_.escConnected) return recordToRestore_.reset();
    if (deferWhilePolling(Command::Apply)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);
    const auto record = std::exchange(recordToRestore_, std::nullopt);
    if (record) std::copy(record->begin(), record->end(), state_.settingsBlock.begin());
    const bool written =
        !!writeSettings(record ? SettingBytes::AsInRecord : SettingBytes::FromBoxes);
    state_.linkSession = false;
    if (written) settingsRead_ = true;  // the record holds what the ESC accepted
    ShowStatus(
        view_,
        lang_.message(written ? QStringLiteral("setting_succ") : QStringLiteral("setting_fail")),
        StatusMode::Dialog);
    finishCommand();
}

void MainController::restoreDefaults() {
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Defaults)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);
    const SettingsBackupStep backup = backupSettingsFirst();
    if (!backup.goAhead) {
        state_.linkSession = false;
        view_.setStatusLine(backup.note);
        return finishCommand();
    }
    const bool restored = !!restoreEscDefaults();
    settingsRead_ = restored;
    state_.linkSession = false;
    // The result goes to the dialog only, so the status line can keep the way back.
    if (!backup.note.isEmpty()) view_.setStatusLine(backup.note);
    ShowStatus(
        view_,
        lang_.message(restored ? QStringLiteral("default_succ") : QStringLiteral("default_fail")),
        StatusMode::Dialog);
    finishCommand();
}

bool MainController::confirmFlash(const QString& version) {
    if (confirmation_ == FlashConfirmation::Given) return true;
    // Asked before the first byte, while nothing runs on the link.
    const QString question =
        lang_
            .text(QStringLiteral("upgrade_confirm"),
                  QStringLiteral("Write firmware %1 to the ESC %2 (%3), which runs %4 now?"))
            .arg(version, state_.controllerName, state_.productTitle, state_.firmwareVersion) +
        QLatin1Char('\n') +
        lang_.text(QStringLiteral("upgrade_confirm_keep"),
                   QStringLiteral("Do not unplug the adaptor or power off the ESC until the "
                                  "upgrade has finished."));
    return view_.askQuestion(question, view_.caption());
}

IniFile MainController::ruleFile() const {
    return IniFile(QFileInfo(state_.databasePath).absolutePath() + QLatin1Char('/') +
                       QLatin1String(kRuleFileName),
                   kMaxRuleFileBytes);
}

std::variant<UpgradePlan, QString> MainController::planUpgrade(const QString& target) const {
    const IniFile rules = ruleFile();
    // One read of the section per decision; the lookups of the batches go to this copy. Rules that
    // exist but cannot be read must not turn into "no rules": that would flash a path the vendor
    // forbids.
    auto read = rules.readSectionOrError(RuleSection(state_.productTitle, state_.controllerName));
    if (const QString* error = std::get_if<QString>(&read)) {
        return QStringLiteral("The upgrade rules cannot be read (%1); nothing was flashed.")
            .arg(*error);
    }
    const QHash<QString, QString> section = std::get<QHash<QString, QString>>(read);
    const RuleLookup lookup = [&](const QString& key) { return section.value(key.toLower()); };
    return PlanUpgrade(lookup, state_.firmwareVersion, target);
}

}  // namespace velmora
