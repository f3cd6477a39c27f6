#include "firmware/upgrade_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../support/qt_print.h"
#include "rule_section.h"

namespace velmora {
namespace {

using Kind = RuleDecision::Kind;
using testing::kExample;
using testing::lookupIn;
using testing::Section;

Section without(Section section, const QString& key) {
    section.erase(key);
    return section;
}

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
        const RuleDecision d = DecideUpgrade(lookupIn(c.section), c.current, c.chosen);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.interim, c.interim);
        if (c.kind == Kind::AskInterim || !c.interimKey.isEmpty()) {
            EXPECT_EQ(d.interimKey, c.interimKey);
        }
        EXPECT_EQ(d.message, c.message);
    }
}

TEST(DecideUpgrade, SearchesBatchesFromTheTopDown) {
    std::vector<QString> asked;
    Section section = kExample;
    const RuleLookup recording = [&](const QString& key) {
        asked.push_back(key);
        return lookupIn(section)(key);
    };
    DecideUpgrade(recording, "1.0", "1.1");
    const std::vector<QString> expected = {"batch",       "versionnum2", "version2_1",
                                           "versionnum1", "version1_1",  "version1_2"};
    EXPECT_EQ(asked, expected);
}

// The keys are stepped in place rather than written anew; past 9, 99 and 999 they must still name
// exactly the keys the rule file writes, and a lookup that keeps a key must keep what it was asked.
TEST(DecideUpgrade, AsksForEveryKeyOfLongBatches) {
    Section section = {{"batch", "101"},       {"versionnum101", "1"},  {"version101_1", "3.0"},
                       {"versionnum100", "1"}, {"versionnum10", "100"}, {"version10_100", "1.0"},
                       {"versionnum9", "11"},  {"version9_11", "2.0"},  {"versionnum1", "1000"}};
    std::vector<QString> asked;
    const RuleLookup recording = [&](const QString& key) {
        asked.push_back(key);
        return lookupIn(section)(key);
    };
    const RuleDecision d = DecideUpgrade(recording, "1.0", "2.0");
    EXPECT_EQ(d.kind, Kind::Refuse);  // no "down10"

    std::vector<QString> expected = {"batch"};
    const std::map<int, int> counts = {{101, 1}, {100, 1}, {10, 100}, {9, 11}, {1, 1000}};
    for (int k = 101; k >= 1; --k) {
        expected.push_back(QStringLiteral("versionnum%1").arg(k));
        const auto count = counts.find(k);
        if (count == counts.end()) continue;
        for (int j = 1; j <= count->second; ++j)
            expected.push_back(QStringLiteral("version%1_%2").arg(k).arg(j));
    }
    expected.push_back("down10");
    EXPECT_EQ(asked, expected);
}

TEST(DecideUpgrade, StopsABatchOnceBothVersionsAreInIt) {
    Section section = kExample;
    section["versionnum1"] = "5";
    std::vector<QString> asked;
    const RuleLookup recording = [&](const QString& key) {
        asked.push_back(key);
        return lookupIn(section)(key);
    };
    EXPECT_EQ(DecideUpgrade(recording, "1.0", "1.1").kind, Kind::Direct);
    const std::vector<QString> expected = {"batch",       "versionnum2", "version2_1",
                                           "versionnum1", "version1_1",  "version1_2"};
    EXPECT_EQ(asked, expected);
}

TEST(RuleInteger, ParsesLikeTheIniReader) {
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
