// The Upgrade button: the rules' way to the chosen version, the questions, one write per click,
// and a result that says what the ESC reports afterwards.

#include <QFileInfo>

#include "firmware/catalogue.h"
#include "firmware/flashing.h"
#include "logic/main_controller.h"

namespace velmora {

// The name in the version list need not be the text the ESC reports. When the two differ, the
// catalogue row for that name is fetched and its version compared instead; a failed lookup counts
// as no match.
bool MainController::escReports(const QString& versionName) const {
    const QString now = state_.firmwareVersion;
    if (now.isEmpty()) return false;
    if (now == versionName) return true;
    const auto row =
        FetchPackage(state_.databasePath, state_.controllerName, state_.productTitle, versionName);
    const auto* release = std::get_if<PackageRow>(&row);
    return release != nullptr && release->version == now;
}

// Prepares the package, saves the settings, writes, then identifies the ESC again, in that order.
// An empty failure in the result means the write went through, and only then does after carry a
// finding. With BackupFirst::AlreadyMade, backupNote_ is left alone for the caller to fill.
ReleaseWrite MainController::writeRelease(const QString& versionName, BackupFirst backup) {
    ReleaseWrite result;
    if (backup == BackupFirst::Yes) backupNote_.clear();
    // upgradeFirmware hands this position to UpgradeFailureAdvice. Without the reset, a package
    // that cannot be prepared would be judged by how far an earlier write came.
    view_.setProgressPosition(0);  // what the ESC acknowledged of this write, nothing yet
    auto prepared = prepareFirmware(versionName);
    if (const Error* error = std::get_if<Error>(&prepared)) {
        result.failure = error->text;
        return result;
    }
    // Saved only now: a damaged package or a refusal leaves no copy behind.
    if (backup == BackupFirst::Yes) {
        const SettingsBackupStep saved = backupSettingsFirst();
        // Kept even when the write goes ahead, since the note may say that saving failed and the
        // user chose to go on.
        backupNote_ = saved.note;
        if (!saved.goAhead) {
            result.failure = saved.note;
            result.stoppedBeforeWriting = true;
            return result;
        }
    }
    flashing_ = true;
    const Result<void> written = writeFirmware(std::get<PreparedFirmware>(prepared));
    flashing_ = false;
    if (!written) result.failure = written.error().text;
    // After a failed write the state keeps the version and connection known before it; only a
    // successful one gets the new identification below.
    if (!result.failure.isEmpty()) return result;

    // Identified again at once, so the Device menu and the list show what the ESC runs now. The
    // version from before is no longer the ESC's: only its answer tells what it runs.
    state_.firmwareVersion.clear();
    // Cleared before the probe, because the checks below take a version or a connection as a sign
    // that the ESC answered. A value left from before the write would pass for an answer.
    state_.escConnected = false;
    settingsRead_ = false;
    const bool done = probeEsc() && readFreshEsc();
    // An ESC that connected but could not be read in full stays connected; only one that is not
    // connected goes through the disconnect.
    if (!done && !state_.escConnected) disconnectStep();
    // Either a version or a connection is enough to count as an answer; NoAnswer needs both to be
    // missing.
    if (state_.firmwareVersion.isEmpty() && !state_.escConnected) {
        result.after = AfterWrite::NoAnswer;
    } else {
        result.after = escReports(versionName) ? AfterWrite::ReportsIt : AfterWrite::ReportsOther;
    }
    return result;
}

// Returns the version to write with this click, or an empty string when nothing is to be written.
// A refusal or a declined question is noted in lastUpgrade_.outcome; a planning error or a plan of
// kind Nothing leaves the outcome of the fresh report.
QString MainController::chooseUpgradeTarget() {
    auto planned = planUpgrade(lastUpgrade_.chosen);
    if (const QString* error = std::get_if<QString>(&planned)) {
        ShowStatus(view_, *error, StatusMode::Line);
        view_.showMessageBox(*error, QStringLiteral("Information"));
        return QString();
    }
    const UpgradePlan plan = std::get<UpgradePlan>(planned);
    const QString caption = QStringLiteral("Information");
    QString target;
    switch (plan.kind) {
        case UpgradePlan::Kind::Nothing:
            return QString();
        case UpgradePlan::Kind::Refused:
            view_.showMessageBox(plan.refusal, caption);
            lastUpgrade_.outcome = UpgradeReport::Outcome::Refused;
            return QString();
        case UpgradePlan::Kind::ThroughInterim: {
            // One step per click: the interim version now, the rest when the user clicks again.
            lastUpgrade_.interim = plan.first();
            const QString question = plan.question + QLatin1Char('\n') +
                                     lang_
                                         .text(QStringLiteral("upgrade_interim_name"),
                                               QStringLiteral("Interim version: %1"))
                                         .arg(plan.first());
            // The interim version is already in the report at this point, so a declined step still
            // names it.
            if (!view_.askQuestion(question, caption)) {
                lastUpgrade_.outcome = UpgradeReport::Outcome::InterimDeclined;
                return QString();
            }
            target = plan.first();
            break;
        }
        case UpgradePlan::Kind::Direct:
            target = plan.first();
            break;
    }
    // Both routes meet here, so an interim step takes two yeses: one to the detour and one to the
    // flash itself.
    if (!confirmFlash(target)) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
        return QString();
    }
    return target;
}

QString AfterWriteText(const LangTable& lang, AfterWrite after, const QString& version,
                       const QString& reported) {
    switch (after) {
        case AfterWrite::NoAnswer:
            return lang
                .text(QStringLiteral("upgrade_unconfirmed"),
                      QStringLiteral("Firmware %1 written; the ESC did not answer afterwards, so "
                                     "its version is not confirmed."))
                .arg(version);
        case AfterWrite::ReportsOther:
            // Filling both markers in one call keeps a '%' inside the ESC's own version text from
            // being taken for a marker.
            return lang
                .text(QStringLiteral("upgrade_other_version"),
                      QStringLiteral("The firmware was written, but the ESC now reports %1, not "
                                     "%2."))
                .arg(reported, version);
        case AfterWrite::ReportsIt:
            break;
    }
    return lang.message(QStringLiteral("upgrade_succ")) + QLatin1Char(' ') +
           lang.text(QStringLiteral("upgrade_now"), QStringLiteral("The ESC now runs %1."))
               .arg(reported);
}

// Needs after, written, chosen, interim and versionAfter filled in lastUpgrade_. The interim text
// appears only when the ESC confirms the interim version; without that, the ordinary texts name
// the version written, not the one chosen.
QString MainController::upgradeResultText() const {
    const UpgradeReport& u = lastUpgrade_;
    if (u.after == AfterWrite::ReportsIt && !u.interim.isEmpty() && u.written != u.chosen) {
        return lang_.message(QStringLiteral("upgrade_succ")) + QLatin1Char(' ') +
               lang_
                   .text(QStringLiteral("upgrade_now_interim"),
                         QStringLiteral("The ESC now runs %1, an interim version; upgrade "
                                        "again to reach %2."))
                   .arg(u.versionAfter, u.chosen);
    }
    return AfterWriteText(lang_, u.after, u.written, u.versionAfter);
}

void MainController::upgradeFirmware() {
    // These two returns come before linkSession is taken, so they need no cleanup. Each later exit
    // must clear linkSession and call finishCommand.
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Upgrade)) return;
    state_.linkSession = true;
    view_.setWindowEnabled(false);

    lastUpgrade_ = UpgradeReport{};
    lastUpgrade_.chosen = view_.softwareText();
    // Taken now, because writeRelease clears state_.firmwareVersion after a successful write.
    lastUpgrade_.versionBefore = state_.firmwareVersion;
    // A click that goes on from the interim version the last click wrote, to the same choice, is
    // the same upgrade: the settings saved before its first write are the user's.
    const bool continuing = afterInterim_ && afterInterim_->productTitle == state_.productTitle &&
                            afterInterim_->controllerName == state_.controllerName &&
                            afterInterim_->chosen == lastUpgrade_.chosen &&
                            escReports(afterInterim_->interim);
    // Example: the user chooses C and the first click writes interim B. A second click with C
    // still chosen and B reported continues, and makes no new copy. Choosing D instead, or
    // attaching another product or controller, starts afresh with its own copy.
    if (!continuing) afterInterim_.reset();

    const QString target = chooseUpgradeTarget();
    // afterInterim_ survives a declined question, so a later click can still continue the same
    // upgrade.
    if (target.isEmpty()) {
        state_.linkSession = false;
        finishCommand();
        return;
    }
    const ReleaseWrite write =
        writeRelease(target, continuing ? BackupFirst::AlreadyMade : BackupFirst::Yes);
    // Must come before afterInterim_ is reset below, as the path and note of the first copy are
    // held there.
    if (continuing) {
        lastUpgrade_.backup = afterInterim_->backup;
        backupNote_ = afterInterim_->backupNote;
    } else {
        // When the package could not be prepared no copy was tried and the note is empty. The test
        // keeps the path of an earlier command's copy out of this report.
        lastUpgrade_.backup = backupNote_.isEmpty() ? QString() : lastSettingsBackup();
    }
    if (write.stoppedBeforeWriting) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
        lastUpgrade_.failure = write.failure;
        ShowStatus(view_, write.failure, StatusMode::Line);
        state_.linkSession = false;
        finishCommand();
        return;
    }
    // Set for a failed write as well; outcome tells whether it succeeded.
    lastUpgrade_.written = target;
    QString text;
    if (write.failure.isEmpty()) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::Written;
        lastUpgrade_.after = write.after;
        if (write.after != AfterWrite::NoAnswer) lastUpgrade_.versionAfter = state_.firmwareVersion;
        // Not reached after a failed write, so a retry can still count as continuing while the ESC
        // reports the interim version.
        afterInterim_.reset();
        if (write.after == AfterWrite::ReportsIt && target != lastUpgrade_.chosen) {
            // After an interim step the list keeps the user's choice for the next click.
            const auto chosen = softwareItems_.indexOf(lastUpgrade_.chosen);
            if (chosen >= 0 && view_.escLamp() == Lamp::On) {
                view_.setSoftwareIndex(static_cast<int>(chosen));
            }
            // The copy's path and note are handed on, so with two interim steps the third click
            // still points to the settings saved before the first write.
            afterInterim_ = InterimStep{state_.productTitle, state_.controllerName, target,
                                        lastUpgrade_.chosen, lastUpgrade_.backup,   backupNote_};
        }
        state_.linkSession = false;
        state_.messageKey = write.after == AfterWrite::ReportsIt ? QStringLiteral("upgrade_succ")
                            : write.after == AfterWrite::NoAnswer
                                ? QStringLiteral("upgrade_unconfirmed")
                                : QStringLiteral("upgrade_other_version");
        text = upgradeResultText();
    } else {
        lastUpgrade_.outcome = UpgradeReport::Outcome::Failed;
        lastUpgrade_.failure = write.failure;
        state_.linkSession = false;
        state_.messageKey = QStringLiteral("upgrade_fail");
        text = lang_.message(state_.messageKey) + QLatin1Char('(') + write.failure +
               QLatin1Char(')') + QStringLiteral(" \u2014 ") +
               UpgradeFailureAdvice(lang_, write.failure, view_.progressPosition());
    }
    // Joined so that one full stop stands between the two: a text ending in '.' gets a space, any
    // other gets ". ". A continuing click repeats the note of the first copy.
    if (!backupNote_.isEmpty()) {
        text += (text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                backupNote_;
    }
    ShowStatus(view_, text, StatusMode::Both);
    updateGuidance();
    finishCommand();
}

}  // namespace velmora
