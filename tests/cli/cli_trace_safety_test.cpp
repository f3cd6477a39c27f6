// A trace never takes a file the command reads or writes, nor one of a command line that cannot
// run: such a line is refused before the trace opens, and every file keeps its bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "cli_fixture.h"

namespace velmora::testing {
namespace {

TEST_F(CliTest, ATraceNeverEmptiesAFileOfTheCommandOrOfALineThatCannotRun) {
    const QString saved = exeDir + QStringLiteral("p.json");
    ASSERT_EQ(run({"settings", "save", saved}), kExitOk) << err;
    const QString trace = exeDir + QStringLiteral("t.trace");
    ASSERT_EQ(run({"--trace", trace, "info"}), kExitOk) << err;
    const QString hardLink = exeDir + QStringLiteral("hard.json");
    const QString softLink = exeDir + QStringLiteral("soft.json");
    ASSERT_TRUE(
        ::link(QFile::encodeName(saved).constData(), QFile::encodeName(hardLink).constData()) == 0);
    ASSERT_TRUE(QFile::link(saved, softLink));
    const QString fresh = exeDir + QStringLiteral("new.json");
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? std::optional(f.readAll()) : std::nullopt;
    };

    struct Case {
        const char* name;
        QStringList args;
        int rc;
        QString file;  // must keep its bytes (or stay missing)
    };
    const Case cases[] = {
        {"settings load reads it",
         {"--trace", saved, "settings", "load", saved},
         kExitUsage,
         saved},
        {"another spelling",
         {"--trace", exeDir + "./p.json", "settings", "load", saved},
         kExitUsage,
         saved},
        {"a hard link", {"--trace", hardLink, "settings", "load", saved}, kExitUsage, saved},
        {"loaded through a link",
         {"--trace", saved, "settings", "load", softLink},
         kExitUsage,
         saved},
        {"settings save writes it",
         {"--trace", fresh, "settings", "save", fresh},
         kExitUsage,
         fresh},
        {"trace show reads it", {"--trace", trace, "trace", "show", trace}, kExitUsage, trace},
        {"db reads it", {"--trace", db, "db", db}, kExitUsage, db},
        {"--db reads it", {"--trace", db, "firmware", "list", "--db", db}, kExitUsage, db},
        {"--help", {"--trace", saved, "--help"}, kExitOk, saved},
        {"a command's --help", {"--trace", saved, "upgrade", "--help"}, kExitOk, saved},
        {"unknown command", {"--trace", saved, "bogus"}, kExitUsage, saved},
        {"operand missing", {"--trace", saved, "upgrade"}, kExitUsage, saved},
        {"unknown option", {"--trace", saved, "info", "--colour"}, kExitUsage, saved},
        {"a setting's unknown value",
         {"--trace", trace, "settings", "set", "brake=sometimes"},
         kExitUsage,
         trace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = bytes(c.file);
        const size_t sent = esc->hostFrames().size();
        EXPECT_EQ(run(c.args), c.rc) << err.toStdString();
        EXPECT_EQ(bytes(c.file), before);
        EXPECT_EQ(esc->hostFrames().size(), sent);
    }

    // A trace of its own: the command runs and is traced, the file it loads stays as it was.
    const QString own = exeDir + QStringLiteral("load.trace");
    const auto settings = bytes(saved);
    EXPECT_EQ(run({"--trace", own, "settings", "load", saved}), kExitOk) << err;
    EXPECT_EQ(bytes(saved), settings);
    EXPECT_GT(QFileInfo(own).size(), 0);
}

}  // namespace
}  // namespace velmora::testing
