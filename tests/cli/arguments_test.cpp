#include "arguments.h"

#include <gtest/gtest.h>

#include <QJsonArray>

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
        {{"--adaptor", "unix:/s", "info"},
         {.words = {"info"}, .adaptor = "unix:/s", .adaptors = {"unix:/s"}}},
        // Given again, each is named; "adaptor" is the one adaptor only when one is.
        {{"--adaptor", "a", "info", "--adaptor", "b"}, {.words = {"info"}, .adaptors = {"a", "b"}}},
        {{"--all-adaptors", "probe"}, {.words = {"probe"}, .allAdaptors = true}},
        {{"settings", "save", "-x.json"}, {.words = {"settings", "save", "-x.json"}}},
        {{"--db", "-v.db3", "firmware", "list"}, {.words = {"firmware", "list"}, .db = "-v.db3"}},
        // A value is the next word, whatever it looks like.
        {{"--adaptor", "--json", "info"},
         {.words = {"info"}, .adaptor = "--json", .adaptors = {"--json"}}},
        {{"--adaptor", "-h", "info"}, {.words = {"info"}, .adaptor = "-h", .adaptors = {"-h"}}},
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
        EXPECT_EQ(a.adaptors, e.adaptors) << line;
        EXPECT_EQ(a.allAdaptors, e.allAdaptors) << line;
        EXPECT_EQ(a.db, e.db) << line;
        EXPECT_EQ(a.interim, e.interim) << line;
        EXPECT_EQ(a.error, e.error) << line;
        EXPECT_EQ(a.json, e.json) << line;
        EXPECT_EQ(a.noBackup, e.noBackup) << line;
        EXPECT_EQ(a.help, e.help) << line;
        EXPECT_EQ(a.version, e.version) << line;
    }
}

// A line that cannot be run says why, then the command's short usage (or where the full one is),
// never the whole help; with --json only the error object. Nothing reaches the ESC.
TEST_F(CliTest, UsageErrorsNameTheProblemAndSendNothing) {
    const QString pointer =
        QStringLiteral("Run 'velmora-link --help' for the commands and options.\n");
    const QString usageOf =
        QStringLiteral("usage: velmora-link [--adaptor PATH] [--trace FILE] [--json] ");
    // A command that works on several adaptors at once says so.
    const QString usageOfSeveral = QStringLiteral(
        "usage: velmora-link [--adaptor PATH]... [--all-adaptors] [--trace FILE] [--json] ");
    const struct {
        QStringList args;
        QString why;
        QString then;  // what follows the reason: the start of a usage, or the pointer
    } cases[] = {
        {{}, "no command given", pointer},
        {{"frobnicate"}, "unknown command: frobnicate", pointer},
        {{"info", "extra"}, "info: unexpected extra", usageOfSeveral + "info\n"},
        {{"firmware"},
         "firmware: the command is missing (list, verify)",
         usageOf + "firmware list"},
        {{"firmware", "list", "extra"},
         "firmware list: unexpected extra",
         usageOf + "firmware list"},
        {{"settings", "colour"}, "unknown settings command: colour", usageOfSeveral + "settings\n"},
        {{"settings", "save"},
         "settings save: the file is missing",
         usageOf + "settings save FILE"},
        {{"settings", "set"},
         "settings set: NAME=VALUE is missing",
         usageOfSeveral + "settings set"},
        {{"upgrade"},
         "upgrade: the version name is missing",
         usageOfSeveral + "upgrade VERSION-NAME"},
        {{"upgrade", "2.0", "2.1"},
         "upgrade: unexpected 2.1",
         usageOfSeveral + "upgrade VERSION-NAME"},
        {{"trace", "play", "x"}, "unknown trace command: play", usageOf + "trace show FILE"},
        {{"upgrade", "2.0", "--interim", "maybe"},
         "--interim takes yes or no",
         usageOfSeveral + "upgrade VERSION-NAME"},
        {{"firmware", "verify", "--db", "x.db3", "2.0"},
         "firmware verify needs --db, --title and --controller",
         usageOf + "firmware verify"},
        {{"info", "--adaptor"}, "--adaptor needs a value", usageOfSeveral + "info\n"},
        {{"--version", "--colour"}, "unknown option --colour", pointer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), kExitUsage) << c.args.join(' ');
        EXPECT_TRUE(err.startsWith("velmora-link: " + c.why + "\n" + c.then)) << err;
        EXPECT_FALSE(err.contains("commands:")) << err;
        EXPECT_TRUE(out.isEmpty()) << out;

        EXPECT_EQ(run(QStringList{"--json"} + c.args), kExitUsage) << c.args.join(' ');
        // A usage error knows no context; the field is there all the same.
        EXPECT_EQ(json(),
                  (QJsonObject{{"error", c.why}, {"code", "usage"}, {"context", QJsonArray()}}))
            << out;
        EXPECT_TRUE(err.isEmpty()) << err;
    }
    EXPECT_TRUE(esc->hostFrames().empty());
}

// COMMAND --help: that command's usage (a group's: each of its commands), on the result stream.
TEST_F(CliTest, HelpPerCommand) {
    const struct {
        QStringList args;
        QStringList synopses;
    } cases[] = {
        {{"upgrade", "--help"},
         {"upgrade VERSION-NAME [--db FILE] [--interim yes|no] [--no-backup]"}},
        {{"settings", "set", "-h"}, {"settings set NAME=VALUE ... [--dry-run]"}},
        {{"--help", "settings"},
         {"settings", "settings set NAME=VALUE ... [--dry-run]", "settings save FILE",
          "settings load FILE [--dry-run]"}},
        {{"firmware", "--help"},
         {"firmware list [--db FILE]",
          "firmware verify --db FILE --title T --controller C VERSION-NAME"}},
        {{"trace", "show", "--help"}, {"trace show FILE"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.args), kExitOk) << c.args.join(' ');
        QStringList synopses;
        for (const QString& line : out.split('\n')) {
            if (line.startsWith("usage: ")) {
                synopses << line.section(QLatin1String("[--json] "), 1);
            } else if (!line.isEmpty()) {
                EXPECT_TRUE(line.startsWith("  ")) << line;
            }
        }
        EXPECT_EQ(synopses, c.synopses) << out;
        EXPECT_TRUE(err.isEmpty()) << err;
    }
    // The full help names the exit codes a script can tell apart.
    ASSERT_EQ(run({"--help"}), kExitOk);
    EXPECT_TRUE(
        out.contains("4 no adaptor found, 5 no ESC answers, 6 refused by the upgrade rules"))
        << out;
    EXPECT_EQ(run({"frobnicate", "--help"}), kExitUsage);
    EXPECT_TRUE(esc->hostFrames().empty());
}

}  // namespace
}  // namespace velmora::testing
