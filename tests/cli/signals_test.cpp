// velmora-link as a process while it flashes: an output it cannot write (a file at its size limit,
// a closed pipe) and the user's interrupts never cut the flash off unasked, and a second interrupt
// stops it between two blocks with a result that says how far it got.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "../support/qt_wait.h"
#include "cli_fixture.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/socket_adaptor.h"

namespace velmora::testing {
namespace {

// Image 1 of 256 blocks, image 2 of one: an upgrade long enough to interrupt.
constexpr int kImage1Bytes = 4096;

QByteArray Image(int bytes) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(i * 7));
    return raw;
}

// One ESC behind a virtual adaptor served from this process, and a database offering it 2.0.
class FlashingProcess : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("fw.db3"));
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("S1")));
        ASSERT_TRUE(
            AddRelease(db, {"AIRPLANE", "SIM-CTRL", "2.0", "2.0",
                            BuildPackage(Image(kImage1Bytes).toHex(), "4455", "2.0").value()}));
    }

    // Starts the ESC (answering after delayMs) and the tool; modify runs in the tool's process
    // before it starts.
    void start(uint32_t delayMs, const QStringList& args, std::function<void()> modify = {}) {
        EscProfile profile;
        profile.versionAfterUpgrade = "2.0";
        profile.replyDelayMs = delayMs;
        const QString socket = dir.filePath(QStringLiteral("esc.sock"));
        server.reset();
        server = std::make_unique<SocketAdaptorServer>(socket, clock, profile);
        ASSERT_EQ(server->listen(), QString());
        tool.setChildProcessModifier([modify] {
            // What the test process may have set aside is not the tool's to inherit.
            std::signal(SIGPIPE, SIG_DFL);
            std::signal(SIGXFSZ, SIG_DFL);
            if (modify) modify();
        });
        tool.start(QStringLiteral(VELMORA_LINK_PATH),
                   QStringList{"--adaptor", "unix:" + socket, "--no-backup"} + args);
        ASSERT_TRUE(tool.waitForStarted());
    }

    // Serves the ESC until until() holds or the tool has ended; false when time ran out.
    bool serveUntil(const std::function<bool()>& until) {
        QDeadlineTimer deadline(60000);
        while (!until() && tool.state() != QProcess::NotRunning && !deadline.hasExpired())
            RunEventLoopFor(20);
        return until();
    }
    void finish() {
        serveUntil([] { return false; });
        ASSERT_EQ(tool.state(), QProcess::NotRunning);
        out += tool.readAllStandardOutput();
        err += tool.readAllStandardError();
    }
    bool errorSays(const char* text) {
        err += tool.readAllStandardError();
        return err.contains(text);
    }
    size_t imageBytes() const { return server->esc().image1().size(); }

    QTemporaryDir dir;
    QString db;
    RealClock clock;
    EventLoopPump pump{clock};  // the device side answers from the event loop
    std::unique_ptr<SocketAdaptorServer> server;
    QProcess tool;
    QByteArray out, err;
};

TEST_F(FlashingProcess, AnOutputThatCannotBeWrittenNeverStopsTheFlash) {
    const QString trace = dir.filePath(QStringLiteral("big.trace"));
    struct Case {
        const char* name;
        QStringList args;
        std::function<void()> modify;
    };
    const Case cases[] = {
        // ulimit -f: the trace reaches the limit during image 1.
        {"trace at the file size limit",
         {"--trace", trace},
         [] {
             rlimit limit{8192, 8192};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
        // | head -1 that has ended: the result and the progress go nowhere.
        {"output into a closed pipe",
         {},
         [] {
             int fds[2];
             if (::pipe(fds) != 0) ::_exit(90);
             ::close(fds[0]);
             ::dup2(fds[1], STDOUT_FILENO);
             ::dup2(fds[1], STDERR_FILENO);
             ::close(fds[1]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        err.clear();
        start(0, QStringList{"upgrade", "2.0", "--db", db} + c.args, c.modify);
        finish();
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(server->esc().upgrades(), 1);
        EXPECT_EQ(server->esc().firmwareVersion(), "2.0");
        if (!c.args.isEmpty()) {
            EXPECT_TRUE(err.contains("trace incomplete")) << err.toStdString();
        }
    }
    // The trace that could not be written whole is said, and is whole up to the limit.
    EXPECT_EQ(QFileInfo(trace).size(), 8192);
}

TEST_F(FlashingProcess, OneInterruptIsAWarningASecondStopsAfterABlock) {
    // One interrupt, and a closed terminal: said, and the flash goes on to its end.
    start(2, {"--json", "upgrade", "2.0", "--db", db});
    ASSERT_TRUE(serveUntil([&] { return imageBytes() >= 256; }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGHUP);
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    finish();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(err.count("stopping now may leave the ESC unusable"), 1) << err.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(out).object()["upgraded"].toBool()) << out.toStdString();
    EXPECT_EQ(server->esc().upgrades(), 1);

    // Interrupted, then terminated: it stops after the block that runs.
    out.clear();
    err.clear();
    start(2, {"--json", "upgrade", "2.0", "--db", db});
    ASSERT_TRUE(serveUntil([&] { return imageBytes() >= 256; }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    ASSERT_TRUE(serveUntil([&] { return errorSays("stopping now may leave the ESC unusable"); }));
    const size_t warned = imageBytes();
    ASSERT_TRUE(serveUntil([&] { return imageBytes() >= warned + 256; }));  // it went on
    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    finish();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 130) << err.toStdString();
    const SimulatedEsc& esc = server->esc();
    EXPECT_LT(esc.image1().size(), static_cast<size_t>(kImage1Bytes));
    EXPECT_FALSE(esc.image1Complete());
    EXPECT_EQ(esc.upgrades(), 0);
    // The last frame the ESC got is a block of image 1: nothing was sent after the stop.
    EXPECT_EQ(esc.hostFrames().back()[1], static_cast<uint8_t>(LinkCode::DATA_IMAGE_1));

    const QJsonObject o = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(o["code"].toString(), QStringLiteral("interrupted")) << out.toStdString();
    EXPECT_TRUE(o["after"].isNull());
    EXPECT_FALSE(o["confirmed"].toBool());
    EXPECT_TRUE(o["written"].toArray().isEmpty());
    const QJsonObject stopped = o["stopped"].toObject();
    EXPECT_EQ(stopped["version"].toString(), QStringLiteral("2.0"));
    EXPECT_EQ(stopped["imagesWritten"].toInt(), 0);
    EXPECT_EQ(stopped["bytes"].toInteger(), static_cast<qint64>(esc.image1().size()));
    EXPECT_EQ(stopped["of"].toInteger(), kImage1Bytes);
    EXPECT_TRUE(o["error"].toString().startsWith(
        QStringLiteral("Stopped on request part way through 2.0: image 1 of 2 in part (%1 of "
                       "4096 bytes).")
            .arg(esc.image1().size())))
        << out.toStdString();
}

// In-process: the same signals raised while the simulated ESC answers a chosen frame of the write.
TEST_F(CliTest, ASecondInterruptStopsBetweenBlocksAndTheResultSaysHowFar) {
    // 3.0 has two images of three blocks (16, 16, 8 bytes); from V1.23 the rules go through 2.0,
    // whose images are one block each.
    const QByteArray image(40, '\x42');
    ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "3.0", "3.0",
                                BuildPackage(image.toHex(), image.toHex(), "3.0").value()}));
    QFile rules(exeDir + QStringLiteral("version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=1\nversion1_1=V1.23\nversionnum2=2\n"
        "version2_1=2.0\nversion2_2=3.0\nup1=2.0\n");
    rules.close();
    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    const int beforeWrite = esc->framesReceived();
    int raiseAt = 0;  // frames the ESC has received when the user interrupts twice
    hooked.beforePost = [&] {
        if (raiseAt == 0 || esc->framesReceived() != raiseAt) return;
        raiseAt = 0;
        std::raise(SIGINT);
        std::raise(SIGTERM);
    };

    struct Case {
        const char* name;
        const char* start;  // the ESC's version
        int frameOfWrite;   // 1-based: the connect, the blocks of image 1, the connect, ...
        const char* says;
        int imagesWritten, bytes;
        QStringList written;
    };
    const Case cases[] = {
        {"within image 1",
         "2.0",
         3,
         "Stopped on request part way through 3.0: image 1 of 2 in part (32 of 40 bytes). The ESC "
         "may not work until it is upgraded again.",
         0,
         32,
         {}},
        {"between the images",
         "2.0",
         4,
         "Stopped on request part way through 3.0: image 1 of 2 written. The ESC may not work "
         "until it is upgraded again.",
         1,
         0,
         {}},
        {"within image 2",
         "2.0",
         6,
         "Stopped on request part way through 3.0: image 1 of 2 written, image 2 of 2 in part (16 "
         "of 40 bytes).",
         1,
         16,
         {}},
        {"between the versions",
         "V1.23",
         4,
         "Stopped on request after 2.0 was written; the ESC reports 2.0; 3.0 was not written.",
         0,
         0,
         {"2.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EscProfile profile = AirplaneProfile();
        profile.firmwareVersion = c.start;
        profile.versionAfterUpgrade = "2.0";
        esc = &sim.attachEsc(device, profile);
        raiseAt = beforeWrite + c.frameOfWrite;
        EXPECT_EQ(run({"--json", "upgrade", "3.0", "--db", db, "--interim", "yes"}),
                  kExitInterrupted);
        const QJsonObject o = json();
        EXPECT_EQ(o["code"].toString(), QStringLiteral("interrupted"));
        EXPECT_TRUE(o["error"].toString().startsWith(QLatin1String(c.says))) << out;
        EXPECT_EQ(o["retry"].toString(), "velmora-link upgrade 3.0 --db " + db);
        EXPECT_EQ(o["written"].toArray(), QJsonArray::fromStringList(c.written));
        const QJsonObject stopped = o["stopped"].toObject();
        EXPECT_EQ(stopped["version"].toString(), QStringLiteral("3.0"));
        EXPECT_EQ(stopped["imagesWritten"].toInt(), c.imagesWritten);
        EXPECT_EQ(stopped["bytes"].toInt(), c.bytes);
        // Part of 3.0 on the ESC: it is not asked again, so nothing is confirmed.
        const bool begun = c.imagesWritten > 0 || c.bytes > 0;
        EXPECT_EQ(o["confirmed"].toBool(), !begun);
        EXPECT_EQ(o["after"].toString(), begun ? QString() : QStringLiteral("2.0"));
        // Nothing is sent after the block that ran.
        if (begun) {
            EXPECT_EQ(esc->framesReceived(), beforeWrite + c.frameOfWrite);
        }
        EXPECT_EQ(esc->upgrades(), c.written.size());
    }

    // A factory reset is a few frames: it is finished, and the exit code says it was asked to stop.
    esc = &sim.attachEsc(device, AirplaneProfile());
    raiseAt = beforeWrite + 1;
    EXPECT_EQ(run({"defaults", "--no-backup"}), kExitInterrupted);
    EXPECT_EQ(esc->settings(), AirplaneProfile().factorySettings);
    EXPECT_TRUE(err.contains("stopped on request after the write to the ESC had ended")) << err;
}

}  // namespace
}  // namespace velmora::testing
