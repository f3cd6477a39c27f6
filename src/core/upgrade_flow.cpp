// The Upgrade button: the rules' whole way to the chosen version, asked about once, written in one
// go, and one result that says what the ESC reports afterwards.

#include "core/main_controller.h"

namespace velmora {

QString WayText(const LangTable& lang, const QString& from, const UpgradePlan& plan) {
    QStringList way{from};
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        way << (i + 1 < plan.steps.size() ? lang.text(QStringLiteral("upgrade_way_interim"),
                                                      QStringLiteral("%1 (interim)"))
                                                .arg(plan.steps[i])
                                          : plan.steps[i]);
    }
    return lang
        .text(QStringLiteral("upgrade_way"),
              QStringLiteral("%1: %2 writes. Do not unplug or power off."))
        .arg(way.join(QStringLiteral(" \u2192 ")))
        .arg(plan.steps.size());
}

std::optional<UpgradePlan> MainController::chooseUpgradeWay() {
    auto planned = session_.planUpgrade(lastUpgrade_.chosen);
    if (const QString* error = std::get_if<QString>(&planned)) {
        say(*error, StatusMode::Line);
        view_.showMessageBox(*error, QStringLiteral("Information"));
        return std::nullopt;
    }
    const UpgradePlan plan = std::get<UpgradePlan>(planned);
    const QString caption = QStringLiteral("Information");
    if (plan.kind == UpgradePlan::Kind::Direct || plan.kind == UpgradePlan::Kind::ThroughInterim) {
        // The ESC is read afresh after an upgrade: edits not applied would be gone without a word.
        if (!mayDropEdits(EditsLostBy::Upgrade)) {
            lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
            return std::nullopt;
        }
    }
    switch (plan.kind) {
        case UpgradePlan::Kind::Nothing:
            return std::nullopt;
        case UpgradePlan::Kind::Refused:
            view_.showMessageBox(plan.refusal, caption);
            lastUpgrade_.outcome = UpgradeReport::Outcome::Refused;
            return std::nullopt;
        case UpgradePlan::Kind::ThroughInterim:
            // One question for the whole way: the rules' own question, then the way itself.
            lastUpgrade_.interim = plan.first();
            if (confirmation_ == FlashConfirmation::Ask &&
                !view_.askQuestion(plan.question + QLatin1Char('\n') +
                                       WayText(lang_, state_.firmwareVersion, plan),
                                   caption)) {
                lastUpgrade_.outcome = UpgradeReport::Outcome::InterimDeclined;
                return std::nullopt;
            }
            return plan;
        case UpgradePlan::Kind::Direct:
            if (!confirmFlash(plan.first())) {
                lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
                return std::nullopt;
            }
            return plan;
    }
    return std::nullopt;
}

void MainController::upgradeFirmware() {
    if (state_.linkSession || !state_.escConnected) return;
    if (deferWhilePolling(Command::Upgrade)) return;
    // Held through the question (the supervisor waits) and the writes; the result's dialog opens
    // with the link free.
    HeldLink held(*this);
    view_.setWindowEnabled(false);
    dropNote();
    // Put back when the user stops before anything is written: the progress text is over then.
    const QString lineBefore = model_.status;

    lastUpgrade_ = UpgradeReport{};
    lastUpgrade_.chosen = model_.versions.value(model_.version);
    lastUpgrade_.versionBefore = state_.firmwareVersion;
    const std::optional<UpgradePlan> plan = chooseUpgradeWay();
    if (!plan) {
        held.reset();
        return finishCommand();
    }
    const UpgradeRun run = session_.upgradeAlong(plan->steps);
    held.reset();
    updateGuidance();  // before the result's dialog
    lastUpgrade_.backup = run.backup;
    backupToOffer_ = run.backup;
    lastUpgrade_.written = run.written.value(run.written.size() - 1);
    lastUpgrade_.failure = run.end == UpgradeRun::End::Failed ? run.text : QString();
    if (!run.written.isEmpty()) {
        lastUpgrade_.after = run.lastAfter;
        if (run.confirmed) lastUpgrade_.versionAfter = run.after;
    }
    switch (run.end) {
        case UpgradeRun::End::Upgraded:
            lastUpgrade_.outcome = UpgradeReport::Outcome::Written;
            state_.messageKey = QStringLiteral("upgrade_succ");
            break;
        case UpgradeRun::End::NotConfirmed:
            lastUpgrade_.outcome = UpgradeReport::Outcome::Written;
            state_.messageKey = QStringLiteral("upgrade_unconfirmed");
            break;
        case UpgradeRun::End::Stopped:
            // Like a declined question: the status line keeps its text; why nothing was written
            // is on the guidance line.
            lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
            drawStatus(lineBefore);
            showNote(run.text);
            return finishCommand();
        case UpgradeRun::End::Interrupted:  // the window asks no write to stop
        case UpgradeRun::End::Failed:
            lastUpgrade_.outcome = UpgradeReport::Outcome::Failed;
            state_.messageKey = lastUpgrade_.after == AfterWrite::ReportsOther
                                    ? QStringLiteral("upgrade_other_version")
                                    : QStringLiteral("upgrade_fail");
            break;
    }
    showStatus({run.line, run.more, run.text}, StatusMode::Both);
    finishCommand();
}

}  // namespace velmora
