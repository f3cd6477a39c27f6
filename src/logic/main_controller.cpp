#include "logic/main_controller.h"

#include <QFileInfo>

#include "link/context.h"
#include "firmware/database.h"
#include "firmware/flashing.h"
#include "firmware/upgrade_rules.h"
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
      link_(adaptor_, clock, state, view) {
    adaptor_.startSupervisor = [this] { view_.setSupervisorTimer(true); };
    // The supervisor clears the status line on every failed pass, so the one-time notice also
    // opens a dialog to be seen at all.
    adaptor_.notice = [this](const QString& text) { ShowStatus(view_, text, StatusMode::Both); };
    adaptor_.heldNotice = adaptor_.notice;
}

LinkContext MainController::context() { return LinkContext{state_, view_, link_, clock_, lang_}; }

void MainController::FormCreate() {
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

void MainController::FormActivate() {
    if (!state_.firstActivation) return;
    ResetLinkState();
    adaptor_.OpenLinkDevice();
    state_.firstActivation = false;
    // Plug events are watched from here on; the first change comes soon and fills the list.
    adaptor_.start();
}

void MainController::ResetLinkState() {
    view_.setStatusLine(QString());
    state_.productTitle.clear();
    state_.controllerName.clear();
    state_.firmwareVersion.clear();
    state_.pollBusy = false;
    state_.escConnected = false;
    view_.setEscLamp(Lamp::Off);
    view_.setBusyLamp(Lamp::Off);
    for (Button b : {Button::Update, Button::Default, Button::UpdateFirmware}) {
        view_.setButtonEnabled(b, false);
    }
    EnableSettingControls(false);
    view_.setSupervisorTimer(false);
}

void MainController::EnableSettingControls(bool enable) { velmora::EnableSettingControls(view_, enable); }

void MainController::Timer1Timer() {
    if (state_.linkSession || state_.pollBusy) return;
    if (!adaptor_.adaptorPresent()) {
        // A transfer gave up on the ESC (escConnected clear) and the adaptor has gone with it: no
        // probe will run to bring the disconnected look, so it comes here. An ESC last seen well
        // keeps its look until the adaptor is back and the probe decides.
        if (!state_.escConnected && view_.escLamp() == Lamp::On) ShowDisconnected();
        return;
    }
    PollConnection();
}

void MainController::ShowDisconnected() {
    view_.removeDeviceItemsAfterFirst();
    view_.setEscLamp(Lamp::Off);
    state_.messageKey.clear();
    view_.setStatusLine(QString());
    view_.setSoftwareEnabled(false);
    for (Button b : {Button::Update, Button::Default, Button::UpdateFirmware}) {
        view_.setButtonEnabled(b, false);
    }
    EnableSettingControls(false);
}

void MainController::PollConnection() {
    state_.pollBusy = true;
    bool done = false;
    view_.setBusyLamp(Lamp::Off);
    LinkContext ctx = context();

    if (!ProbeEsc()) {
        state_.escConnected = false;
    } else if (!state_.escConnected) {
        state_.linkSession = true;
        if (ReadDeviceInfo(ctx).isEmpty()) {
            state_.escConnected = true;
            LoadFirmwareDatabase();
            LoadSoftwareList();
            if (view_.softwareCount() > 0) {
                view_.removeDeviceItemsAfterFirst();
                view_.addDeviceItem(QStringLiteral("ESC Driver Version ") +
                                    VersionPart(state_.firmwareVersion));
                view_.setEscLamp(Lamp::On);
                state_.settingsBlock.fill(0);
                if (ReadSettings(ctx).isEmpty()) {
                    done = true;
                } else {
                    state_.escConnected = false;
                    EnableSettingControls(false);
                }
            }
        }
    } else {
        done = true;  // still there; nothing to read
    }

    if (!done && !state_.escConnected) ShowDisconnected();
    state_.linkSession = false;
    state_.pollBusy = false;
    runPendingCommand();
}

bool MainController::ProbeEsc() {
    uint32_t attemptStart = 0;
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
        if (attempt > 1) waitUntilElapsed(clock_, attemptStart, kProbeSpacing);
        attemptStart = clock_.ticks();
        if (!link_.SendCommand(LinkCode::CMD_CONNECT)) return false;
        if (link_.ProbeAck(LinkCode::ACK_CONNECT) == kAckExpected) return true;
    }
    return false;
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
    if (state_.productTitle.isEmpty()) return;
    const DatabaseSearch search = FindFirmwareDatabase(exeDir_, state_.productTitle);
    if (search.outcome == DatabaseSearch::Outcome::NoMatch) return;
    view_.setVersionLabel(QString());
    switch (search.outcome) {
        case DatabaseSearch::Outcome::NotADatabase:
            ShowStatus(view_, QStringLiteral("no ESC data found at DB!"), StatusMode::Line);
            break;
        case DatabaseSearch::Outcome::Chosen:
            state_.databasePath = search.path;
            if (search.version) {
                state_.databaseVersion = *search.version;
                view_.setVersionLabel(lang_.text(QStringLiteral("lversion"), QString()) +
                                      state_.databaseVersion);
            }
            break;
        default:
            break;
    }
}

void MainController::LoadSoftwareList() {
    TrimControl(state_.productTitle);
    TrimControl(state_.controllerName);
    TrimControl(state_.firmwareVersion);
    const auto versions = ListSoftware(state_.databasePath, state_.controllerName, state_.productTitle);
    if (!versions) return;
    view_.clearSoftware();
    for (const QString& v : *versions) view_.addSoftware(v);
    const bool found = view_.softwareCount() > 0;
    view_.setEscLamp(found ? Lamp::On : Lamp::Off);
    for (Button b : {Button::Update, Button::Default, Button::UpdateFirmware}) {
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
            case Command::Apply: btnUpdateClick(); break;
            case Command::Defaults: btnDefaultClick(); break;
            case Command::Upgrade: btnUpdateFirmwareClick(); break;
            case Command::None: break;
        }
    });
}

void MainController::finishCommand() {
    if (view_.escLamp() == Lamp::On) view_.setButtonEnabled(Button::UpdateFirmware, true);
    view_.setWindowEnabled(true);
}

void MainController::btnUpdateClick() {
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Apply)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);
    LinkContext ctx = context();
    const QString outcome = WriteSettings(ctx);
    state_.linkSession = false;
    ShowStatus(view_,
               lang_.message(outcome.isEmpty() ? QStringLiteral("setting_succ")
                                               : QStringLiteral("setting_fail")),
               StatusMode::Dialog);
    finishCommand();
}

void MainController::btnDefaultClick() {
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Defaults)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);
    LinkContext ctx = context();
    const QString outcome = RestoreDefaults(ctx);
    state_.linkSession = false;
    ShowStatus(view_,
               lang_.message(outcome.isEmpty() ? QStringLiteral("default_succ")
                                               : QStringLiteral("default_fail")),
               StatusMode::Dialog);
    finishCommand();
}

void MainController::btnUpdateFirmwareClick() {
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Upgrade)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);

    QString target = view_.softwareText();
    const IniFile rules(QFileInfo(state_.databasePath).absolutePath() + QLatin1Char('/') +
                            QLatin1String(kRuleFileName),
                        kMaxRuleFileBytes);
    const QString section = RuleSection(state_.productTitle, state_.controllerName);
    // One read of the section per click; the lookups of the batches go to this copy. Rules that
    // exist but cannot be read must not turn into "no rules": that would flash a path the vendor
    // forbids.
    auto readRules = rules.readSectionOrError(section);
    if (const QString* error = std::get_if<QString>(&readRules)) {
        const QString text =
            QStringLiteral("The upgrade rules cannot be read (%1); nothing was flashed.")
                .arg(*error);
        ShowStatus(view_, text, StatusMode::Line);
        view_.showMessageBox(text, QStringLiteral("Information"));
        state_.linkSession = false;
        finishCommand();
        return;
    }
    const QHash<QString, QString> ruleSection = std::get<QHash<QString, QString>>(readRules);
    const RuleLookup lookup = [&](const QString& key) { return ruleSection.value(key.toLower()); };
    const RuleDecision decision = DecideUpgrade(lookup, state_.firmwareVersion, target);
    const QString caption = QStringLiteral("Information");
    switch (decision.kind) {
        case RuleDecision::Kind::Direct:
            break;
        case RuleDecision::Kind::Refuse:
            view_.showMessageBox(decision.message, caption);
            target.clear();
            break;
        case RuleDecision::Kind::AskInterim:
            // The interim version is read again once the user has answered.
            target = view_.askQuestion(decision.message, caption)
                         ? rules.readString(section, decision.interimKey, QString())
                         : QString();
            break;
    }

    if (target.isEmpty()) {
        state_.linkSession = false;
    } else {
        flashing_ = true;
        LinkContext ctx = context();
        const QString result = ProgramFirmware(ctx, target);
        flashing_ = false;
        state_.linkSession = false;
        if (result.isEmpty()) {
            state_.escConnected = false;  // the next pass identifies the ESC afresh
            state_.messageKey = QStringLiteral("upgrade_succ");
            ShowStatus(view_, lang_.message(state_.messageKey), StatusMode::Both);
        } else {
            state_.messageKey = QStringLiteral("upgrade_fail");
            ShowStatus(view_,
                       lang_.message(state_.messageKey) + QLatin1Char('(') + result + QLatin1Char(')'),
                       StatusMode::Both);
        }
    }
    finishCommand();
}

QString MainController::SaveSettingsTo(const QString& path) {
    if (!state_.escConnected || view_.escLamp() != Lamp::On || !IsSettingsCapable(state_.productTitle)) {
        return QStringLiteral("No ESC with settings is connected.");
    }
    SettingsFile file{state_.productTitle, state_.controllerName, state_.firmwareVersion, {}};
    for (int i = 0; i < kSettingBoxCount; ++i) file.values[i] = view_.selectedIndex(static_cast<SettingBox>(i));
    return SaveSettingsFile(path, file);
}

QString MainController::LoadSettingsFrom(const QString& path) {
    auto loaded = LoadSettingsFile(path);
    if (auto* error = std::get_if<QString>(&loaded)) return *error;
    const auto& file = std::get<SettingsFile>(loaded);
    if (state_.linkSession || !state_.escConnected || view_.escLamp() != Lamp::On) {
        return QStringLiteral("No ESC is ready; nothing was sent.");
    }
    if (QString error = CheckSettingsFileFits(file, state_.productTitle, state_.controllerName);
        !error.isEmpty()) {
        return error + QStringLiteral("; nothing was sent.");
    }
    for (int i = 0; i < kSettingBoxCount; ++i) view_.setSelectedIndex(static_cast<SettingBox>(i), file.values[i]);
    btnUpdateClick();
    return QString();
}

}  // namespace velmora
