/*
 * Checks the single-step decision of DecideUpgrade and the helpers RuleInteger and RuleSection.
 * Hand-written rows fix the kind, target, interim version and message for known sections. Two
 * further tests compare the decision with a slow reference: Verdict boils a RuleDecision down to a
 * short string, ReferenceVerdict builds the same string from WalkEveryNumberedKey, and the two
 * must be equal. A change to the strings of one has to be made in the other too.
 */
#include "firmware/upgrade_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "../support/qt_print.h"
#include "rule_section.h"

namespace velmora {
namespace {

using Kind = RuleDecision::Kind;
using testing::kExample;
using testing::Section;
using testing::valuesOf;

Section without(Section section, const QString& key) {
    section.erase(key);
    return section;
}

// One blank in "can not be updated" here, two in the interim question: both texts are compared
// letter by letter.
QString refusal(const QString& current, const QString& chosen) {
    return "The current version (" + current + ") can not be updated to the version (" + chosen +
           ")!";
}

TEST(DecideUpgrade, FollowsTheBatchesOfTheRuleSection) {
    const QString question =
        "The current version (1.0) can not be  updated to the version (2.0) directly, do you "
        "want to update it to the interim version?";
    struct Case {
        const char* name;
        Section section;
        QString current;
        QString chosen;
        Kind kind;
        QString target;
        QString interim = {};
        QString interimKey = {};
        QString message = {};
    } cases[] = {
        {"up across batches asks for the interim", kExample, "1.0", "2.0", Kind::AskInterim, "",
         "1.1", "up1", question},
        {"down across batches asks for the interim", kExample, "2.0", "1.0", Kind::AskInterim, "",
         "1.1", "down2",
         "The current version (2.0) can not be  updated to the version (1.0) directly, do you "
         "want to update it to the interim version?"},
        {"no way down is refused", without(kExample, "down2"), "2.0", "1.0", Kind::Refuse, "", "",
         "down2", refusal("2.0", "1.0")},
        {"same batch goes directly", kExample, "1.0", "1.1", Kind::Direct, "1.1"},
        {"same version goes directly", kExample, "2.0", "2.0", Kind::Direct, "2.0"},
        {"no rules go directly", {}, "1.0", "2.0", Kind::Direct, "2.0"},
        {"batch 0 switches the rules off",
         {{"batch", "0"}, {"versionnum1", "1"}},
         "1.0",
         "2.0",
         Kind::Direct,
         "2.0"},
        {"batch not a number is 0", {{"batch", "two"}}, "1.0", "2.0", Kind::Direct, "2.0"},
        {"current version in no batch is refused", kExample, "0.9", "2.0", Kind::Refuse, "", "", "",
         refusal("0.9", "2.0")},
        {"chosen version in no batch is refused", kExample, "1.0", "3.0", Kind::Refuse, "", "", "",
         refusal("1.0", "3.0")},
        {"versions compare case-sensitively", kExample, "1.0", "2.0A", Kind::Refuse, "", "", "",
         refusal("1.0", "2.0A")},
        {"nothing chosen flashes nothing", kExample, "1.0", "", Kind::Direct, ""},
        // Listed in batches 1 and 2: counts in batch 1, so 1.1 -> 1.0 stays inside batch 1.
        {"a version in two batches counts in the lowest",
         [] {
             Section s = kExample;
             s["versionnum2"] = "2";
             s["version2_2"] = "1.1";
             return s;
         }(),
         "1.1", "1.0", Kind::Direct, "1.0"},
        {"hex counts as the reader takes them",
         [] {
             Section s = kExample;
             s["batch"] = "$2";
             s["versionnum1"] = "0x2";
             return s;
         }(),
         "1.0", "2.0", Kind::AskInterim, "", "1.1", "up1", question},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RuleDecision d = DecideUpgrade(valuesOf(c.section), c.current, c.chosen);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.interim, c.interim);
        // A row that names no key leaves the key unchecked, except where an interim version is
        // asked for: there it must match.
        if (c.kind == Kind::AskInterim || !c.interimKey.isEmpty()) {
            EXPECT_EQ(d.interimKey, c.interimKey);
        }
        EXPECT_EQ(d.message, c.message);
    }
}

// The batch search as a walk over every key the counts name, as the rule files have always been
// read: the reference the decisions must agree with.
std::pair<int, int> WalkEveryNumberedKey(const Section& section, const QString& current,
                                         const QString& chosen) {
    // A missing key reads as an empty string, as if the place were listed without a version. An
    // empty current version therefore matches a hole within a count.
    const auto value = [&](const QString& key) {
        const auto it = section.find(key);
        return it == section.end() ? QString() : it->second;
    };
    // At most 1000 batches with 1000 places each are read, which bounds the walk for huge counts.
    // A negative count, or one that isn't a number and so becomes 0, skips the loop.
    const int batches = std::min(RuleInteger(value("batch")), 1000);
    int currentBatch = 0, chosenBatch = 0;
    // Going down from the highest batch lets a later match overwrite an earlier one, so the lowest
    // batch wins. With 1.1 listed in batches 2 and 1, currentBatch is first 2 and ends as 1; 0
    // stays for a version found nowhere.
    for (int k = batches; k >= 1; --k) {
        const int count = std::min(RuleInteger(value(QStringLiteral("versionnum%1").arg(k))), 1000);
        for (int j = 1; j <= count; ++j) {
            const QString listed = value(QStringLiteral("version%1_%2").arg(k).arg(j));
            if (listed == current) currentBatch = k;
            if (listed == chosen) chosenBatch = k;
        }
    }
    return {currentBatch, chosenBatch};
}

// Which batch each version was found in, told by the decision: the same batch goes directly, two
// batches ask for up<k> or down<k> of the current one, a version in none is refused.
QString Verdict(const RuleDecision& d) {
    switch (d.kind) {
        case Kind::Direct:
            return "direct";
        case Kind::Refuse:
            // The key tells the two refusals apart: it is empty when a version is in no batch, and
            // names the up or down entry when both are listed but that entry gives no version.
            return d.interimKey.isEmpty() ? "refused" : "refused via " + d.interimKey;
        case Kind::AskInterim:
            return "via " + d.interimKey;
    }
    return {};
}

QString ReferenceVerdict(const Section& section, const QString& current, const QString& chosen) {
    const int batches = std::min(RuleInteger(valuesOf(section).value("batch")), 1000);
    // This comes before the walk because an empty chosen version would match holes there, and
    // without batches each version would count as unlisted and be refused.
    if (chosen.isEmpty() || batches <= 0) return "direct";
    const auto [currentBatch, chosenBatch] = WalkEveryNumberedKey(section, current, chosen);
    if (currentBatch == 0 || chosenBatch == 0) return "refused";
    if (currentBatch == chosenBatch) return "direct";
    // The key carries the current version's batch, not the chosen one's: from batch 10 down to
    // batch 9 it is down10.
    const QString key =
        QStringLiteral("%1%2").arg(currentBatch > chosenBatch ? "down" : "up").arg(currentBatch);
    return (section.count(key) && !section.at(key).isEmpty() ? "via " : "refused via ") + key;
}

// The numbers in the keys are read exactly as the counts name them, past 9, 99 and 999, and keys
// spelt otherwise or beyond their batch's count are not the batch's.
TEST(DecideUpgrade, ReadsTheNumberedKeysAsTheCountsNameThem) {
    // The entries with 4.0 are decoys: version1_1001 is one past versionnum1, version01_1 and
    // version1_01 carry leading zeros, version2_1 has only versionnum02 for a count, version102_1
    // lies beyond batch 101 and version101_1x has a tail. Choosing 4.0 must therefore be refused.
    const Section longBatches = {
        {"batch", "101"},         {"versionnum101", "1"},  {"version101_1", "3.0"},
        {"versionnum100", "1"},   {"versionnum10", "100"}, {"version10_100", "1.0"},
        {"versionnum9", "11"},    {"version9_11", "2.0"},  {"versionnum1", "1000"},
        {"version1_1000", "0.5"}, {"down10", "1.5"},       {"up1", "1.5"},
        {"version1_1001", "4.0"}, {"version01_1", "4.0"},  {"version1_01", "4.0"},
        {"versionnum02", "1"},    {"version2_1", "4.0"},   {"version102_1", "4.0"},
        {"versionnum101x", "5"},  {"version101_1x", "4.0"}};
    const struct {
        const char* current;
        const char* chosen;
        QString verdict;
    } cases[] = {
        {"1.0", "2.0", "via down10"}, {"2.0", "1.0", "refused via up9"}, {"0.5", "3.0", "via up1"},
        {"3.0", "3.0", "direct"},     {"1.0", "4.0", "refused"},  // only under keys no count names
        {"", "2.0", "via up1"},  // no version: in batch 1, which has empty places
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.chosen);
        const RuleDecision d = DecideUpgrade(valuesOf(longBatches), c.current, c.chosen);
        EXPECT_EQ(Verdict(d), ReferenceVerdict(longBatches, c.current, c.chosen));
        EXPECT_EQ(Verdict(d), c.verdict);
    }
}

// Sections made up of small numbers, with holes, empty places, versions in several batches, counts
// that are too small, too large, negative or not numbers, and an ESC that names no version: the
// decision is always the one the walk over every numbered key gives.
TEST(DecideUpgrade, DecidesAsTheWalkOverEveryNumberedKey) {
    // The fixed seed gives the same 3000 sections on each run, and taking the remainder instead of
    // a library distribution keeps them the same with other standard libraries. A failing round
    // can thus be repeated by its number.
    std::mt19937 random(20261217);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const QStringList versions = {"", "1.0", "1.1", "2.0", "2.1"};
    const QStringList counts = {"0", "1", "2", "3", "-1", "x", "0x2", " 3 "};
    for (int round = 0; round < 3000; ++round) {
        Section section;
        const int batches = pick(5);
        section["batch"] = QString::number(batches);
        // Fills one batch more than the count names, and up to four places although no count
        // exceeds 3, so keys beyond either limit are there to be ignored.
        for (int k = 1; k <= batches + 1; ++k) {
            if (pick(4) != 0) section[QStringLiteral("versionnum%1").arg(k)] = counts[pick(8)];
            for (int j = 1; j <= 4; ++j) {
                if (pick(3) != 0) {
                    section[QStringLiteral("version%1_%2").arg(k).arg(j)] = versions[pick(5)];
                }
            }
            if (pick(2) != 0) section[QStringLiteral("up%1").arg(k)] = versions[pick(5)];
            if (pick(2) != 0) section[QStringLiteral("down%1").arg(k)] = versions[pick(5)];
        }
        const QString current = versions[pick(5)];
        // Starts at index 1 to leave out the empty version: with nothing chosen the answer is
        // direct whatever the rules say. The current version may be empty.
        const QString chosen = versions[1 + pick(4)];
        const RuleDecision d = DecideUpgrade(valuesOf(section), current, chosen);
        ASSERT_EQ(Verdict(d), ReferenceVerdict(section, current, chosen))
            << "round " << round << ": " << current.toStdString() << " -> " << chosen.toStdString();
    }
}

TEST(RuleInteger, ParsesLikeTheIniReader) {
    // Anything but a whole number gives 0 rather than its leading digits: 12abc is 0, not 12.
    // Blanks around it are dropped, 0x and $ mark hexadecimal (0x1A is 16 + 10 = 26), and a value
    // too large for int, such as 99999999999, is 0 as well.
    const std::pair<QString, int> cases[] = {
        {"2", 2},   {" 7 ", 7}, {"-3", -3},   {"+4", 4}, {"0x1A", 26}, {"$ff", 255},       {"", 0},
        {"two", 0}, {"2.5", 0}, {"12abc", 0}, {"0x", 0}, {"-", 0},     {"99999999999", 0},
    };
    for (const auto& [raw, value] : cases) EXPECT_EQ(RuleInteger(raw), value) << raw.toStdString();
}

TEST(RuleSection, JoinsTitleAndControllerWithOneBlank) {
    EXPECT_EQ(RuleSection("PRO", "C60"), "PRO C60");
}

}  // namespace
}  // namespace velmora
