#include "core/main_controller.h"

#include <QFileInfo>
#include <algorithm>

#include "settings/identity.h"

namespace velmora {

MainController::MainController(MainView& view, Clock& clock, AdaptorHub& hub, AdaptorChoice choice,
                               QString exeDir)
    : view_(view),
      session_(clock, hub, std::move(choice), std::move(exeDir), *this, *this),
      lang_(session_.lang()) {
    wireAdaptor();
}

MainController::MainController(MainView& view, Clock& clock, HidBackend& backend, QString exeDir)
    : view_(view),
      session_(clock, backend, std::move(exeDir), *this, *this),
      lang_(session_.lang()) {
    wireAdaptor();
}

void MainController::wireAdaptor() {
    AdaptorAccess& adaptor_ = session_.adaptor();
    adaptor_.startSupervisor = [this] { drawTimer(true); };
    // The one-time notice comes from a device change, which may arrive inside a transfer's wait;
    // its box opens on the next tick that finds the link free.
    adaptor_.notice = [this](const QString&) { noticePending_ = true; };
    // Another program holding the adaptor is told once, from the event loop (see AdaptorAccess).
    adaptor_.heldNotice = [this](const QString& text) { say(text, StatusMode::Both); };
    // Nor inside a supervisor's pass.
    adaptor_.ownerBusy = [this] { return linkBusy(); };
}

void MainController::create() {
    lang_.LoadLanguage(session_.exeDir());
    refreshFacts(Facts::All);  // the window's own texts before the captions
    drawCaptions();
    if (const QString image = lang_.imagePath(); !image.isEmpty() && QFileInfo::exists(image)) {
        view_.loadLogo(image);  // a file that is no picture keeps the built-in logo
    }
    pollBusy_ = false;
    firstActivation_ = true;
    session_.startAfresh();
    restoreChosenDatabase();
    LoadFirmwareDatabase();
}

void MainController::activate() {
    if (!firstActivation_) return;
    ResetLinkState();
    session_.adaptor().OpenLinkDevice();
    firstActivation_ = false;
    // Plug events are watched from here on; the first change comes soon and fills the list.
    session_.adaptor().start();
    updateGuidance();
    refreshFacts(Facts::All);
}

void MainController::ResetLinkState() {
    drawStatus(QString());
    pollBusy_ = false;
    session_.forgetEsc();
    drawEscLamp(Lamp::Off);
    drawBusyLamp(Lamp::Off);
    drawButtons(false);
    EnableSettingControls(false);
    drawTimer(false);
}

void MainController::EnableSettingControls(bool enable) {
    for (int i = 0; i < kSettingBoxCount; ++i) drawBoxEnabled(static_cast<SettingBox>(i), enable);
    if (!enable) markUnapplied();  // edits of boxes that cannot be applied are no changes
}

void MainController::onTick() {
    if (linkBusy()) return;
    updateGuidance();
    if (noticePending_) {
        // Cleared first: ticks go on while the box is open. An adaptor held by another program
        // is no permission problem: the guidance line names the holder instead.
        noticePending_ = false;
        if (session_.adaptor().status() == AdaptorStatus::CannotOpen) {
            tell(AdaptorOpenNotice(lang_, session_.adaptor().openProblem()));
            return;
        }
    }
    if (!session_.adaptor().adaptorPresent()) {
        // A transfer gave up on the ESC (escConnected clear) and the adaptor has gone with it: no
        // probe will run to bring the disconnected look, so it comes here. An ESC last seen well
        // keeps its look until the adaptor is back and the probe decides.
        if (!session_.link().escConnected() && session_.listed()) {
            session_.disconnect();
            updateGuidance();
        }
        return;
    }
    runSupervisorPass();
}

QString MainController::settingsWorkingText() const {
    return lang_
        .text(QStringLiteral("guide_writing_settings"),
              QStringLiteral("Writing settings to %1 %2 \u2014 do not unplug"))
        .arg(esc().productTitle, esc().controllerName);
}

void MainController::showWorking(const QString& text) {
    note_.clear();
    shownGuidance_.reset();  // the next update says the state again
    view_.setGuidance(Guidance::Working, text);
}

void MainController::updateGuidance() {
    const GuidanceFacts facts = guidanceFacts();
    // Every tick asks; the language file is read only when there is something new to say.
    if (shownGuidance_ && *shownGuidance_ == facts) return;
    // A status text is about the adaptor's ESC: with the adaptor gone, another one may come back.
    if (shownGuidance_ && shownGuidance_->adaptor == AdaptorStatus::Open &&
        facts.adaptor != AdaptorStatus::Open) {
        drawStatus(QString());
    }
    note_.clear();  // it spoke of what was shown before
    shownGuidance_ = facts;
    const Guidance state = GuidanceFor(facts);
    view_.setGuidance(state, GuidanceText(lang_, state, facts));
}

void MainController::showNote(const QString& note) {
    updateGuidance();  // the note holds for the facts as they are now
    note_ = note;
    const Guidance state = GuidanceFor(*shownGuidance_);
    view_.setGuidance(state, note_.isEmpty() ? GuidanceText(lang_, state, *shownGuidance_) : note_);
}

void MainController::dropNote() {
    if (note_.isEmpty()) return;
    note_.clear();
    shownGuidance_.reset();
    updateGuidance();
}

void MainController::showStatus(const StatusText& text, StatusMode mode) {
    if (!text.more.isEmpty()) showNote(text.more);
    say(text, mode);
}

void MainController::runSupervisorPass() {
    pollBusy_ = true;
    refreshFacts();  // a close during the pass asks nothing: no question waits inside it
    drawBusyLamp(Lamp::Off);
    session_.supervisorPass();
    pollBusy_ = false;
    refreshFacts();
    updateGuidance();
    runPendingCommand();
}

void MainController::chooseLanguage(Language language) {
    // The window is disabled meanwhile.
    if (session_.link().held()) return tell(QStringLiteral("busy"));
    if (const QString error = lang_.chooseLanguage(language); !error.isEmpty()) return tell(error);
    refreshFacts(Facts::All);
    drawCaptions();
    if (!esc().databaseVersion.isEmpty()) {
        view_.setVersionLabel(lang_.text(QStringLiteral("lversion"), QString()) +
                              esc().databaseVersion);
    }
    // The guidance line in the new language; an added note was composed in the old one and stays
    // until it is stale.
    if (note_.isEmpty()) {
        shownGuidance_.reset();
        updateGuidance();
    }
}

bool MainController::deferWhilePolling(Command command) {
    // A click that lands while a probe waits for its answer runs right after the pass; the probe
    // and a command never share the link.
    if (!pollBusy_) return false;
    pending_ = command;
    return true;
}

void MainController::runPendingCommand() {
    if (databaseToOpen_) {
        session_.clock().post(0, [this, path = *std::exchange(databaseToOpen_, std::nullopt)] {
            openFirmwareDatabase(path);
        });
    }
    if (pending_ == Command::None) return;
    Command command = pending_;
    pending_ = Command::None;
    session_.clock().post(0, [this, command] {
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
    if (session_.listed()) {
        model_.buttons[static_cast<int>(Button::Upgrade)] = true;
        view_.setButtonEnabled(Button::Upgrade, true);
    }
    view_.setWindowEnabled(true);
    refreshFacts(Facts::All);  // a backup may have been saved
}

SettingValues MainController::boxValues() const {
    SettingValues values{};
    for (int i = 0; i < kSettingBoxCount; ++i) values[i] = model_.boxes[i].selected;
    return values;
}

bool MainController::previewSettingsWrite(SettingsWrite write, const SettingsRecord& wanted,
                                          RecordScope scope, EditsLostBy edits,
                                          const std::optional<SettingValues>& after) {
    if (preview_ == SettingsPreview::Off) return mayDropEdits(edits, after);
    const SettingsChanges changes = ChangesBetween(session_.heldRecord(), wanted, scope);
    if (changes.empty() && !SentWhenNothingChanges(write)) {
        // Nothing is written, so the boxes keep their edits: no question about them.
        say(NothingToChangeText(lang_), StatusMode::Dialog);
        return false;
    }
    if (!mayDropEdits(edits, after)) return false;
    return view_.askQuestion(
        ChangesQuestion(lang_, write, ChangeLines(lang_, lang_.captions().settingLabels, changes)),
        model_.caption);
}

void MainController::applySettings() {
    if (session_.link().held() || !session_.link().escConnected()) return fileToLoad_.reset();
    if (deferWhilePolling(Command::Apply)) return;
    // Held until the result is known, the question included; the dialog opens with the link free.
    HeldLink held(*this);
    const std::optional<SettingsFile> file = std::exchange(fileToLoad_, std::nullopt);
    const SettingValues values = file ? file->values : boxValues();
    // Apply writes the boxes' edits; a loaded file replaces them in the boxes.
    if (!previewSettingsWrite(SettingsWrite::Values,
                              file ? session_.recordOfFile(*file)
                                   : RecordWithValues(RecordOf(esc().settingsBlock), values),
                              file ? Session::scopeOfFile(*file) : RecordScope::Settings,
                              file ? EditsLostBy::LoadSettings : EditsLostBy::Nothing, values)) {
        return;
    }
    view_.setWindowEnabled(false);
    showWorking(settingsWorkingText());  // drops the last command's note
    if (file) {
        for (int i = 0; i < kSettingBoxCount; ++i)
            drawSelected(static_cast<SettingBox>(i), file->values[i]);
    }
    const Result<void> written =
        file ? session_.writeSettingsFile(*file) : session_.writeSettings(values);
    held.reset();
    updateGuidance();  // before the result's dialog
    const QString text = written
                             ? lang_.message(QStringLiteral("setting_succ"))
                             : SettingsFailureWords(lang_, SettingsChange::Apply, written.error(),
                                                    session_.adaptorAfterFailure())
                                   .text();
    say(text, StatusMode::Dialog);
    finishCommand();
}

void MainController::restoreDefaults() {
    if (session_.link().held() || !session_.link().escConnected()) return;
    if (deferWhilePolling(Command::Defaults)) return;
    HeldLink held(*this);
    if (!previewSettingsWrite(
            SettingsWrite::FactoryReset,
            RecordWithValues(RecordOf(esc().settingsBlock), FactorySettingValues()),
            RecordScope::Settings, EditsLostBy::Defaults, FactorySettingValues())) {
        return;
    }
    view_.setWindowEnabled(false);
    dropNote();
    const DefaultsRun run = session_.restoreDefaultsWithBackup(
        [this](const SettingsBackupStep&) { showWorking(settingsWorkingText()); });
    backupToOffer_ = run.backup.path;
    held.reset();
    if (run.stopped()) {
        showNote(run.backup.note);  // the status line keeps its text: nothing was done
        return finishCommand();
    }
    // The result goes to the dialog only and the status line keeps its text; the way back to the
    // settings from before stays on the guidance line.
    showNote(run.backup.note);
    say(run.restored ? lang_.message(QStringLiteral("default_succ"))
                     : SettingsFailureWords(lang_, SettingsChange::Defaults, run.restored.error(),
                                            session_.adaptorAfterFailure())
                           .text(),
        StatusMode::Dialog);
    finishCommand();
}

SettingsChanges MainController::unappliedSettings() const {
    const std::optional<SettingsRecord> held = session_.heldRecord();
    if (!held || !session_.link().escConnected() || !session_.listed() ||
        !model_.boxes[static_cast<int>(SettingBox::Battery)].enabled) {
        return {};
    }
    SettingsChanges changes =
        ChangesBetween(held, RecordWithValues(*held, boxValues()), RecordScope::Settings);
    // A box left empty for a byte beyond its items shows the ESC's value: no edit of the user's.
    const std::array<int, kSettingBoxCount> shown = ValuesOfRecord(*held);
    std::erase_if(changes.settings, [&shown](const SettingChange& c) {
        return c.to == shown[static_cast<int>(c.box)];
    });
    return changes;
}

void MainController::markUnapplied() {
    const SettingsChanges changes = unappliedSettings();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const auto box = static_cast<SettingBox>(i);
        const auto change = std::find_if(changes.settings.begin(), changes.settings.end(),
                                         [box](const SettingChange& c) { return c.box == box; });
        view_.setSettingUnapplied(box, change == changes.settings.end()
                                           ? QString()
                                           : SettingItemName(lang_, box, change->from));
    }
    refreshFacts();  // what a close asks
}

bool MainController::confirmFlash(const QString& version) {
    if (confirmation_ == FlashConfirmation::Given) return true;
    // Asked before the first byte, while nothing runs on the link.
    const QString question =
        lang_
            .text(QStringLiteral("upgrade_confirm"),
                  QStringLiteral("Write firmware %1 to the ESC %2 (%3), which runs %4 now?"))
            .arg(version, esc().controllerName, esc().productTitle, esc().firmwareVersion) +
        QLatin1Char('\n') +
        lang_.text(QStringLiteral("upgrade_confirm_keep"),
                   QStringLiteral("Do not unplug the adaptor or power off the ESC until the "
                                  "upgrade has finished."));
    return view_.askQuestion(question, model_.caption);
}

void MainController::busyToggled() {
    drawBusyLamp(model_.busy == Lamp::Off ? Lamp::On : Lamp::Off);
    followFlashing();
}

void MainController::busyEnded() {
    drawBusyLamp(Lamp::Off);
    followFlashing();
}

void MainController::settingsRead() {
    if (!IsSettingsCapable(esc().productTitle)) return;
    for (const auto& slot : kSettingSlots)
        drawSettingBox(slot.box, slot.factoryIndex, esc().settingsBlock[slot.byte]);
    markUnapplied();  // the boxes show the ESC's values now
}

void MainController::databaseVersion(const QString& version) {
    view_.setVersionLabel(version.isEmpty()
                              ? QString()
                              : lang_.text(QStringLiteral("lversion"), QString()) + version);
}

void MainController::versionsOffered(const QStringList& versions, int installed) {
    model_.versions = versions;
    model_.version = -1;
    view_.clearSoftware();
    for (const QString& v : versions) view_.addSoftware(v);
    view_.setInstalledSoftware(installed);
    // A version reached only through interim versions says so in the list.
    QStringList interims;
    if (auto planned = session_.planUpgrades(versions);
        auto* plans = std::get_if<std::vector<UpgradePlan>>(&planned)) {
        for (const UpgradePlan& plan : *plans) interims << InterimsOf(plan);
    }
    view_.setSoftwareWays(interims);
    const bool found = !versions.isEmpty();
    drawEscLamp(found ? Lamp::On : Lamp::Off);
    drawButtons(found);
    model_.version = found ? 0 : -1;
    view_.setSoftwareIndex(model_.version);
    model_.versionsEnabled = found;
    view_.setSoftwareEnabled(found);
}

void MainController::escListed() {
    view_.removeDeviceItemsAfterFirst();
    // What the ESC reports, as it reports it: the list and the guidance line spell it so too.
    view_.addDeviceItem(QStringLiteral("ESC Driver Version ") + esc().firmwareVersion);
    drawEscLamp(Lamp::On);
}

void MainController::escLost() {
    view_.removeDeviceItemsAfterFirst();
    drawEscLamp(Lamp::Off);
    drawStatus(QString());
    model_.versionsEnabled = false;
    view_.setSoftwareEnabled(false);
    drawButtons(false);
    EnableSettingControls(false);
}

void MainController::writeStarted(uint64_t bytes) {
    shownStage_ = {0, 0};
    model_.progressMaximum = static_cast<int>(bytes);
    view_.setProgressMaximum(model_.progressMaximum);
    model_.progress = 0;
    view_.setProgressPosition(0);
    model_.progressShown = true;
    view_.setProgressVisible(true);
    followFlashing();
}

void MainController::writeEnded() {
    model_.progressShown = false;
    view_.setProgressVisible(false);
    followFlashing();
}

void MainController::writeProgress(const WriteStage& stage) {
    // The bar counts the bytes the ESC acknowledged: the images' weights are their sizes.
    // The stage and its words change once per image; the bar with every block.
    if (stage.image > 0 && std::pair(stage.release, stage.image) != shownStage_) {
        shownStage_ = {stage.release, stage.image};
        view_.setProgressStage(stage.image, stage.images, stage.release, stage.releases);
        // The guidance line says what runs while it runs, in the window's own words.
        const QString where =
            stage.releases > 1
                ? lang_
                      .text(QStringLiteral("guide_writing_way"),
                            QStringLiteral("step %1 of %2, image %3 of %4"))
                      .arg(stage.release)
                      .arg(stage.releases)
                      .arg(stage.image)
                      .arg(stage.images)
                : lang_
                      .text(QStringLiteral("guide_writing_image"), QStringLiteral("image %1 of %2"))
                      .arg(stage.image)
                      .arg(stage.images);
        showWorking(lang_
                        .text(QStringLiteral("guide_writing"),
                              QStringLiteral("Writing %1 to %2 %3 \u2014 do not unplug (%4)"))
                        .arg(stage.version, esc().productTitle, esc().controllerName, where));
    }
    // The bar moves by at least a 256th of its length (and always to its end): a finer step
    // shows nothing on a small bar, and each drawing wakes the window's thread.
    const int done = static_cast<int>(stage.done);
    const int step = std::max(1, model_.progressMaximum / 256);
    if (done < model_.progress || done - model_.progress >= step ||
        (done != model_.progress && done >= model_.progressMaximum)) {
        model_.progress = done;
        view_.setProgressPosition(done);
    }
    followFlashing();
}

}  // namespace velmora
