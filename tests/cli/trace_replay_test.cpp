// Record a run of velmora-link against the simulated ESC, play the trace back with
// velmora-esc-sim --replay, and run the same command again: the tool must end the same way and send
// and receive the same frames. A different command fails and the replay names the report.

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/trace.h"

namespace velmora::testing {
namespace {

constexpr int kProcessTimeoutMs = 60000;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QStringList frames;  // trace lines without their times
};

class TraceReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Settings saved before an upgrade go to the test's folder, never the user's.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        db = dir.filePath(QStringLiteral("fw.db3"));
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("R1")));
        ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "SIM-CTRL", "V2.0", "2.0",
                                    BuildPackage(QByteArray(90, '7'), "0b0c0d", "V2.0").value()}));
    }

    // Starts velmora-esc-sim on the test's socket and waits until it listens.
    std::unique_ptr<QProcess> startSim(const QStringList& args, const QString& at = {}) {
        auto sim = std::make_unique<QProcess>();
        sim->setProcessEnvironment(env);
        sim->start(QStringLiteral(VELMORA_ESC_SIM_PATH),
                   QStringList{QStringLiteral("--listen"), at.isEmpty() ? socket : at} + args);
        EXPECT_TRUE(sim->waitForReadyRead(kProcessTimeoutMs));
        EXPECT_TRUE(sim->readLine().startsWith("listening on"));
        return sim;
    }

    ToolRun runTool(const QStringList& args, const QString& trace) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(VELMORA_LINK_PATH),
                   QStringList{QStringLiteral("--adaptor"), QStringLiteral("unix:") + socket,
                               QStringLiteral("--trace"), trace} +
                       args);
        EXPECT_TRUE(tool.waitForFinished(kProcessTimeoutMs));
        ToolRun run;
        run.exitCode = tool.exitCode();
        // A settings backup is named by the second it was made.
        run.out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())
                      .replace(QRegularExpression(QStringLiteral("\\d{8}-\\d{6}")),
                               QStringLiteral("DATE"));
        EXPECT_EQ(
            ReadTraceFile(trace, [&](const TraceLine& line,
                                     int) { run.frames << FormatTraceLine(line).section(' ', 1); }),
            QString());
        return run;
    }

    // Records args against the simulator started with simArgs.
    ToolRun record(const QStringList& simArgs, const QStringList& args, const QString& trace) {
        auto sim = startSim(simArgs);
        ToolRun run = runTool(args, trace);
        ::kill(static_cast<pid_t>(sim->processId()), SIGTERM);
        EXPECT_TRUE(sim->waitForFinished(kProcessTimeoutMs));
        return run;
    }

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString socket = dir.filePath(QStringLiteral("esc.sock"));
    QString db;
};

TEST_F(TraceReplayTest, RecordedRunsReplayWithTheSameResultAndFrames) {
    const QStringList upgrade = {"upgrade", "2.0", "--db", db};
    // Where the first image starts, to unplug the adaptor in its middle.
    const ToolRun clean = record({"--after-upgrade", "V2.0"}, upgrade, dir.filePath("clean.trace"));
    ASSERT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    const qsizetype firstBlock =
        clean.frames.indexOf(QRegularExpression(QStringLiteral("send id=4 len=65: A5 0C .*")));
    ASSERT_GT(firstBlock, 0);
    const int sendsBefore =
        static_cast<int>(clean.frames.mid(0, firstBlock)
                             .filter(QRegularExpression(QStringLiteral("^send ")))
                             .size());

    const struct {
        const char* name;
        QStringList simArgs;
        QStringList args;
        int exitCode;
    } cases[] = {
        {"info", {}, {"info"}, 0},
        {"settings write", {}, {"settings", "set", "brake=on", "timing=high"}, 0},
        {"whole upgrade", {"--after-upgrade", "V2.0"}, upgrade, 0},
        {"unplug mid-image",
         {"--fault", QStringLiteral("unplug@%1").arg(sendsBefore + 2)},
         upgrade,
         1},
        {"refused blocks", {"--fault", "refuse-blocks:forever=12"}, upgrade, 1},
        {"silent ESC", {"--fault", "silence:forever"}, {"info"}, 5},
        {"refused reads", {"--fault", "ack-bad-in-read:forever"}, {"settings"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString recorded = dir.filePath(QStringLiteral("recorded.trace"));
        const ToolRun original = record(c.simArgs, c.args, recorded);
        EXPECT_EQ(original.exitCode, c.exitCode) << original.out.toStdString();
        ASSERT_FALSE(original.frames.isEmpty());

        auto replay = startSim({"--replay", recorded, "--fast"});
        const ToolRun again = runTool(c.args, dir.filePath(QStringLiteral("replayed.trace")));
        EXPECT_EQ(again.exitCode, original.exitCode);
        EXPECT_EQ(again.out, original.out);
        EXPECT_EQ(again.frames, original.frames);
        // The replay ends by itself once the whole trace was played and the tool has gone.
        ASSERT_TRUE(replay->waitForFinished(kProcessTimeoutMs));
        EXPECT_EQ(replay->exitCode(), 0) << replay->readAllStandardError().toStdString();
    }
}

TEST_F(TraceReplayTest, ACommandTheTraceDoesNotHoldFailsAndTheReportIsNamed) {
    const QString recorded = dir.filePath(QStringLiteral("info.trace"));
    ASSERT_EQ(record({}, {"info"}, recorded).exitCode, 0);

    // Settings are read after the identity: the same start, then another command.
    auto replay = startSim({"--replay", recorded, "--fast"});
    const ToolRun other = runTool({"settings"}, dir.filePath(QStringLiteral("other.trace")));
    EXPECT_EQ(other.exitCode, 1);
    ASSERT_TRUE(replay->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(replay->exitCode(), 1);
    const QString said = QString::fromUtf8(replay->readAllStandardError());
    EXPECT_TRUE(said.contains(QRegularExpression(
        QStringLiteral("report \\d+ differs: sent A5 [0-9A-F ]+, (trace has A5 [0-9A-F ]+ \\(line "
                       "\\d+ of the trace\\)|the trace has no more reports)"))))
        << said.toStdString();
    // After the difference nothing more was answered: the replies are the recorded ones.
    QStringList recordedReplies;
    ASSERT_EQ(ReadTraceFile(recorded,
                            [&](const TraceLine& line, int) {
                                if (line.direction == TraceDirection::Receive)
                                    recordedReplies << FormatTraceLine(line).section(' ', 1);
                            }),
              QString());
    EXPECT_EQ(other.frames.filter(QRegularExpression(QStringLiteral("^recv "))), recordedReplies);
}

// A trace of two adaptors marks each line with its adaptor: trace show shows them all or the one
// named, and the replay plays the ESC of the one named, which answers the tool as that ESC did.
TEST_F(TraceReplayTest, ATraceOfTwoAdaptorsIsShownAndReplayedForOne) {
    const QString other = dir.filePath(QStringLiteral("other.sock"));
    const QString a = QStringLiteral("unix:") + socket, b = QStringLiteral("unix:") + other;
    const QString recorded = dir.filePath(QStringLiteral("two.trace"));
    auto tool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VELMORA_LINK_PATH), args);
        EXPECT_TRUE(p.waitForFinished(kProcessTimeoutMs));
        return std::pair{p.exitCode(),
                         QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    {
        auto simA = startSim({"--controller", "CTRL-A"});
        auto simB = startSim({"--controller", "CTRL-B"}, other);
        const auto [rc, said] = tool({"--adaptor", a, "--adaptor", b, "--trace", recorded, "info"});
        EXPECT_EQ(rc, 0) << said.toStdString();
        for (QProcess* sim : {simA.get(), simB.get()}) {
            ::kill(static_cast<pid_t>(sim->processId()), SIGTERM);
            EXPECT_TRUE(sim->waitForFinished(kProcessTimeoutMs));
        }
    }
    QStringList framesOfB;
    QSet<QString> marks;
    ASSERT_EQ(ReadTraceFile(recorded,
                            [&](const TraceLine& line, int) {
                                marks << line.adaptor;
                                if (line.adaptor != b) return;
                                TraceLine unmarked = line;
                                unmarked.adaptor.clear();
                                framesOfB << FormatTraceLine(unmarked).section(' ', 1);
                            }),
              QString());
    EXPECT_EQ(marks, QSet<QString>({a, b}));
    ASSERT_FALSE(framesOfB.isEmpty());

    // Shown whole, each line with its adaptor; or only the adaptor named.
    const auto [allRc, all] = tool({"trace", "show", recorded});
    EXPECT_EQ(allRc, 0);
    EXPECT_TRUE(all.contains("[" + a + "]  send") && all.contains("[" + b + "]  recv"))
        << all.toStdString();
    const auto [oneRc, one] = tool({"--adaptor", b, "--json", "trace", "show", recorded});
    EXPECT_EQ(oneRc, 0);
    const QJsonObject shown = QJsonDocument::fromJson(one.toUtf8()).object();
    EXPECT_EQ(shown["sent"].toInt() + shown["received"].toInt(), framesOfB.size());
    for (const QJsonValue& frame : shown["frames"].toArray())
        EXPECT_EQ(frame.toObject()["adaptor"].toString(), b);
    const auto [noneRc, none] = tool({"--adaptor", "1-9", "trace", "show", recorded});
    EXPECT_EQ(noneRc, 1);
    EXPECT_TRUE(none.contains("holds no lines of the adaptor 1-9; its adaptors: " + a + ", " + b))
        << none.toStdString();

    // Replayed without naming one: two ESCs cannot answer as one.
    QProcess refused;
    refused.setProcessEnvironment(env);
    refused.start(QStringLiteral(VELMORA_ESC_SIM_PATH),
                  {"--listen", socket, "--replay", recorded, "--fast"});
    ASSERT_TRUE(refused.waitForFinished(kProcessTimeoutMs));
    EXPECT_NE(refused.exitCode(), 0);
    EXPECT_TRUE(refused.readAllStandardError().contains("several adaptors"));

    auto replay = startSim({"--replay", recorded, "--fast", "--replay-adaptor", b});
    const ToolRun again = runTool({"info"}, dir.filePath(QStringLiteral("replayed.trace")));
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains("CTRL-B")) << again.out.toStdString();
    EXPECT_EQ(again.frames, framesOfB);
    ASSERT_TRUE(replay->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(replay->exitCode(), 0) << replay->readAllStandardError().toStdString();
}

}  // namespace
}  // namespace velmora::testing
