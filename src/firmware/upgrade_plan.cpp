/*
 * Chains single decisions of DecideUpgrade into a whole way: each round asks for the next move
 * from the version reached so far, and an interim version it names is where the next round starts.
 * The loop ends because no interim version is added twice and their number is capped.
 */
#include "firmware/upgrade_plan.h"

namespace velmora {

namespace {

// Starts from a fresh plan, so steps and a question gathered before the refusal are dropped.
UpgradePlan Refused(const QString& refusal) {
    UpgradePlan plan;
    plan.kind = UpgradePlan::Kind::Refused;
    plan.refusal = refusal;
    return plan;
}

}  // namespace

UpgradePlan PlanUpgrade(const RuleValues& rules, const QString& currentVersion,
                        const QString& chosenVersion) {
    UpgradePlan plan;
    if (chosenVersion.isEmpty()) return plan;
    QString at = currentVersion;
    for (;;) {
        const RuleDecision decision = DecideUpgrade(rules, at, chosenVersion);
        switch (decision.kind) {
            case RuleDecision::Kind::Direct:
                plan.steps << chosenVersion;
                plan.kind = plan.steps.size() == 1 ? UpgradePlan::Kind::Direct
                                                   : UpgradePlan::Kind::ThroughInterim;
                return plan;
            case RuleDecision::Kind::Refuse:
                // After the first step the decision's own message would name the interim version
                // as the current one, so the text is built anew from currentVersion.
                if (plan.steps.isEmpty()) return Refused(decision.message);
                return Refused(UpgradeRefusalText(currentVersion, chosenVersion) +
                               QLatin1Char('\n') +
                               QStringLiteral("The upgrade rules lead to the interim version %1, "
                                              "but give no way from there to %2.")
                                   .arg(at, chosenVersion));
            case RuleDecision::Kind::AskInterim:
                break;
        }
        // Example: 1.0 to 3.0, with 1.9 as interim version for both 1.0 and 1.9. Round one adds
        // 1.9, round two gets 1.9 again and ends with 1.9, 3.0.
        if (decision.interim == at || decision.interim == chosenVersion) {
            // Already on the interim version the rules ask for, or that is the chosen one: the
            // next step is the chosen version.
            plan.steps << chosenVersion;
            plan.kind = plan.steps.size() == 1 ? UpgradePlan::Kind::Direct
                                               : UpgradePlan::Kind::ThroughInterim;
            return plan;
        }
        // Must follow the test above: an interim version equal to at would count as a circle here.
        if (decision.interim == currentVersion || plan.steps.contains(decision.interim)) {
            return Refused(UpgradeRefusalText(currentVersion, chosenVersion) + QLatin1Char('\n') +
                           QStringLiteral("The upgrade rules go in a circle through %1 and never "
                                          "reach %2.")
                               .arg(decision.interim, chosenVersion));
        }
        // Only interim versions are in steps here: eight pass, a ninth is refused.
        if (plan.steps.size() >= kMaxInterimVersions) {
            return Refused(UpgradeRefusalText(currentVersion, chosenVersion) + QLatin1Char('\n') +
                           QStringLiteral("The upgrade rules need more than %1 interim versions "
                                          "to reach %2.")
                               .arg(kMaxInterimVersions)
                               .arg(chosenVersion));
        }
        if (plan.steps.isEmpty()) plan.question = decision.message;
        plan.steps << decision.interim;
        at = decision.interim;
    }
}

}  // namespace velmora
