// Presenters on worker threads of their own, drawing into a window whose thread is the test's:
// questions take their turn and a close answers them, and two ESCs are upgraded at once with
// real time while the window's thread only draws.

#include "core/presenter_thread.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../settings/controller_fixture.h"
#include "core/headless_view.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/adaptor_hub.h"
#include "sim/sim_backend.h"
#include "window_thread.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// A view whose questions behave like modal dialogs: while one is open, the window's thread goes
// on draining its queue (a dialog's own event loop), and says how many were open at once.
class ModalView : public HeadlessView {
public:
    WindowQueue* queue = nullptr;
    std::function<void()> whileOpen;
    int open = 0, mostOpen = 0;
    QStringList asked;
    bool askQuestion(const QString& text, const QString&) override {
        asked << text;
        mostOpen = std::max(mostOpen, ++open);
        if (whileOpen) whileOpen();
        queue->drain();
        --open;
        return true;
    }
};

TEST(PresenterThread, QuestionsOfSeveralWorkersTakeTurnsAndAClosedWindowAnswersNo) {
    WindowThread ui;
    ModalView window;
    WindowQueue queue(ui.waker());
    window.queue = &queue;
    auto noTimer = [](bool) {};
    QueuedView fromA(window, queue, noTimer), fromB(window, queue, noTimer);

    std::atomic<int> answered{0};
    std::atomic<bool> aYes{false}, bYes{false};
    std::thread a([&] {
        aYes = fromA.askQuestion(QStringLiteral("A?"), QString());
        ++answered;
    });
    // B asks while A's question is open: its dialog waits until A's has closed.
    std::thread b;
    window.whileOpen = [&] {
        if (window.asked.size() != 1) return;
        b = std::thread([&] {
            bYes = fromB.askQuestion(QStringLiteral("B?"), QString());
            ++answered;
        });
        for (int waited = 0; waited < 5000 && !queue.pending(); ++waited)
            std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(ui.drainUntil(queue, [&] { return answered == 2; }));
    a.join();
    b.join();
    EXPECT_EQ(window.asked, QStringList({QStringLiteral("A?"), QStringLiteral("B?")}));
    EXPECT_EQ(window.mostOpen, 1);
    EXPECT_TRUE(aYes);
    EXPECT_TRUE(bYes);

    // A question still waiting when the window closes is answered No, and so is every later one.
    window.whileOpen = nullptr;
    std::atomic<bool> waiting{false}, cYes{true};
    std::thread c([&] {
        waiting = true;
        cYes = fromA.askQuestion(QStringLiteral("C?"), QString());
    });
    while (!waiting || !queue.pending()) std::this_thread::sleep_for(1ms);
    queue.close();
    c.join();
    EXPECT_FALSE(cYes);
    EXPECT_FALSE(fromB.askQuestion(QStringLiteral("D?"), QString()));
    EXPECT_EQ(window.asked.size(), 2);
}

// What the window hands on while a command waits on the link runs after that command, never inside
// its waits (which run the worker's clock), and once the worker stops nothing more begins.
TEST(PresenterThread, AWorkersCallsRunOneAfterTheOtherNeverInsideAnotherOnesWaits) {
    SessionWorker worker;
    std::mutex mutex;
    QStringList order;
    auto note = [&](const char* what) {
        const std::lock_guard lock(mutex);
        order << QLatin1String(what);
    };
    std::atomic<bool> waiting{false};
    worker.start();
    worker.post([&] {
        note("command begins");
        waiting = true;
        PumpDelay(worker.clock(), 50);  // a wait on the link: the clock's events run meanwhile
        note("command ends");
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    worker.post([&] { note("click"); });
    std::atomic<bool> ran{false};
    worker.post([&] { ran = true; });
    while (!ran) std::this_thread::sleep_for(1ms);
    worker.stop();
    worker.post([&] { note("after the stop"); });
    EXPECT_EQ(order, QStringList({QStringLiteral("command begins"), QStringLiteral("command ends"),
                                  QStringLiteral("click")}));
}

// A window's presenter on its worker, drawing into a headless window drained by the test.
struct Presenter {
    Presenter(WindowThread& ui, AdaptorHub& hub, const QString& path, const QString& exeDir,
              const QString& backups)
        : thread(window, ui.waker()) {
        auto controller = std::make_unique<MainController>(thread.view(), thread.clock(), hub,
                                                           AdaptorChoice::Path(path), exeDir);
        controller->setSettingsBackupFolder(backups);
        controller->setFlashConfirmation(FlashConfirmation::Given);
        controller->setDatabaseMemory(QString());
        thread.start(std::move(controller));
        thread.post([](MainController& c) {
            c.create();
            c.activate();
        });
    }
    bool ready() const { return window.esc == Lamp::On && window.software.enabled; }
    HeadlessView window;
    PresenterThread thread;
};

QByteArray Image(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed + i * 3));
    return raw.toHex();
}

TEST(PresenterThread, TwoPresentersUpgradeTheirEscsAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exeDir = dir.path() + QLatin1Char('/');
    const QString db = exeDir + QStringLiteral("firmware.db3");
    ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("T")));
    ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "V2.0", "2.0",
                                BuildPackage(Image(1024, 1), Image(512, 7), "V2.0").value()}));

    // The adaptors answer from a thread of their own, as real ones do.
    RunningClock adaptorsClock;
    SimHidBackend sim(adaptorsClock.clock);
    for (int i = 0; i < 2; ++i) {
        sim.addDevice();
        EscProfile profile = AirplaneProfile();
        profile.replyDelayMs = 1;
        profile.versionAfterUpgrade = "V2.0";
        sim.attachEsc(i, profile);
    }
    AdaptorHub hub(sim);

    WindowThread ui;
    Presenter a(ui, hub, QStringLiteral("sim:0"), exeDir, dir.filePath(QStringLiteral("a")));
    Presenter b(ui, hub, QStringLiteral("sim:1"), exeDir, dir.filePath(QStringLiteral("b")));
    auto drain = [&](const std::function<bool()>& done) {
        return ui.drainUntil(a.thread.queue(), [&] {
            b.thread.queue().drain();
            return done();
        });
    };
    ASSERT_TRUE(drain([&] { return a.ready() && b.ready(); }));

    for (Presenter* p : {&a, &b}) {
        const int target = p->window.software.items.indexOf(QStringLiteral("2.0"));
        ASSERT_GE(target, 0);
        p->thread.post([target](MainController& c) {
            c.versionChosen(target);
            c.upgradeFirmware();
        });
    }
    // Both bars are up at one moment: the writes run side by side, not one after the other.
    bool together = false;
    ASSERT_TRUE(drain([&] {
        together = together || (a.window.progressShown && b.window.progressShown &&
                                a.window.progressPos > 0 && b.window.progressPos > 0);
        return !a.window.messages.empty() && !b.window.messages.empty();
    }));
    EXPECT_TRUE(together);
    for (Presenter* p : {&a, &b}) {
        EXPECT_TRUE(
            p->window.messages.back().text.contains(QStringLiteral("The ESC now runs V2.0.")))
            << p->window.messages.back().text.toStdString();
    }
}

}  // namespace
}  // namespace velmora::testing
