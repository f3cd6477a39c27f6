#include "arguments.h"

#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace velmora::testing {
namespace {

// Options stand anywhere; only the exact option words are options, so an operand may start with a
// dash, and the last word that cannot be read is the one named.
TEST(Arguments, OptionsAnywhereAndOperandsAsTyped) {
    struct Case {
        QStringList args;
        Arguments expected;
    };
    const Case cases[] = {
        {{"upgrade", "2.0", "--interim", "yes"}, {.words = {"upgrade", "2.0"}, .interim = "yes"}},
        {{"--adaptor", "unix:/s", "info"}, {.words = {"info"}, .adaptor = "unix:/s"}},
        {{"--adaptor", "a", "info", "--adaptor", "b"}, {.words = {"info"}, .adaptor = "b"}},
        {{"settings", "save", "-x.json"}, {.words = {"settings", "save", "-x.json"}}},
        {{"--db", "-v.db3", "firmware", "list"}, {.words = {"firmware", "list"}, .db = "-v.db3"}},
        // A value is the next word, whatever it looks like.
        {{"--adaptor", "--json", "info"}, {.words = {"info"}, .adaptor = "--json"}},
        {{"--adaptor", "-h", "info"}, {.words = {"info"}, .adaptor = "-h"}},
        {{"info", "--json", "--no-backup"}, {.words = {"info"}, .json = true, .noBackup = true}},
        {{"info", "-h", "--version"}, {.words = {"info"}, .help = true, .version = true}},
        {{"-hx"}, {.words = {"-hx"}}},
        {{"-"}, {.words = {"-"}}},
        {{"--adaptor=/dev/hidraw2", "info"},
         {.words = {"info"}, .error = "unknown option --adaptor=/dev/hidraw2"}},
        {{"--foo", "info", "--bar"}, {.words = {"info"}, .error = "unknown option --bar"}},
        {{"--", "info"}, {.words = {"info"}, .error = "unknown option --"}},
        {{"--h"}, {.error = "unknown option --h"}},
        {{"--json=yes", "info"}, {.words = {"info"}, .error = "unknown option --json=yes"}},
        {{"--foo", "info", "--adaptor"}, {.words = {"info"}, .error = "--adaptor needs a value"}},
    };
    for (const Case& c : cases) {
        const Arguments a = ParseArguments(c.args);
        const std::string line = c.args.join(' ').toStdString();
        const Arguments& e = c.expected;
        EXPECT_EQ(a.words, e.words) << line;
        EXPECT_EQ(a.adaptor, e.adaptor) << line;
        EXPECT_EQ(a.db, e.db) << line;
        EXPECT_EQ(a.interim, e.interim) << line;
        EXPECT_EQ(a.error, e.error) << line;
        EXPECT_EQ(a.json, e.json) << line;
        EXPECT_EQ(a.noBackup, e.noBackup) << line;
        EXPECT_EQ(a.help, e.help) << line;
        EXPECT_EQ(a.version, e.version) << line;
    }
}

// A line that cannot be run says why, then the usage, and nothing reaches the ESC.
TEST_F(CliTest, UsageErrorsNameTheProblemAndSendNothing) {
    const std::pair<QStringList, QString> cases[] = {
        {{}, {}},
        {{"frobnicate"}, "unknown command"},
        {{"info", "extra"}, "unknown command"},
        {{"firmware"}, "unknown command"},
        {{"firmware", "list", "extra"}, "unknown command"},
        {{"settings", "colour"}, "unknown settings command"},
        {{"settings", "save"}, "unknown settings command"},
        {{"settings", "set"}, "unknown settings command"},
        {{"upgrade", "2.0", "--interim", "maybe"}, "--interim takes yes or no"},
        {{"firmware", "verify", "--db", "x.db3", "2.0"},
         "firmware verify needs --db, --title and --controller"},
        {{"--json", "info", "--adaptor"}, "--adaptor needs a value"},
        {{"--version", "--colour"}, "unknown option --colour"},
    };
    for (const auto& [args, why] : cases) {
        EXPECT_EQ(run(args), kExitUsage) << args.join(' ');
        const QString expected = why.isEmpty() ? QString() : "velmora-link: " + why + "\n";
        EXPECT_TRUE(err.startsWith(expected + "usage: velmora-link [--adaptor PATH]")) << err;
        EXPECT_TRUE(out.isEmpty()) << out;
    }
    EXPECT_TRUE(esc->hostFrames().empty());
}

}  // namespace
}  // namespace velmora::testing
