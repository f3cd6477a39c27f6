#include "firmware/upgrade_rules.h"

#include <algorithm>
#include <cstdint>

namespace velmora {
namespace {

QString questionText(const QString& current, const QString& chosen) {
    // Two blanks before "updated", as the users have always seen it.
    return QStringLiteral("The current version (") + current +
           QStringLiteral(") can not be  updated to the version (") + chosen +
           QStringLiteral(") directly, do you want to update it to the interim version?");
}

// Appends a positive number's decimal digits, as arg() writes it, without a temporary string.
void appendNumber(QString& text, int number) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (n > 0) text.append(QLatin1Char(digits[--n]));
}

}  // namespace

QString UpgradeRefusalText(const QString& current, const QString& chosen) {
    return QStringLiteral("The current version (") + current +
           QStringLiteral(") can not be updated to the version (") + chosen + QStringLiteral(")!");
}

QString RuleSection(const QString& productTitle, const QString& controllerName) {
    return productTitle + QLatin1Char(' ') + controllerName;
}

int RuleInteger(const QString& raw) {
    QString digits = raw.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) return 0;
    for (const QChar c : digits) {
        const bool decimal = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!decimal && !(base == 16 && hexLetter)) return 0;
    }
    bool ok = false;
    qlonglong value = digits.toLongLong(&ok, base);
    if (!ok) return 0;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int>(value);
}

RuleDecision DecideUpgrade(const RuleLookup& lookup, const QString& currentVersion,
                           const QString& chosenVersion) {
    RuleDecision decision;
    decision.target = chosenVersion;
    if (chosenVersion.isEmpty()) return decision;

    // No real rule file comes near these counts; a hostile one must not keep the window busy.
    constexpr int kMaxRuleCount = 1000;
    const int batches = std::min(RuleInteger(lookup(QStringLiteral("batch"))), kMaxRuleCount);
    if (batches <= 0) return decision;

    int current = 0;
    int chosen = 0;
    // A hostile file may list a million versions; one key buffer, rewritten in place, keeps each
    // of those lookups free of allocations.
    QString key;
    key.reserve(32);
    for (int k = batches; k >= 1; --k) {
        key.truncate(0);
        key.append(QLatin1String("versionnum"));
        appendNumber(key, k);
        const int count = std::min(RuleInteger(lookup(key)), kMaxRuleCount);
        if (count <= 0) continue;
        key.truncate(0);
        key.append(QLatin1String("version"));
        appendNumber(key, k);
        key.append(QLatin1Char('_'));
        const qsizetype prefix = key.size();
        for (int j = 1; j <= count; ++j) {
            key.truncate(prefix);
            appendNumber(key, j);
            const QString listed = lookup(key);
            if (listed == currentVersion) current = k;
            if (listed == chosenVersion) chosen = k;
        }
    }

    if (current == 0 || chosen == 0) {
        decision.kind = RuleDecision::Kind::Refuse;
        decision.target.clear();
        decision.message = UpgradeRefusalText(currentVersion, chosenVersion);
        return decision;
    }
    if (current == chosen) return decision;

    decision.target.clear();
    decision.interimKey = QStringLiteral("%1%2")
                              .arg(current > chosen ? QStringLiteral("down") : QStringLiteral("up"))
                              .arg(current);
    decision.interim = lookup(decision.interimKey);
    if (decision.interim.isEmpty()) {
        decision.kind = RuleDecision::Kind::Refuse;
        decision.message = UpgradeRefusalText(currentVersion, chosenVersion);
    } else {
        decision.kind = RuleDecision::Kind::AskInterim;
        decision.message = questionText(currentVersion, chosenVersion);
    }
    return decision;
}

}  // namespace velmora
