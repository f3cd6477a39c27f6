#include "firmware/upgrade_rules.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace velmora {
namespace {

QString questionText(const QString& current, const QString& chosen) {
    // Two blanks before "updated", as the users have always seen it.
    return QStringLiteral("The current version (") + current +
           QStringLiteral(") can not be  updated to the version (") + chosen +
           QStringLiteral(") directly, do you want to update it to the interim version?");
}

// A rule key: a fixed name followed by a number that steps by one, the way the batch search
// walks. The digits change in place, so a hostile file's thousands of lookups cost neither an
// allocation nor a division per digit; a lookup that keeps the key keeps its own copy (the next
// change detaches).
class NumberedKey {
public:
    // The name is the parts joined; number is positive.
    NumberedKey() { text_.reserve(32); }
    NumberedKey(std::initializer_list<QStringView> name, int number) : NumberedKey() {
        reset(name, number);
    }
    void reset(std::initializer_list<QStringView> name, int number) {
        text_.truncate(0);
        for (QStringView part : name) text_.append(part);
        name_ = text_.size();
        char digits[12];
        qsizetype n = 0;
        do {
            digits[n++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (n > 0) text_.append(QLatin1Char(digits[--n]));
    }

    const QString& key() const { return text_; }
    QStringView digits() const { return QStringView(text_).sliced(name_); }

    void increment() {
        char16_t* text = reinterpret_cast<char16_t*>(text_.data());
        qsizetype i = text_.size() - 1;
        while (i >= name_ && text[i] == u'9') text[i--] = u'0';
        if (i >= name_) {
            ++text[i];
            return;
        }
        // 9...9 turned into 0...0: a digit more in front.
        text[name_] = u'1';
        text_.append(u'0');
    }
    void decrement() {  // only while above 1
        char16_t* text = reinterpret_cast<char16_t*>(text_.data());
        qsizetype i = text_.size() - 1;
        while (text[i] == u'0') text[i--] = u'9';
        --text[i];
        // 10...0 turned into 09...9: the leading zero goes.
        if (text[name_] == u'0' && text_.size() - name_ > 1) text_.remove(name_, 1);
    }

private:
    QString text_;
    qsizetype name_ = 0;
};

}  // namespace

QString UpgradeRefusalText(const QString& current, const QString& chosen) {
    return QStringLiteral("The current version (") + current +
           QStringLiteral(") can not be updated to the version (") + chosen + QStringLiteral(")!");
}

QString RuleSection(const QString& productTitle, const QString& controllerName) {
    return productTitle + QLatin1Char(' ') + controllerName;
}

int RuleInteger(const QString& raw) {
    // Most lookups of a hostile file find nothing.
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
    NumberedKey countKey({u"versionnum"}, batches);
    NumberedKey versionKey;
    for (int k = batches; k >= 1; --k) {
        if (k != batches) countKey.decrement();
        const int count = std::min(RuleInteger(lookup(countKey.key())), kMaxRuleCount);
        if (count <= 0) continue;
        versionKey.reset({u"version", countKey.digits(), u"_"}, 1);
        for (int j = 1; j <= count; ++j) {
            if (j != 1) versionKey.increment();
            const QString listed = lookup(versionKey.key());
            if (listed == currentVersion) current = k;
            if (listed == chosenVersion) chosen = k;
            // Both found in this batch: its later versions can only name this batch again.
            if (current == k && chosen == k) break;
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
