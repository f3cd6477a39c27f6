#include "firmware/upgrade_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora {
namespace {

QString questionText(const QString& current, const QString& chosen) {
    // Two blanks before "updated", as the users have always seen it.
    return QStringLiteral("The current version (") + current +
           QStringLiteral(") can not be  updated to the version (") + chosen +
           QStringLiteral(") directly, do you want to update it to the interim version?");
}

// No real rule file comes near these counts; a hostile one must not keep the window busy.
constexpr int kMaxRuleCount = 1000;

// The number in a rule key as the batch search names it: decimal digits without a leading zero, at
// most kMaxRuleCount. 0 when the text is no such number.
int KeyNumber(QStringView digits) {
    if (digits.isEmpty() || digits.size() > 4 || digits.front() == u'0') return 0;
    int number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return 0;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number <= kMaxRuleCount ? number : 0;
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
    // A missing key reads as empty.
    if (raw.isEmpty()) return 0;
    QStringView digits = QStringView(raw).trimmed();
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.sliced(1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.sliced(2);
    } else if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.sliced(1);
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

RuleDecision DecideUpgrade(const RuleValues& rules, const QString& currentVersion,
                           const QString& chosenVersion) {
    RuleDecision decision;
    decision.target = chosenVersion;
    if (chosenVersion.isEmpty()) return decision;

    const int batches = std::min(RuleInteger(rules.value(QStringLiteral("batch"))), kMaxRuleCount);
    if (batches <= 0) return decision;

    // The keys the section has are walked, not every key the counts name: what the file's numbers
    // ask for costs nothing beyond the file's own size. Per batch: its count, and the first place
    // (1-based; 0: none) that holds the current and the chosen version.
    struct Batch {
        uint16_t count, current, chosen;
    };
    std::array<Batch, kMaxRuleCount + 1> batch;
    std::fill_n(batch.begin(), batches + 1, Batch{0, 0, 0});
    static constexpr QStringView kVersionName = u"version";
    static constexpr QStringView kCountName = u"num";
    // The batch and place of a key "version<k>_<j>" within the batches, else {0, 0}.
    const auto place = [batches](QStringView numbers) -> std::pair<int, int> {
        const qsizetype underscore = numbers.indexOf(u'_');
        if (underscore < 0) return {0, 0};
        const int k = KeyNumber(numbers.first(underscore));
        const int j = KeyNumber(numbers.sliced(underscore + 1));
        return k >= 1 && k <= batches && j >= 1 ? std::pair{k, j} : std::pair{0, 0};
    };
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        const QStringView key = it.key();
        if (!key.startsWith(kVersionName)) continue;
        const QStringView rest = key.sliced(kVersionName.size());
        if (rest.startsWith(kCountName)) {
            const int k = KeyNumber(rest.sliced(kCountName.size()));
            if (k >= 1 && k <= batches) {
                batch[k].count =
                    static_cast<uint16_t>(std::clamp(RuleInteger(it.value()), 0, kMaxRuleCount));
            }
            continue;
        }
        const auto [k, j] = place(rest);
        if (k == 0) continue;
        const auto first = [j = j](uint16_t& at) {
            if (at == 0 || j < at) at = static_cast<uint16_t>(j);
        };
        if (it.value() == currentVersion) first(batch[k].current);
        if (it.value() == chosenVersion) first(batch[k].chosen);
    }
    // A version counts in the lowest batch that lists it within its count.
    int current = 0;
    int chosen = 0;
    for (int k = batches; k >= 1; --k) {
        const Batch& b = batch[k];
        if (b.current != 0 && b.current <= b.count) current = k;
        if (b.chosen != 0 && b.chosen <= b.count) chosen = k;
    }
    // A place a batch counts but leaves empty reads as an empty version: an ESC that names none is
    // in the lowest batch with such a place.
    if (currentVersion.isEmpty()) {
        std::array<uint16_t, kMaxRuleCount + 1> filled;
        std::fill_n(filled.begin(), batches + 1, uint16_t{0});
        for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
            if (it.value().isEmpty() || !it.key().startsWith(kVersionName)) continue;
            const auto [k, j] = place(QStringView(it.key()).sliced(kVersionName.size()));
            if (k != 0 && j <= batch[k].count) ++filled[k];
        }
        for (int k = 1; k <= batches && (current == 0 || k < current); ++k) {
            if (filled[k] < batch[k].count) current = k;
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
    decision.interim = rules.value(decision.interimKey);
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
