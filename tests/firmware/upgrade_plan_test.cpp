/*
 * Checks PlanUpgrade against a table of rule sections, each with a current and a chosen version.
 * The sections are plain maps: the shared two-batch example, a three-batch one declared here, or a
 * variant made by patching one of them. One loop turns each row into RuleValues, plans it once and
 * compares kind, steps and, for refusals and interim plans, the exact text. A new case is a new
 * row; the loop needs a change only when a new kind brings a text of its own.
 */
#include "firmware/upgrade_plan.h"

#include <gtest/gtest.h>

#include "../support/qt_print.h"
#include "rule_section.h"

namespace velmora {
namespace {

using Kind = UpgradePlan::Kind;
using testing::kExample;
using testing::valuesOf;
using testing::Section;

// Three batches, each crossed through the first version of the next one.
const Section kThreeBatches = {
    {"batch", "3"},        {"versionnum1", "1"},  {"version1_1", "1.0"}, {"versionnum2", "2"},
    {"version2_1", "2.0"}, {"version2_2", "2.1"}, {"versionnum3", "1"},  {"version3_1", "3.0"},
    {"up1", "2.0"},        {"up2", "3.0"},
};

// Takes the section by value, so the shared constants stay as they are. An empty value in changes
// drops the key: {"up1", ""} on kExample leaves no way up from batch 1, while {"up1", "2.0"}
// replaces 1.1.
Section with(Section section, const Section& changes) {
    for (const auto& [key, value] : changes) {
        if (value.isEmpty()) {
            section.erase(key);
        } else {
            section[key] = value;
        }
    }
    return section;
}

TEST(PlanUpgrade, WorksOutTheWholeWayBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        Section rules;
        const char* current;
        const char* chosen;
        Kind kind;
        QStringList steps;
        const char* refusalDetail = "";  // the line after the refusal text, when there is one
    };
    // In the last row the rules run 1.0 -> 2.0 by up1, 2.0 -> 3.0 by up2 and 3.0 -> 2.0 by up3.
    // The circle closes on 2.0, not on the current version, so comparing with the start alone
    // would miss it.
    const Case cases[] = {
        {"no rules", {}, "1.0", "2.0", Kind::Direct, {"2.0"}},
        {"nothing chosen", kExample, "1.0", "", Kind::Nothing, {}},
        {"same batch", kExample, "1.0", "1.1", Kind::Direct, {"1.1"}},
        {"up through the interim version",
         kExample,
         "1.0",
         "2.0",
         Kind::ThroughInterim,
         {"1.1", "2.0"}},
        {"down through the interim version",
         kExample,
         "2.0",
         "1.0",
         Kind::ThroughInterim,
         {"1.1", "1.0"}},
        // The rules send an ESC on 1.1 to 1.1: it is there already, so it goes on to 2.0.
        {"already on the interim version", kExample, "1.1", "2.0", Kind::Direct, {"2.0"}},
        {"interim version in the next batch", kThreeBatches, "2.0", "2.1", Kind::Direct, {"2.1"}},
        {"two batches up", kThreeBatches, "1.0", "3.0", Kind::ThroughInterim, {"2.0", "3.0"}},
        {"the interim version is the chosen one",
         with(kExample, {{"up1", "2.0"}}),
         "1.0",
         "2.0",
         Kind::Direct,
         {"2.0"}},
        {"no way up", with(kExample, {{"up1", ""}}), "1.0", "2.0", Kind::Refused, {}},
        {"unlisted version", kExample, "0.9", "2.0", Kind::Refused, {}},
        {"dead end after the interim version",
         with(kThreeBatches, {{"up2", ""}}),
         "1.0",
         "3.0",
         Kind::Refused,
         {},
         "The upgrade rules lead to the interim version 2.0, but give no way from there to 3.0."},
        {"circle back to the current version",
         with(kThreeBatches, {{"up2", "1.0"}}),
         "1.0",
         "3.0",
         Kind::Refused,
         {},
         "The upgrade rules go in a circle through 1.0 and never reach 3.0."},
        {"circle between two interim versions",
         with(kThreeBatches, {{"versionnum2", "1"},
                              {"version2_2", ""},
                              {"versionnum3", "2"},
                              {"version3_1", "3.0"},
                              {"version3_2", "3.1"},
                              {"batch", "4"},
                              {"versionnum4", "1"},
                              {"version4_1", "4.0"},
                              {"up2", "3.0"},
                              {"up3", "2.0"}}),
         "1.0",
         "4.0",
         Kind::Refused,
         {},
         "The upgrade rules go in a circle through 2.0 and never reach 4.0."},
    };
    for (const Case& c : cases) {
        const UpgradePlan plan = PlanUpgrade(valuesOf(c.rules), QString::fromLatin1(c.current),
                                             QString::fromLatin1(c.chosen));
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        EXPECT_EQ(plan.steps, c.steps) << c.name;
        // removeDuplicates returns how many entries it took out, so 0 means that no version is in
        // the steps twice. It changes the list it works on, hence the copy.
        EXPECT_EQ(QStringList(plan.steps).removeDuplicates(), 0) << c.name;
        if (c.kind == Kind::Refused) {
            const QString refusal = "The current version (" + QString::fromLatin1(c.current) +
                                    ") can not be updated to the version (" +
                                    QString::fromLatin1(c.chosen) + ")!";
            // Rows without a detail expect the refusal line alone; otherwise the detail follows
            // after one line break.
            const QString detail = QString::fromLatin1(c.refusalDetail);
            EXPECT_EQ(plan.refusal, detail.isEmpty() ? refusal : refusal + '\n' + detail) << c.name;
        }
        if (c.kind == Kind::ThroughInterim) {
            // The two blanks in "can not be  updated" belong to the expected text, as the
            // comparison is exact.
            EXPECT_EQ(plan.question,
                      "The current version (" + QString::fromLatin1(c.current) +
                          ") can not be  updated to the version (" + QString::fromLatin1(c.chosen) +
                          ") directly, do you want to update it to the interim version?")
                << c.name;
        }
    }
}

}  // namespace
}  // namespace velmora
