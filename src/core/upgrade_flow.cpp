// The Upgrade button: the rules' way to the chosen version, the questions, one write per click,
// and a result that says what the ESC reports afterwards.

#include <QFileInfo>

#include "core/main_controller.h"
#include "firmware/catalogue.h"
#include "firmware/flashing.h"

namespace velmora {

QString MainController::chooseUpgradeTarget() {
    auto planned = session_.planUpgrade(lastUpgrade_.chosen);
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
    if (!confirmFlash(target)) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
        return QString();
    }
    return target;
}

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
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Upgrade)) return;
    // Held through the questions (the supervisor waits) and the write; the result's dialog opens
    // with the link free.
    std::optional<LinkSessionGuard> held(std::in_place, state_);
    view_.setWindowEnabled(false);

    lastUpgrade_ = UpgradeReport{};
    lastUpgrade_.chosen = view_.softwareText();
    lastUpgrade_.versionBefore = state_.firmwareVersion;
    // A click that goes on from the interim version the last click wrote, to the same choice, is
    // the same upgrade: the settings saved before its first write are the user's.
    const bool continuing = afterInterim_ && afterInterim_->productTitle == state_.productTitle &&
                            afterInterim_->controllerName == state_.controllerName &&
                            afterInterim_->chosen == lastUpgrade_.chosen &&
                            session_.escReports(afterInterim_->interim);
    if (!continuing) afterInterim_.reset();

    const QString target = chooseUpgradeTarget();
    if (target.isEmpty()) {
        held.reset();
        finishCommand();
        return;
    }
    const ReleaseWrite write =
        session_.writeRelease(target, continuing ? BackupFirst::AlreadyMade : BackupFirst::Yes);
    if (continuing) {
        lastUpgrade_.backup = afterInterim_->backup;
        session_.setUpgradeBackupNote(afterInterim_->backupNote);
    } else {
        lastUpgrade_.backup =
            session_.upgradeBackupNote().isEmpty() ? QString() : lastSettingsBackup();
    }
    if (write.stoppedBeforeWriting) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
        lastUpgrade_.failure = write.failure;
        ShowStatus(view_, write.failure, StatusMode::Line);
        held.reset();
        finishCommand();
        return;
    }
    lastUpgrade_.written = target;
    QString text;
    if (write.failure.isEmpty()) {
        lastUpgrade_.outcome = UpgradeReport::Outcome::Written;
        lastUpgrade_.after = write.after;
        if (write.after != AfterWrite::NoAnswer) lastUpgrade_.versionAfter = state_.firmwareVersion;
        afterInterim_.reset();
        if (write.after == AfterWrite::ReportsIt && target != lastUpgrade_.chosen) {
            // After an interim step the list keeps the user's choice for the next click.
            const auto chosen = session_.offeredVersions().indexOf(lastUpgrade_.chosen);
            if (chosen >= 0 && session_.listed()) {
                view_.setSoftwareIndex(static_cast<int>(chosen));
            }
            afterInterim_ = InterimStep{
                state_.productTitle, state_.controllerName, target,
                lastUpgrade_.chosen, lastUpgrade_.backup,   session_.upgradeBackupNote()};
        }
        held.reset();
        state_.messageKey = write.after == AfterWrite::ReportsIt ? QStringLiteral("upgrade_succ")
                            : write.after == AfterWrite::NoAnswer
                                ? QStringLiteral("upgrade_unconfirmed")
                                : QStringLiteral("upgrade_other_version");
        text = upgradeResultText();
    } else {
        lastUpgrade_.outcome = UpgradeReport::Outcome::Failed;
        lastUpgrade_.failure = write.failure;
        held.reset();
        state_.messageKey = QStringLiteral("upgrade_fail");
        text = lang_.message(state_.messageKey) + QLatin1Char('(') + write.failure +
               QLatin1Char(')') + QStringLiteral(" \u2014 ") +
               UpgradeFailureAdvice(lang_, write.failure,
                                    static_cast<int>(session_.bytesAcknowledged()));
    }
    if (const QString& note = session_.upgradeBackupNote(); !note.isEmpty()) {
        text +=
            (text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) + note;
    }
    ShowStatus(view_, text, StatusMode::Both);
    updateGuidance();
    finishCommand();
}

}  // namespace velmora
