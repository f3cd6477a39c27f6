// Help > Save Support Report on the real window (offscreen) against a simulated ESC.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "gui/main_window.h"
#include "link/trace.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

// Runs the real window and controller over a simulated ESC whose traffic passes through a tracing
// backend. The dialog hooks record texts in `dialogs` instead of asking a person, so a test acts,
// then reads `dialogs`, `suggestions` and the file at `reportPath`.
class SupportReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: file names are appended to exeDir by plain concatenation.
        exeDir = dir.path() + QLatin1Char('/');
        const QString db = exeDir + QStringLiteral("fw.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("V3")));
        ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "2.0", "2.0",
                                    BuildPackage(QByteArray(80, 'a'), "0b0c", "2.0").value()}));
        EscProfile profile;
        profile.firmwareVersion = "V1.23";
        profile.controllerName = "C60";
        profile.versionAfterUpgrade = "V2.0";
        auto sim = std::make_unique<SimHidBackend>(clock);
        // The pointer is taken before `sim` is moved into the tracing backend. It stays valid
        // because moving a unique_ptr leaves the object it owns where it is.
        esc = &sim->attachEsc(sim->addDevice(), profile);
        // As the program starts: the ring is always on, nothing set beforehand.
        trace->keepRecent(kRecentTraceReports);
        backend = std::make_unique<TracingHidBackend>(std::move(sim), trace);
        auto note = [this](const QString& text, const QString&) { dialogs << text; };
        window.dialogHooks().info = note;
        window.dialogHooks().message = note;
        // Questions are answered yes, so an upgrade that asks first goes ahead. Their text lands
        // in `dialogs` too, which is why the tests look at the last entry for a result.
        window.dialogHooks().question = [this](const QString& text, const QString&) {
            dialogs << text;
            return true;
        };
        // Stands in for the file chooser. The path is read at the time of the call, so a test can
        // change reportPath beforehand; an empty one acts as Cancel.
        window.dialogHooks().supportReportFile = [this](const QString& suggested) {
            suggestions << suggested;
            return reportPath;
        };
        controller = std::make_unique<MainController>(window, clock, *backend, exeDir);
        controller->setSettingsBackupFolder(exeDir + QStringLiteral("saved-settings"));
        window.setRecentFrames(trace);
        window.setController(controller.get());
        window.show();
        QApplication::processEvents();
        clock.advance(1);
    }

    // A file that can't be opened gives an empty string, the same as an empty report.
    QString report() const {
        QFile file(reportPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString exeDir;
    // Its initialiser uses `dir`, so it must be declared after it.
    QString reportPath = dir.filePath(QStringLiteral("report.txt"));
    // Starts 16 ticks before the 32-bit wrap, so a test that advances further than that also
    // crosses it.
    FakeClock clock{0xFFFFFFF0u};
    // Shared by the backend, which records into it, and the window, which takes the report's
    // frames from it. Built from `clock`, so it must come after it.
    std::shared_ptr<FrameTrace> trace = std::make_shared<FrameTrace>(clock);
    std::unique_ptr<TracingHidBackend> backend;
    SimulatedEsc* esc = nullptr;
    MainWindow window;
    // Declared last of the objects that depend on each other: members are destroyed in reverse
    // order, so the controller goes while the window, backend and clock it was given still exist.
    std::unique_ptr<MainController> controller;
    QStringList dialogs, suggestions;
};

TEST_F(SupportReportTest, AfterAnUpgradeTheReportHoldsTheListedFactsAndNoImageBytes) {
    controller->onTick();
    ASSERT_TRUE(controller->link().escConnected());
    controller->upgradeFirmware();
    ASSERT_FALSE(dialogs.isEmpty());
    // Kept now, because saving the report adds a dialog of its own and `last()` would then return
    // that one.
    const QString upgradeResult = dialogs.last();

    auto* item = window.findChild<QAction*>(QStringLiteral("SaveSupportReportItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Save Support &Report..."));
    item->trigger();

    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(
        QFileInfo(suggestions[0])
            .fileName()
            .contains(QRegularExpression(QStringLiteral("^velmora-support-\\d{8}-\\d{6}\\.txt$"))))
        << suggestions[0].toStdString();
    const QString text = report();
    // The simulated ESC started at V1.23, so finding V2.0 shows that the report gives the state
    // after the upgrade. Of the result dialog, just the first line is looked for.
    for (const QString& expected :
         {QStringLiteral("Version: " VELMORA_VERSION), QStringLiteral("Adaptor state: open"),
          QStringLiteral("product title: AIRPLANE"), QStringLiteral("controller: C60"),
          QStringLiteral("firmware version: V2.0"), QStringLiteral("Guidance: ready"),
          QStringLiteral("dialog: ") + upgradeResult.section('\n', 0, 0)}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    }
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n    \\* .+\n"))))
        << "the adaptor in use is marked";
    EXPECT_TRUE(dialogs.last().startsWith(QStringLiteral("Support report saved as ")));

    // The frames are the trace's lines as they stand, readable as a trace; image data is hidden.
    int frames = 0, imageBlocks = 0;
    // The whole report goes through the trace reader, which must pass over the prose around the
    // frames. An empty return string means that it found nothing to complain about.
    ASSERT_EQ(ReadTraceFile(reportPath,
                            [&](const TraceLine& line, int) {
                                ++frames;
                                // The size test comes first so that the indexes up to 5 exist.
                                if (line.bytes.size() > 5 && line.bytes[2] > 0 &&
                                    (line.bytes[1] == 0x0C || line.bytes[1] == 0x04)) {
                                    ++imageBlocks;
                                    EXPECT_TRUE(line.withheld[5]);
                                }
                            }),
              QString());
    // Equal counts mean that no frame was lost on the way into the report and that no other line
    // was taken for one.
    EXPECT_EQ(frames, trace->lines().size());
    // Without this, the check on withheld bytes would pass even if no image block had been seen.
    EXPECT_GT(imageBlocks, 0);
    // The package was built from 80 'a' characters, which read as hex digits are 40 bytes of AA. A
    // run of them in the report would be image data showing through.
    EXPECT_FALSE(text.contains(QStringLiteral("AA AA")));
}

// The failure's words say what happened; the report adds where, which the words leave out.
TEST_F(SupportReportTest, AFailedUpgradeIsReportedWithWhatWasBeingDone) {
    controller->onTick();
    ASSERT_TRUE(controller->link().escConnected());
    // framesReceived() is read after the connecting pass, so the fault is given the count reached
    // by then and the connection itself is made without it.
    esc->addFault({Fault::Kind::RefuseBlocks, Fault::kForever, esc->framesReceived(),
                   LinkCode::DATA_IMAGE_1});
    controller->upgradeFirmware();
    ASSERT_FALSE(dialogs.isEmpty());
    const QString failure = dialogs.last().section('\n', 0, 0);
    window.findChild<QAction*>(QStringLiteral("SaveSupportReportItem"))->trigger();
    const QString text = report();
    EXPECT_TRUE(text.contains(QStringLiteral("dialog: ") + failure)) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nLast upgrade failure, with what was being done:\n"
                                     "    step 1 of 1: writing 2.0: writing image 1 of 2: "
                                     "Communicate Error.\n")))
        << text.toStdString();

    // An upgrade that went well leaves no failure to report.
    esc->clearFaults();
    controller->onTick();
    controller->upgradeFirmware();
    window.findChild<QAction*>(QStringLiteral("SaveSupportReportItem"))->trigger();
    // The second report goes to the same path and replaces the first, so the failure section found
    // above must be gone from the file.
    EXPECT_FALSE(report().contains(QStringLiteral("Last upgrade failure")))
        << report().toStdString();
}

// The file is asked for at once; the report is written once no exchange runs, with the facts as
// they are then.
TEST_F(SupportReportTest, NothingIsWrittenWhileALinkExchangeRuns) {
    ASSERT_TRUE(window.supervisorTimerEnabled());
    // Asked for inside a supervisor's pass (its waits run the menu item).
    bool passRunning = false, writtenInPass = true, timerInPass = true;
    // Due one tick ahead, so it runs from within the waits of the onTick() call below. The flags
    // start at the values that fail the test, so a callback that did not run can't pass unnoticed.
    clock.post(1, [&] {
        passRunning = controller->passRunning();
        window.saveSupportReport();
        writtenInPass = QFileInfo::exists(reportPath);
        timerInPass = window.supervisorTimerEnabled();
    });
    controller->onTick();
    ASSERT_TRUE(passRunning);
    // The file name has already been asked for, although the writing is still put off.
    EXPECT_EQ(suggestions.size(), 1);
    EXPECT_FALSE(writtenInPass);
    EXPECT_FALSE(timerInPass) << "no new pass starts while it waits";

    // The pass is over by now, so one retry interval is enough for the waiting report to be
    // written and the supervisor timer to be switched on again.
    clock.advance(kSupportReportRetryMs);
    EXPECT_TRUE(window.supervisorTimerEnabled());
    EXPECT_TRUE(report().contains(QStringLiteral("Link frames")));
    EXPECT_TRUE(dialogs.last().startsWith(QStringLiteral("Support report saved as ")));

    // A link that stays busy: the wait ends and says so, and nothing is written.
    ASSERT_TRUE(QFile::remove(reportPath));
    // The hold must stay in a named variable: it keeps the link busy until the end of the test, so
    // the retries below find no free moment.
    const LinkHold held = controller->link().hold();
    window.saveSupportReport();
    // Two retry intervals beyond the limit leave room for the retry that notices that the wait is
    // over.
    clock.advance(kSupportReportWaitMs + 2 * kSupportReportRetryMs);
    EXPECT_FALSE(QFileInfo::exists(reportPath));
    EXPECT_TRUE(dialogs.last().startsWith(QStringLiteral("The link is busy")));
    EXPECT_TRUE(window.supervisorTimerEnabled());
}

TEST_F(SupportReportTest, CancelWritesNothingAndAFailedWriteIsTold) {
    // An empty path is the cancelled chooser: the name was asked for once, and no message follows.
    reportPath.clear();
    window.saveSupportReport();
    EXPECT_EQ(suggestions.size(), 1);
    EXPECT_TRUE(dialogs.isEmpty());

    // Never through a symlink: the file it points at stays as it was.
    const QString precious = dir.filePath(QStringLiteral("precious.txt"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    reportPath = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(precious, reportPath));
    window.saveSupportReport();
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_TRUE(dialogs.last().startsWith(QStringLiteral("The support report was not saved: ")));
    // Reading the target back shows that it was neither overwritten nor truncated through the
    // link.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// Repeats in a row count once, so the loop yields kRecentMessages + 5 entries, s0 onwards, and the
// question makes it 6 over the limit. s0 to s5 drop out, which leaves s6 first and the question
// last.
TEST(RecentMessages, KeepsTheLastOnesWithoutRepeats) {
    RecentMessages m;
    m.note(MessageKind::Status, QString());
    for (size_t i = 0; i < kRecentMessages + 5; ++i) {
        m.note(MessageKind::Status, QStringLiteral("s%1").arg(i));
        m.note(MessageKind::Status, QStringLiteral("s%1").arg(i));
    }
    m.note(MessageKind::Question, QStringLiteral("sure?"));
    const QStringList lines = m.lines();
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kRecentMessages));
    EXPECT_EQ(lines.first(), QStringLiteral("status line: s6"));
    EXPECT_EQ(lines.last(), QStringLiteral("question: sure?"));
}

// A message with a line break could put text shaped like a frame at the start of a report line,
// and guidance text could look like one as a whole. Both are tried here next to one real frame,
// and splitting at line breaks must find just that frame.
TEST(SupportReportText, NoMessageLineReadsAsATraceLine) {
    SupportFacts facts;
    facts.messages << QStringLiteral("dialog: first\n0 send id=1 len=65: A5 00 FF 5A");
    facts.guidanceText = QStringLiteral("1 recv id=1 len=64: A5 01 FE 5A");
    facts.frames << QStringLiteral("7 send id=1 len=65: A5 00 FF 5A");
    int parsed = 0;
    for (const QString& line : SupportReportText(facts).split('\n'))
        parsed += ParseTraceLine(line).has_value();
    EXPECT_EQ(parsed, 1);
}

}  // namespace
}  // namespace velmora
