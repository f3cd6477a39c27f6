/*
 * Checks how a Result carries an Error up through calling layers. A helper returns a failure,
 * prefixed() wraps it layer by layer, and the tests read back the code, the text, the context list
 * and the joined detail(). The same call on a successful Result has to leave its value alone, and
 * comparing a Result with a plain value must tell a failure from an empty value.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "../support/qt_print.h"

namespace velmora {
namespace {

Result<int> failing() {
    return Error{ErrorCode::ReleaseNotFound, "Program not found.", {"fw.db3"}};
}

// Each layer puts what it was doing in front, as the caller sees it; the text never changes.
TEST(Error, ContextGrowsOutwardAndLeavesTheTextAlone) {
    Result<int> result = failing();
    result = std::move(result).prefixed("fetching 2.1");
    result = std::move(result).prefixed("upgrading to 2.1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::ReleaseNotFound);
    EXPECT_EQ(result.error().text, "Program not found.");
    // prefixed() inserts at the front, so the last layer to run comes first and the failure's own
    // "fw.db3" last; detail() joins them with ": " and ends with the text.
    EXPECT_EQ(result.error().context, (QStringList{"upgrading to 2.1", "fetching 2.1", "fw.db3"}));
    EXPECT_EQ(result.error().detail(),
              "upgrading to 2.1: fetching 2.1: fw.db3: Program not found.");

    // With no context, detail() is the text alone, with no leading separator.
    const Error bare{ErrorCode::Failed, "Error.", {}};
    EXPECT_EQ(bare.detail(), "Error.");
    const Error outer = bare.prefixed("writing");
    EXPECT_EQ(outer.context, QStringList{"writing"});
    EXPECT_TRUE(bare.context.isEmpty());  // the const form copies
}

TEST(Error, ValuesPassPrefixingUnchanged) {
    Result<QString> value = QStringLiteral("2.1");
    value = std::move(value).prefixed("listing");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "2.1");

    // A default-made Result<void> counts as success.
    Result<void> done;
    EXPECT_TRUE(std::move(done).prefixed("creating"));
    Result<void> failed = Error{ErrorCode::AlreadyExists, "x exists"};
    failed = std::move(failed).prefixed("creating");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().context, QStringList{"creating"});
}

TEST(Error, AResultEqualsOnlyAnEqualValue) {
    struct Case {
        const char* name;
        Result<QStringList> result;
        QStringList value;
        bool equal;
    } cases[] = {
        {"same names", QStringList{"2.1", "2.0"}, {"2.1", "2.0"}, true},
        {"other order", QStringList{"2.0", "2.1"}, {"2.1", "2.0"}, false},
        {"empty list", QStringList(), {}, true},
        {"error against empty", Error{ErrorCode::OpenFailed, "Open Database Fail."}, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result == c.value, c.equal) << c.name;
}

}  // namespace
}  // namespace velmora
