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
    using Kind = UpgradeWay::Kind;
    const UpgradeWay way = session_.upgradeWay(lastUpgrade_.chosen);
    const QString caption = QStringLiteral("Information");
    if (way.kind == Kind::Direct || way.kind == Kind::ThroughInterim) {
        // The ESC is read afresh after an upgrade: edits not applied would be gone without a word.
        if (!mayDropEdits(EditsLostBy::Upgrade)) {
            lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
            return std::nullopt;
        }
    }
    switch (way.kind) {
        case Kind::RulesUnusable:
            say(way.problem, StatusMode::Line);
            view_.showMessageBox(way.problem, caption);
            return std::nullopt;
        case Kind::NothingToWrite:
            return std::nullopt;
        case Kind::Refused:
            view_.showMessageBox(way.problem, caption);
            lastUpgrade_.outcome = UpgradeReport::Outcome::Refused;
            return std::nullopt;
        case Kind::ThroughInterim:
            // One question for the whole way: the rules' own question, then the way itself.
            lastUpgrade_.interim = way.plan.first();
            if (confirmation_ == FlashConfirmation::Ask &&
                !view_.askQuestion(way.plan.question + QLatin1Char('\n') +
                                       WayText(lang_, esc().firmwareVersion, way.plan),
                                   caption)) {
                lastUpgrade_.outcome = UpgradeReport::Outcome::InterimDeclined;
                return std::nullopt;
            }
            return way.plan;
        case Kind::Direct:
            if (!confirmFlash(way.plan.first())) {
                lastUpgrade_.outcome = UpgradeReport::Outcome::NotConfirmed;
                return std::nullopt;
            }
            return way.plan;
    }
    return std::nullopt;
}

void MainController::upgradeFirmware() {
    if (session_.link().held() || !session_.link().escConnected()) return;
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
    lastUpgrade_.versionBefore = esc().firmwareVersion;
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
            break;
        case UpgradeRun::End::NotConfirmed:
            lastUpgrade_.outcome = UpgradeReport::Outcome::Written;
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
            break;
    }
    showStatus({run.line, run.more, run.text}, StatusMode::Both);
    finishCommand();
}

}  // namespace velmora
