#pragma once
// The whole way from the ESC's version to the chosen one, worked out from the upgrade rules before
// anything is written: the versions to write in order, or why there is no way.

#include <QString>
#include <QStringList>

#include "firmware/upgrade_rules.h"

namespace velmora {

// More interim versions than this on one way means rules no vendor writes; the way is refused.
inline constexpr int kMaxInterimVersions = 8;

struct UpgradePlan {
    enum class Kind {
        Nothing,         // no version chosen
        Direct,          // steps holds the chosen version alone
        ThroughInterim,  // steps holds the interim versions, then the chosen one
        Refused,         // no way; refusal says why; steps is empty
    };
    Kind kind = Kind::Nothing;
    // Versions to write, in order; each at most once, the last is the chosen one.
    QStringList steps;
    QString question;  // ThroughInterim: what the user is asked before the first interim version
    QString refusal;   // Refused: what the user is told

    // The version to write first; empty when there is none.
    QString first() const { return steps.value(0); }
};

// Walks the rules from currentVersion to chosenVersion. Where the rules name as interim version the
// one the ESC would already run at that point, the way goes on to the chosen version directly:
// otherwise the rule file's own way (up to the interim version, then across) could never be
// completed. A way that would come back to a version already on it, or that ends before the chosen
// version, is refused before anything is written.
UpgradePlan PlanUpgrade(const RuleValues& rules, const QString& currentVersion,
                        const QString& chosenVersion);

}  // namespace velmora
