// Upgrade all with each presenter on its own worker and the real clock, the batch on a thread of
// its own: the writes run side by side, an adaptor unplugged part way fails alone, and ESCs of one
// model saving their settings at the same moment each end up with a file that exists.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

#include "../settings/controller_fixture.h"
#include "core/batch.h"
#include "core/queued_view.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "presenter_fixture.h"

namespace velmora::testing {
namespace {

TEST(BatchOnWorkers, UpgradeAllWritesSideBySideAndAnUnpluggedEscFailsAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exeDir = dir.path() + QLatin1Char('/');
    const QString backups = dir.filePath(QStringLiteral("saved-settings"));
    const QString db = exeDir + QStringLiteral("firmware.db3");
    ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("T")));
    ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                                BuildPackage(Image(2048, 1), Image(512, 7), "V2.0").value()}));

    constexpr int kEscs = 4;
    constexpr int kUnplugged = 2;
    RunningClock adaptorsClock;
    SimHidBackend sim(adaptorsClock.clock);
    for (int i = 0; i < kEscs; ++i) {
        sim.addDevice();
        EscProfile profile = AirplaneProfile();
        profile.replyDelayMs = 1;
        profile.versionAfterUpgrade = "V2.0";
        // Two pairs of ESCs of one model, each pair with its own settings.
        profile.settings[7] = static_cast<uint8_t>(i % 2);
        sim.attachEsc(i, profile);
    }
    AdaptorHub hub(sim);

    WindowThread ui;
    std::vector<std::unique_ptr<Presenter>> presenters;
    for (int i = 0; i < kEscs; ++i) {
        presenters.push_back(
            std::make_unique<Presenter>(ui, hub, QStringLiteral("sim:%1").arg(i), exeDir, backups));
    }
    // The batch's own window: its question and its summary.
    HeadlessView batchWindow;
    batchWindow.answer = [](const QString&) { return true; };
    WindowQueue batchQueue(ui.waker());
    QueuedView batchView(batchWindow, batchQueue, [](bool) {});

    bool together = false;
    bool unplugged = false;
    auto drain = [&](const std::function<bool()>& done) {
        return ui.drainUntil(
            batchQueue,
            [&] {
                int writing = 0;
                for (auto& p : presenters) {
                    p->thread.queue().drain();
                    writing += p->window.progressShown && p->window.progressPos > 0;
                }
                together = together || writing >= 3;
                // Part way through its write, one adaptor goes.
                if (!unplugged && presenters[kUnplugged]->window.progressPos > 0) {
                    sim.unplug(kUnplugged);
                    unplugged = true;
                }
                return done();
            },
            std::chrono::seconds(60));
    };
    ASSERT_TRUE(drain([&] {
        return std::all_of(presenters.begin(), presenters.end(),
                           [](const auto& p) { return p->ready(); });
    }));

    std::vector<BatchMember> members;
    for (int i = 0; i < kEscs; ++i) {
        PresenterThread* thread = &presenters[static_cast<size_t>(i)]->thread;
        members.push_back({QStringLiteral("1-1.%1").arg(i + 1),
                           [thread](std::function<void(MainController&)> call) {
                               thread->post(std::move(call));
                           }});
    }
    const int target = presenters[0]->window.software.items.indexOf(QStringLiteral("2.0"));
    ASSERT_GE(target, 0);
    presenters[0]->thread.post([target](MainController& c) { c.versionChosen(target); });

    BatchSummary summary;
    std::atomic<bool> done{false};
    BatchRunner runner(batchView);
    std::thread batch([&] {
        summary = runner.upgradeAll(members, 0);
        done = true;
    });
    const bool ended = drain([&] { return done.load(); });
    batch.join();
    ASSERT_TRUE(ended);

    EXPECT_TRUE(together);
    ASSERT_EQ(summary.lines.size(), static_cast<size_t>(kEscs));
    for (int i = 0; i < kEscs; ++i) {
        const BatchLine& line = summary.lines[static_cast<size_t>(i)];
        if (i == kUnplugged) {
            EXPECT_EQ(line.result, BatchLine::Result::Failed);
            EXPECT_TRUE(line.wroteSomething);
        } else {
            EXPECT_EQ(line.result, BatchLine::Result::Confirmed) << line.text;
            EXPECT_EQ(sim.esc(i)->upgrades(), 1) << i;
        }
        // Saved at the same moment as the others of its model: its file is there.
        EXPECT_FALSE(line.backup.isEmpty()) << i;
        EXPECT_TRUE(QFile::exists(line.backup)) << line.backup;
    }
    EXPECT_GE(QDir(backups).entryList(QDir::Files).size(), 2);
    EXPECT_NE(summary.lines[0].backup, summary.lines[1].backup);
    // One question and one summary, through the batch's window.
    ASSERT_EQ(batchWindow.messages.size(), 2u);
    EXPECT_EQ(batchWindow.messages[0].kind, HeadlessView::Message::Question);
    EXPECT_EQ(batchWindow.messages[1].text, summary.text);
    // A heading and one line per ESC, the failure's several sentences on its one line.
    EXPECT_EQ(summary.text.count(QLatin1Char('\n')), kEscs) << summary.text;
}

}  // namespace
}  // namespace velmora::testing
