#pragma once
// A rule-file section as plain data for the rule and plan tests.

#include <QString>
#include <map>

#include "firmware/upgrade_rules.h"

namespace velmora::testing {

using Section = std::map<QString, QString>;

inline RuleValues valuesOf(const Section& section) {
    RuleValues values;
    for (const auto& [key, value] : section) values.insert(key, value);
    return values;
}

// The README's example section: batches {1.0, 1.1} and {2.0}; 1.1 is the interim
// version both ways.
inline const Section kExample = {
    {"batch", "2"},       {"versionnum1", "2"},  {"version1_1", "1.0"}, {"version1_2", "1.1"},
    {"versionnum2", "1"}, {"version2_1", "2.0"}, {"up1", "1.1"},        {"down2", "1.1"},
};

}  // namespace velmora::testing
