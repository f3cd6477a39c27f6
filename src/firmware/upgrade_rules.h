#pragma once
// The upgrade policy of "version_control.ini": versions are grouped into numbered batches, and a
// change between batches must go through the interim version named for the ESC's current batch.

#include <QHash>
#include <QString>

namespace velmora {

inline constexpr char kRuleFileName[] = "version_control.ini";
// Rule files list a few versions per product; this leaves room for very large vendor files while a
// file beyond it refuses the upgrade instead of being taken as no rules at all.
inline constexpr qint64 kMaxRuleFileBytes = 16 * 1024 * 1024;

// The section "<productTitle> <controllerName>" of the rule file as the INI reader gives it: keys
// in lower case, raw values. A missing key reads as empty.
using RuleValues = QHash<QString, QString>;

struct RuleDecision {
    enum class Kind {
        Direct,      // flash target (possibly empty: nothing was chosen, nothing to flash)
        Refuse,      // show message in an information box; flash nothing
        AskInterim,  // ask message (Yes/No); on Yes flash interim, on No nothing
    };
    Kind kind = Kind::Direct;
    QString target;      // Direct: the chosen version name
    QString interim;     // AskInterim: the "down"c / "up"c value
    QString interimKey;  // AskInterim: that key, for reading it again after the answer
    QString message;     // Refuse / AskInterim: the text to show
};

// The text that refuses a change for which the rules give no way.
QString UpgradeRefusalText(const QString& currentVersion, const QString& chosenVersion);

// Section name of the rule file for an ESC.
QString RuleSection(const QString& productTitle, const QString& controllerName);

// Integer value as the INI reader takes it: an optional sign, then decimal digits or hex digits
// after "0x" or "$", fitting 32 bits; anything else gives 0 (the default of every rule count).
int RuleInteger(const QString& raw);

// Decides how to go from the ESC's current version to the chosen one. A version listed in several
// batches counts in the lowest of them. When rules exist (batch > 0) but the current or the chosen
// version is in no batch, the change is refused: an unlisted version gives no way to tell whether
// the vendor allows the path. An empty choice is Direct with an empty target. Batch k lists the
// versions version<k>_1 to version<k>_<versionnum<k>>; a place it lists without a version reads as
// an empty version.
RuleDecision DecideUpgrade(const RuleValues& rules, const QString& currentVersion,
                           const QString& chosenVersion);

}  // namespace velmora
