// Apply to the others, Upgrade all and Copy settings from, through the presenters of several
// simulated adaptors on one thread and virtual time: each member's calls run at once, so the order
// of what reaches the ESCs and the backup folder is the order the batch decides.

#include "core/batch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../settings/controller_fixture.h"
#include "link/adaptor_hub.h"

namespace velmora::testing {
namespace {

using Result = BatchLine::Result;

// Builds on AirplaneProfile() and changes just the version and the controller name, so two results
// differ in nothing else until a test edits them. The controller decides who counts as the same
// kind: the batch leaves a C80 out when the selected ESC is a C60.
EscProfile Airplane(const char* version, const char* controller = "C60") {
    EscProfile p = AirplaneProfile();
    p.firmwareVersion = version;
    p.controllerName = controller;
    return p;
}

// Shared bench for the tests below. A test calls start() with the ESC profiles it wants, picks
// values with choose() or chooseVersion(), then hands members() to the runner. Questions and
// summaries of the batch land in window, those of one member in its own entry of views.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash matters, since file names are appended to exeDir directly.
        exeDir = dir.path() + QLatin1Char('/');
        backups = exeDir + QStringLiteral("saved-settings");
        const QString db = exeDir + QStringLiteral("firmware.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("T")));
        // The C60 has three releases, so an upgrade can need a step in between; the C80 has one.
        // There is no 0.9, which a test uses as a version with no way up. The first images have
        // different bytes, and none is empty, which writes() relies on to see that one arrived.
        const struct {
            const char *controller, *version, *image1;
        } releases[] = {{"C60", "1.0", "0011"},
                        {"C60", "1.1", "a1b2c3"},
                        {"C60", "2.0", "44556677"},
                        {"C80", "2.0", "8899"}};
        for (const auto& r : releases) {
            ASSERT_TRUE(AddRelease(db, {"AIRPLANE", r.controller, r.version, r.version,
                                        BuildPackage(r.image1, "d4", r.version).value()}));
        }
        // Yes is the default answer to the batch's question; a test about a refusal replaces this
        // after SetUp.
        window.answer = [](const QString&) { return true; };
    }

    // One adaptor per profile, "sim:0" and on, each with its presenter, all ESCs ready.
    void start(const std::vector<EscProfile>& profiles) {
        // Devices and ESCs are all in place before the hub and the presenters are made, and index
        // i means the same member in escs, views and presenters from here on.
        for (size_t i = 0; i < profiles.size(); ++i) {
            backend.addDevice();
            escs.push_back(&backend.attachEsc(static_cast<int>(i), profiles[i]));
        }
        hub = std::make_unique<AdaptorHub>(backend);
        for (size_t i = 0; i < profiles.size(); ++i) {
            views.push_back(std::make_unique<HeadlessView>());
            auto& c = presenters.emplace_back(std::make_unique<MainController>(
                *views.back(), clock, *hub, AdaptorChoice::Path(QStringLiteral("sim:%1").arg(i)),
                exeDir));
            c->setSettingsBackupFolder(backups);
            c->setDatabaseMemory(QString());
            c->create();
            c->activate();
        }
        // Nothing runs by itself here: the presenters get ready through these ticks and the
        // virtual time between them. Three passes of 100 plus the first 1 make 301 in total.
        clock.advance(1);
        for (int pass = 0; pass < 3; ++pass) {
            for (auto& c : presenters) c->onTick();
            clock.advance(100);
        }
        for (size_t i = 0; i < profiles.size(); ++i) {
            // A member that is not ready would be left out of a batch for the wrong reason, so
            // readiness is checked before the test body goes on.
            ASSERT_EQ(views[i]->esc, Lamp::On) << i;
            // Forgets the traffic of connecting, so that hostFrames() later shows what the tested
            // call sent and nothing older.
            escs[i]->clearHostFrames();
        }
    }

    // The members in list order; after each call, what had reached the ESCs and the backups.
    std::vector<BatchMember> members() {
        std::vector<BatchMember> list;
        for (size_t i = 0; i < presenters.size(); ++i) {
            // Labels count from 1 while indexes count from 0: member 0 is "1-1.1" in the texts
            // although its adaptor is "sim:0".
            list.push_back({QStringLiteral("1-1.%1").arg(i + 1),
                            [this, i](std::function<void(MainController&)> call) {
                                // The call runs to its end inside post, on the same thread, so the
                                // counts taken right after it belong to this one step. That is
                                // what makes events a faithful record of the batch's order.
                                call(*presenters[i]);
                                events.push_back({writes(), backupFiles()});
                            }});
        }
        return list;
    }

    // The user picks an item in member i's form.
    void choose(size_t i, SettingBox box, int index) {
        // The view is set first and the presenter told second, as when a user changes a box:
        // setting the view alone would not notify the presenter. An index of -1 leaves the box
        // empty.
        views[i]->setSelectedIndex(box, index);
        presenters[i]->settingChosen(box, index);
    }
    void chooseVersion(size_t i, const QString& name) {
        // Looked up by name, because the position in the list depends on which releases the
        // presenter offers.
        const int index = views[i]->software.items.indexOf(name);
        ASSERT_GE(index, 0) << name;
        views[i]->setSoftwareIndex(index);
        presenters[i]->versionChosen(index);
    }

    // Settings records and firmware images that reached any ESC.
    int writes() const {
        // An image counts once per ESC however many upgrades it took, so this tells "nothing yet"
        // from "something", not the number of upgrades. A detached ESC has a null entry and is
        // passed over.
        int n = 0;
        for (const SimulatedEsc* e : escs) {
            if (e) n += e->settingsWrites() + static_cast<int>(e->image1().size() > 0);
        }
        return n;
    }
    int backupFiles() const {
        // A folder that does not exist yet lists as empty, so this gives 0 before the first
        // backup.
        return static_cast<int>(QDir(backups).entryList(QDir::Files).size());
    }

    // Questions are left out, so a test can compare this with the one summary it expects.
    QStringList infos() const {
        QStringList shown;
        for (const auto& m : window.messages)
            if (m.kind == HeadlessView::Message::Info) shown << m.text;
        return shown;
    }

    // Totals over all members right after one posted call, not what that call added.
    struct Event {
        int writes, backups;
    };
    // Every backup is in the folder before the first byte reaches any ESC.
    void expectBackupsBeforeWrites(int backupsMade) const {
        // With two backups expected, the sequence (0 writes, 1 backup), (0, 2), (1, 2), (2, 2)
        // passes, while (1, 1) fails: a write went out before the second backup. If no event has a
        // write this checks nothing, so tests also check what the ESCs hold.
        for (const Event& e : events) {
            if (e.writes > 0) {
                EXPECT_EQ(e.backups, backupsMade);
            }
        }
    }

    QTemporaryDir dir;
    QString exeDir, backups;
    // The start value is 256 short of 2^32 and start() advances by 301, so a 32-bit count has
    // wrapped by the time the members are ready. The order of these fields matters as well: they
    // are destroyed from last to first, so the presenters go before the views, hub, backend and
    // clock they were given.
    FakeClock clock{0xFFFFFF00u};
    SimHidBackend backend{clock};
    // Not owned: the backend holds the ESCs, and an entry must be set to null when its ESC is
    // detached.
    std::vector<SimulatedEsc*> escs;
    std::unique_ptr<AdaptorHub> hub;
    std::vector<std::unique_ptr<HeadlessView>> views;
    std::vector<std::unique_ptr<MainController>> presenters;
    HeadlessView window;  // the batch's own
    BatchRunner runner{window};
    std::vector<Event> events;
};

// Member 0 is the source, 1 and 3 are of its kind, and 2 is a C80. The two targets start from
// different records, so a batch that copied the source's whole record instead of the changed
// settings would be noticed.
TEST_F(BatchTest, ApplyToTheOthersWritesTheFormsSettingsAndKeepsEveryOtherByte) {
    EscProfile own = Airplane("1.1");
    // The first seven and the last two bytes differ from the source's. They must come through the
    // write unchanged.
    own.settings = {9, 8, 7, 6, 5, 4, 3, 1, 1, 1, 2, 1, 2, 1, 0x11, 0x22};
    EscProfile close = Airplane("1.1");
    close.settings[8] = 2;  // only the battery differs from the form
    start({Airplane("1.1"), own, Airplane("2.0", "C80"), close});
    choose(0, SettingBox::Brake, 0);
    choose(0, SettingBox::Start, 0);
    // A box left empty is not sent: each ESC keeps its own value there.
    choose(0, SettingBox::Governor, -1);

    const BatchSummary summary = runner.applyToOthers(members(), 0);

    ASSERT_TRUE(summary.asked && summary.goAhead);
    // One question before the writes and one summary after them, with no dialog per member.
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(
        window.messages[0].text,
        QStringLiteral(
            "Write the settings of 1-1.1 to these ESCs?\n"
            "1-1.2 (AIRPLANE C60, 1.1): Brake: On \u2192 Off; Start Mode: Soft \u2192 Normal\n"
            "1-1.4 (AIRPLANE C60, 1.1): Battery Type: (unknown value 2) \u2192 NiXX; Brake: On "
            "\u2192 Off; Start Mode: Soft \u2192 Normal\n"
            "Not taking part:\n"
            "1-1.3 (AIRPLANE C80, 2.0): skipped: another kind of ESC (AIRPLANE C80)\n"
            "Each ESC's settings are saved before anything is written to any of them."));

    // Traced for member 1: byte 7 (Brake) goes from 1 to 0 and byte 11 (Start) from 1 to 0, the
    // rest stays, 0x11 and 0x22 included. For member 3 byte 8 (Battery) also goes from 2 to the
    // form's 1.
    const std::array<uint8_t, 16> wantedOwn{9, 8, 7, 6, 5, 4, 3, 0, 1, 1, 2, 0, 2, 1, 0x11, 0x22};
    const std::array<uint8_t, 16> wantedClose{1, 2, 3, 4, 5, 6, 7, 0, 1, 1, 2, 0, 2, 1, 0xEE, 0xFF};
    EXPECT_EQ(escs[1]->settings(), wantedOwn);
    EXPECT_EQ(escs[3]->settings(), wantedClose);
    EXPECT_EQ(escs[0]->settingsWrites(), 0);  // the source
    EXPECT_EQ(escs[2]->settingsWrites(), 0);  // another kind

    // The source and the ESC of another kind get a line too, both as skipped, which is why the
    // summary counts 2 skipped.
    ASSERT_EQ(summary.lines.size(), 4u);
    const Result expected[] = {Result::Skipped, Result::Confirmed, Result::Skipped,
                               Result::Confirmed};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(summary.lines[i].result, expected[i]) << i;
    // Two ESCs of one model with different settings: a file each, both there.
    EXPECT_NE(summary.lines[1].backup, summary.lines[3].backup);
    for (size_t i : {1u, 3u}) EXPECT_TRUE(QFile::exists(summary.lines[i].backup)) << i;
    expectBackupsBeforeWrites(2);
    EXPECT_EQ(infos(), QStringList{summary.text});
    EXPECT_TRUE(summary.text.startsWith(
        QStringLiteral("Apply to the others: 2 confirmed, 0 not confirmed, 0 failed, 2 skipped.\n"
                       "1-1.1 (AIRPLANE C60, 1.1): skipped: the settings come from this ESC\n"
                       "1-1.2 (AIRPLANE C60, 1.1): Settings written and read back. The settings "
                       "from before were saved as ")))
        << summary.text;
    // Each presenter is free again and shows what its ESC holds.
    for (size_t i = 0; i < 4; ++i) {
        // A batch holds each member's link and disables its window while it works; both must be
        // given back, also for the members that were skipped.
        EXPECT_FALSE(presenters[i]->link().held()) << i;
        EXPECT_TRUE(views[i]->windowEnabled) << i;
    }
    // The form of a target must follow what was written to its ESC, though nobody touched that
    // form.
    EXPECT_EQ(views[1]->combo(SettingBox::Brake).selected, 0);
}

TEST_F(BatchTest, AnEscThatRefusesOrIsUnpluggedFailsAloneAndTheOthersGoOn) {
    EscProfile refuses = Airplane("1.1");
    // Byte 7 is Brake: this ESC takes the write but keeps its old value there, so the failure
    // shows when the settings are read back.
    refuses.settingsKeptAsTheyWere = {7};
    start({Airplane("1.1"), refuses, Airplane("1.1"), Airplane("1.1")});
    choose(0, SettingBox::Brake, 0);
    // Counted from the frames already received, so the traffic of start() cannot set off the
    // unplugging; it strikes during the batch.
    escs[2]->addFault(Fault(Fault::Kind::Unplug, 1, escs[2]->framesReceived() + 2));

    const BatchSummary summary = runner.applyToOthers(members(), 0);

    ASSERT_EQ(summary.lines.size(), 4u);
    EXPECT_EQ(summary.lines[1].result, Result::Failed);
    // Bytes did go out although the value was not kept, so the line must not claim that the ESC
    // was left untouched.
    EXPECT_TRUE(summary.lines[1].wroteSomething);
    EXPECT_TRUE(summary.lines[1].text.contains(QStringLiteral("did not keep Brake")))
        << summary.lines[1].text;
    // Its own window says why, and where its settings from before are, without a dialog.
    EXPECT_TRUE(views[1]->guidanceText.contains(QStringLiteral("did not keep Brake")))
        << views[1]->guidanceText;
    EXPECT_TRUE(views[1]->guidanceText.contains(QFileInfo(summary.lines[1].backup).fileName()))
        << views[1]->guidanceText;
    // A dialog for each failing member would hold up the batch, so the failure goes to the
    // guidance text and the summary instead.
    EXPECT_TRUE(views[1]->messages.empty());
    EXPECT_EQ(summary.lines[2].result, Result::Failed);
    EXPECT_EQ(summary.lines[3].result, Result::Confirmed);
    EXPECT_EQ(escs[3]->settings()[7], 0);
    EXPECT_TRUE(summary.text.startsWith(
        QStringLiteral("Apply to the others: 1 confirmed, 0 not confirmed, 2 failed, 1 skipped.")))
        << summary.text;
    // One line per ESC, a failure's several sentences included.
    EXPECT_EQ(summary.text.count(QLatin1Char('\n')), 4) << summary.text;
    EXPECT_EQ(infos(), QStringList{summary.text});
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(presenters[i]->link().held()) << i;
}

TEST_F(BatchTest, SettingsThatCannotBeSavedAreAskedAboutBeforeAnyByteGoesOut) {
    start({Airplane("1.1"), Airplane("1.1"), Airplane("1.1")});
    choose(0, SettingBox::Brake, 0);
    // Member 1 saves into a path that is a file: its presenter asks whether to go on.
    QFile blocker(exeDir + QStringLiteral("not-a-folder"));
    // Opening for writing creates the file, and a folder cannot be made at a path that a file
    // already occupies.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    presenters[1]->setSettingsBackupFolder(blocker.fileName());
    // Starts at -1 so that a question that was never asked fails the check for 0 below.
    int writesWhenAsked = -1;
    views[1]->answer = [&](const QString&) {
        // Counts writes over all ESCs, so a write to member 2 before this question would show as
        // well.
        writesWhenAsked = writes();
        return false;
    };

    const BatchSummary summary = runner.applyToOthers(members(), 0);

    EXPECT_EQ(writesWhenAsked, 0);
    EXPECT_EQ(escs[1]->settingsWrites(), 0);
    EXPECT_EQ(summary.lines[1].result, Result::Skipped);
    EXPECT_TRUE(summary.lines[1].text.contains(QStringLiteral("could not be saved")))
        << summary.lines[1].text;
    // Declining for one member takes out that member alone.
    EXPECT_EQ(summary.lines[2].result, Result::Confirmed);
    EXPECT_FALSE(presenters[1]->link().held());
    EXPECT_TRUE(views[1]->windowEnabled);
}

// A member whose worker has stopped drops the calls posted to it: the batch goes on without it at
// once instead of waiting out its limit.
TEST_F(BatchTest, AMemberWhoseCallsAreDroppedIsLeftOutWithoutWaiting) {
    start({Airplane("1.1"), Airplane("1.1"), Airplane("1.1")});
    choose(0, SettingBox::Brake, 0);
    std::vector<BatchMember> list = members();
    // The function is destroyed without being run, and that is all the batch can notice: post
    // itself returns normally.
    list[1].post = [](std::function<void(MainController&)>) {};

    // Real time, because a wait for an answer would not show on the virtual clock of the fixture.
    QElapsedTimer took;
    took.start();
    const BatchSummary summary = runner.applyToOthers(list, 0);

    EXPECT_LT(took.elapsed(), 5000);
    // Skipped rather than failed, since nothing had been written to this ESC.
    EXPECT_EQ(summary.lines[1].result, Result::Skipped);
    EXPECT_TRUE(summary.lines[1].text.contains(QStringLiteral("did not answer in time")));
    EXPECT_EQ(summary.lines[2].result, Result::Confirmed);
    EXPECT_EQ(escs[1]->settingsWrites(), 0);
}

// Backups are made after the Yes, so a No leaves the folder empty too. No summary follows, as the
// user already knows that nothing happened.
TEST_F(BatchTest, ANoToTheQuestionWritesAndSavesNothing) {
    start({Airplane("1.1"), Airplane("1.1")});
    choose(0, SettingBox::Brake, 0);
    window.answer = [](const QString&) { return false; };

    const BatchSummary summary = runner.applyToOthers(members(), 0);

    EXPECT_TRUE(summary.asked);
    EXPECT_FALSE(summary.goAhead);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(backupFiles(), 0);
    EXPECT_TRUE(infos().isEmpty());
    // Links taken to prepare the question must be released on this way out as well.
    EXPECT_FALSE(presenters[1]->link().held());
}

// The cases share one bench and run in order. The one that detaches the ESC has to stay last,
// because it cannot be undone for a later case.
TEST_F(BatchTest, WhatTheSelectedEscCannotLeadIsSaidWithoutAQuestion) {
    start({Airplane("1.1"), Airplane("1.1")});
    struct Case {
        const char* name;
        std::function<void()> make;
        BatchKind kind;
        const char* said;
    };
    const Case cases[] = {
        {"no version chosen", [&] { presenters[0]->versionChosen(-1); }, BatchKind::UpgradeAll,
         "No version is chosen in the list."},
        {"not ready",
         [&] {
             backend.detachEsc(0);
             escs[0] = nullptr;  // gone with it
             // The presenter learns of the missing ESC through its ticks, so it gets three, a
             // second apart, before the batch is started.
             for (int pass = 0; pass < 3; ++pass) {
                 presenters[0]->onTick();
                 clock.advance(1000);
             }
         },
         BatchKind::ApplyToOthers, "The selected ESC is not ready."},
    };
    for (const Case& c : cases) {
        // The window is shared by the cases; without this the second would also see the first
        // one's message.
        window.messages.clear();
        c.make();
        const BatchSummary summary = c.kind == BatchKind::UpgradeAll
                                         ? runner.upgradeAll(members(), 0)
                                         : runner.applyToOthers(members(), 0);
        EXPECT_FALSE(summary.asked) << c.name;
        EXPECT_EQ(infos(), QStringList{QString::fromUtf8(c.said)}) << c.name;
        EXPECT_EQ(writes(), 0) << c.name;
    }
}

TEST_F(BatchTest, UpgradeAllTakesEachEscItsOwnWayAfterOneQuestion) {
    QFile rules(exeDir + QStringLiteral("version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    // Versions 1.0 and 1.1 form the first group and 2.0 the second, with 1.1 as the version to go
    // up from. So 1.0 reaches 2.0 in two writes, by way of 1.1, and 1.1 reaches it in one.
    rules.write(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=1.0\nversion1_2=1.1\n"
        "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
    // Closing flushes the rules to disk before start() creates the presenters.
    rules.close();
    EscProfile interim = Airplane("1.0");
    // What the simulated ESC reports after each write: 1.1 after the first, 2.0 after the second.
    // Without the middle value the interim step could not be confirmed.
    interim.versionsAfterUpgrades = {"1.1", "2.0"};
    EscProfile direct = Airplane("1.1");
    direct.settings[8] = 2;
    direct.versionsAfterUpgrades = {"2.0"};
    // In order: two steps, one step, a version with no way to 2.0, another kind, and one that runs
    // 2.0 already.
    start({interim, direct, Airplane("0.9"), Airplane("2.0", "C80"), Airplane("2.0")});
    chooseVersion(0, QStringLiteral("2.0"));
    // Asks the session directly, to make sure that 0.9 is refused by the upgrade rules and that
    // the skip expected below has this ground.
    const QString refusal = [&] {
        return presenters[2]->session().upgradeWay(QStringLiteral("2.0")).problem;
    }();
    ASSERT_FALSE(refusal.isEmpty());

    const BatchSummary summary = runner.upgradeAll(members(), 0);

    ASSERT_GE(window.messages.size(), 1u);
    const QString question = window.messages[0].text;
    EXPECT_TRUE(question.startsWith(
        QStringLiteral("Upgrade these ESCs to 2.0?\n1-1.1 (AIRPLANE C60, 1.0): ")))
        << question;
    EXPECT_TRUE(question.contains(QStringLiteral(
        "1.0 \u2192 1.1 (interim) \u2192 2.0: 2 writes. Do not unplug or power off.\n"
        "1-1.2 (AIRPLANE C60, 1.1): 1.1 \u2192 2.0: 1 writes. Do not unplug or power off.\n"
        "Not taking part:\n1-1.3 (AIRPLANE C60, 0.9): skipped: ")))
        << question;
    EXPECT_TRUE(question.contains(
        QStringLiteral("1-1.4 (AIRPLANE C80, 2.0): skipped: another kind of ESC (AIRPLANE C80)")))
        << question;
    EXPECT_TRUE(question.contains(
        QStringLiteral("1-1.5 (AIRPLANE C60, 2.0): skipped: it runs 2.0 already")))
        << question;

    EXPECT_EQ(escs[0]->upgrades(), 2);  // the one Yes covered the interim version
    EXPECT_EQ(escs[1]->upgrades(), 1);
    EXPECT_EQ(escs[2]->upgrades(), 0);
    EXPECT_EQ(escs[3]->upgrades(), 0);
    EXPECT_EQ(escs[4]->upgrades(), 0);  // already there: not written again
    const Result expected[] = {Result::Confirmed, Result::Confirmed, Result::Skipped,
                               Result::Skipped, Result::Skipped};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(summary.lines[i].result, expected[i]) << i;
    // One backup each, saved before the first image went to either; none added by the writes.
    EXPECT_EQ(backupFiles(), 2);
    expectBackupsBeforeWrites(2);
    for (size_t i : {0u, 1u}) {
        EXPECT_TRUE(QFile::exists(summary.lines[i].backup)) << i;
        EXPECT_TRUE(summary.lines[i].text.contains(QFileInfo(summary.lines[i].backup).fileName()))
            << i;
        // The presenter must have identified the ESC again after the last write, instead of still
        // showing the version it started from.
        EXPECT_EQ(presenters[i]->esc().firmwareVersion, QStringLiteral("2.0")) << i;
        EXPECT_FALSE(views[i]->progressShown) << i;
    }
    EXPECT_TRUE(summary.text.startsWith(
        QStringLiteral("Upgrade all: 2 confirmed, 0 not confirmed, 0 failed, 3 skipped.")))
        << summary.text;
    EXPECT_EQ(infos(), QStringList{summary.text});
}

// Member 0 receives and member 1 gives. Exactly two of their settings differ, Brake and Timing, so
// exactly two may be marked as unapplied.
TEST_F(BatchTest, CopySettingsFromFillsTheFormUnappliedAndWritesNothing) {
    EscProfile other = Airplane("1.1");
    other.settings[7] = 0;   // brake
    other.settings[12] = 0;  // timing
    start({Airplane("1.1"), other, Airplane("2.0", "C80")});

    runner.copySettings(members(), 0, 1);

    EXPECT_EQ(views[0]->combo(SettingBox::Brake).selected, 0);
    EXPECT_EQ(views[0]->combo(SettingBox::Timing).selected, 0);
    EXPECT_FALSE(views[0]->unapplied[static_cast<int>(SettingBox::Brake)].isEmpty());
    // Start is equal in both ESCs, and a copied value that changes nothing must not be marked.
    EXPECT_TRUE(views[0]->unapplied[static_cast<int>(SettingBox::Start)].isEmpty());
    EXPECT_EQ(presenters[0]->unappliedSettings().settings.size(), 2u);
    // Not even a read goes out: the copy works from settings the presenters already hold.
    for (const SimulatedEsc* e : escs) EXPECT_TRUE(e->hostFrames().empty());

    // Another kind's settings are not taken.
    runner.copySettings(members(), 0, 2);
    // The refusal appears in the receiving member's own window, not in the batch's.
    ASSERT_FALSE(views[0]->messages.empty());
    EXPECT_TRUE(views[0]->messages.back().text.contains(QStringLiteral("another kind")));
    // Still the value from the first copy: a refused copy leaves the form as it was.
    EXPECT_EQ(views[0]->combo(SettingBox::Timing).selected, 0);
}

}  // namespace
}  // namespace velmora::testing
