/*
 * Upgrades a simulated ESC and checks the frames sent, the images received, the dialogs, the
 * status and guidance lines and the link state left behind. Tests go in by one of two ways:
 * program() prepares and writes a release by name and returns the error text, with no question
 * asked, while upgradeFirmware() takes the window's whole path through rules, question, write and
 * result. Faults, the rule file and the scripted answer have to be in place before either call,
 * since the tests look at the outcome as soon as it returns. Tables that use attachEsc() directly
 * set the link state by hand; those that use attach() have the ESC identified again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <map>

#include "upgrade_fixture.h"

namespace velmora::testing {
namespace {

TEST_F(UpgradeTest, FlashesBothImagesWithProgress) {
    std::vector<int> steps;
    int last = 0;
    // The maximum is 60 from the first call on, the 40 and 20 bytes of both images together, so
    // the bar does not start over for image 2. Calls that repeat a position are skipped, which
    // leaves only real advances in steps.
    view.onProgress = [&](int pos, int max) {
        EXPECT_EQ(max, 60);
        if (pos != last) steps.push_back(pos - last);
        last = pos;
    };
    QString shownWhileFlashing;
    esc->profile().versionAfterUpgrade = "V2.0";
    EXPECT_EQ(program(QStringLiteral("2.0")), QString());
    // Blocks hold at most 16 bytes and do not span the two images: 40 = 16 + 16 + 8, then 20 = 16
    // + 4. Blocks cut from the joined 60 bytes would give 16, 16, 16, 12 instead.
    EXPECT_EQ(steps, std::vector<int>({16, 16, 8, 16, 4}));
    EXPECT_FALSE(view.progressShown);
    // The release as the list names it, not its stored version text.
    EXPECT_EQ(view.status, QStringLiteral("upgrade_drive(Version 2.0)..."));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(esc->image1().data()), esc->image1().size())
                  .toHex(),
              HexOf(40, 1));
    EXPECT_EQ(esc->image2().size(), 20u);
    EXPECT_EQ(esc->upgrades(), 1);
    // Each stage opens with its own connect.
    EXPECT_EQ(esc->hostFrames().front(), (Frame{0xA5, 0x00, 0xFF, 0x5A}));
    // Exactly two connects, one for each image, so no attempt was repeated on a link without
    // faults.
    EXPECT_EQ(std::count(esc->hostFrames().begin(), esc->hostFrames().end(),
                         Frame{0xA5, 0x00, 0xFF, 0x5A}),
              2);
}

// Each row names a disturbance and the exact text it leads to. Errors before image 1 is in, while
// it is sent and while image 2 is sent read differently, so the text tells how far the write came.
TEST_F(UpgradeTest, FailuresAndTheirTexts) {
    struct Case {
        const char* name;
        // A fault gives its kind, how many frames it affects, how many frames pass before it
        // starts and, for refused blocks, which image's blocks it refuses.
        std::vector<Fault> faults;
        const char* version;
        const char* result;
        // Concerns image 1 alone: with image 2 refused it is true although the upgrade fails.
        bool imageWritten;
        // An ESC that never answers the connect leaves the link marked as connected, whereas
        // refused blocks mark it as lost.
        bool connectedAfter;
        bool connectedBefore = true;
        int failedWrites = 0;  // writes the adaptor refuses
    };
    const Case cases[] = {
        {"two wrong answers", {{Fault::Kind::WrongAck, 2, 0}}, "2.0", "", true, true},
        {"never answers",
         {{Fault::Kind::Silence, Fault::kForever, 0}},
         "2.0",
         "Return Error.",
         false,
         true},
        {"image 1 refused",
         {{Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_1}},
         "2.0",
         "Communicate Error.",
         false,
         false},
        {"image 2 refused",
         {{Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_2}},
         "2.0",
         "Program Error.",
         true,
         false},
        {"no such release", {}, "9.9", "Program not found.", false, true},
        {"connect cannot be written", {}, "2.0", "Connect Error.", false, true, true, 1000},
        {"ESC gone before the first attempt", {}, "2.0", "Error.", false, false, false},
    };
    for (const auto& c : cases) {
        // A new simulated ESC for each case, so images and faults from the case before do not
        // count. The controller does not identify it again; the link state is set by hand just
        // below.
        esc = &backend.attachEsc(device, AirplaneProfile());
        if (c.connectedBefore) {
            controller->link().noteEscAnswers();
        } else {
            controller->link().noteEscLost();
        }
        esc->addFaults(c.faults);
        backend.failWrites(device, c.failedWrites);
        EXPECT_EQ(program(QString::fromLatin1(c.version)), QString::fromLatin1(c.result)) << c.name;
        // The refusals belong to the device and are counted down from up to 1000, so any left over
        // are cleared before the next case.
        backend.failWrites(device, 0);
        EXPECT_EQ(esc->image1Complete(), c.imageWritten) << c.name;
        EXPECT_EQ(controller->link().escConnected(), c.connectedAfter) << c.name;
        EXPECT_FALSE(view.progressShown) << c.name;
        EXPECT_EQ(view.busy, Lamp::Off) << c.name;
    }
}

// Gives stage 1 and stage 2 separate numbers of failed connects to show that the limit of ten
// applies to each stage alone. With 3 refusals in stage 1 and 9 silences in stage 2 the upgrade
// still succeeds, though 12 connects failed in all.
TEST_F(UpgradeTest, EachStageHasItsOwnTenConnectAttempts) {
    // Image 1 (40 bytes) goes in three blocks after one connect: stage 2 opens with the host's
    // fifth frame, plus one frame for each connect that stage 1 needed in vain.
    constexpr int kStage1Frames = 4;
    struct Case {
        const char* name;
        int stage1Refusals;  // connects of stage 1 answered wrongly
        int stage2Silent;    // connects of stage 2 left unanswered
        const char* result;
        int stage2Connects;
    };
    // The fourth row offers 25 silences but still expects 10 connects in stage 2: the sender's
    // limit ends the stage, not the end of the fault.
    const Case cases[] = {
        {"tenth attempt of stage 2 answered", 0, 9, "", 10},
        {"stage 2 counts from zero again", 3, 9, "", 10},
        {"stage 2 gives up after ten", 0, 10, "Return Error.", 10},
        {"stage 2 gives up after ten, stage 1 retried", 5, 25, "Return Error.", 10},
    };
    for (const Case& c : cases) {
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller->link().noteEscAnswers();
        esc->addFault({Fault::Kind::WrongAck, c.stage1Refusals, 0});
        // The silence has to start exactly at the first connect of stage 2. With 3 refusals it
        // lets 4 + 3 = 7 frames pass: three refused connects, the good one and three blocks.
        // Frames 8 to 16 go unanswered and frame 17 is the tenth attempt.
        esc->addFault({Fault::Kind::Silence, c.stage2Silent, kStage1Frames + c.stage1Refusals});
        EXPECT_EQ(program(QStringLiteral("2.0")), QString::fromLatin1(c.result)) << c.name;
        EXPECT_TRUE(esc->image1Complete()) << c.name;
        // An empty result text means success, and only then has the ESC taken a complete upgrade.
        // Image 1 alone, complete in all four rows, does not count as one.
        EXPECT_EQ(esc->upgrades(), *c.result == '\0' ? 1 : 0) << c.name;
        const auto& frames = esc->hostFrames();
        // The search runs from the back and stops at the last block of image 1, which splits the
        // frames in two: rbegin() up to it is stage 2, from it to rend() is stage 1. Byte 1 of a
        // frame holds its code.
        const auto lastImage1 = std::find_if(frames.rbegin(), frames.rend(), [](const Frame& f) {
            return f[1] == static_cast<uint8_t>(LinkCode::DATA_IMAGE_1);
        });
        ASSERT_NE(lastImage1, frames.rend()) << c.name;
        EXPECT_EQ(std::count(frames.rbegin(), lastImage1, Frame{0xA5, 0x00, 0xFF, 0x5A}),
                  c.stage2Connects)
            << c.name;
        // Stage 1 sends one connect for each wrong answer and then the one that is accepted, for
        // example 5 + 1 = 6 in the last row.
        EXPECT_EQ(std::count(lastImage1, frames.rend(), Frame{0xA5, 0x00, 0xFF, 0x5A}),
                  c.stage1Refusals + 1)
            << c.name;
    }
}

TEST_F(UpgradeTest, RuleFileThatCannotBeReadRefusesTheUpgrade) {
    // Rules that need an interim version, padded far beyond a language file's size: still rules.
    const QByteArray rules =
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=1.3\n"
        "versionnum2=1\nversion2_1=2.0\nup1=1.3\n";
    // Semicolons start comment lines in the rule file, so 2 MiB of them add size without changing
    // a rule.
    const QByteArray padding = "\n" + QByteArray(2 * 1024 * 1024, ';');
    writeRules((rules + padding).constData());
    choose("2.0");
    view.answer = [](const QString&) { return false; };
    controller->upgradeFirmware();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Question);
    EXPECT_EQ(esc->upgrades(), 0);

    // Beyond the rule file's own limit, and a FIFO (which would block a plain read): refused.
    const QString path = exeDir + QStringLiteral("version_control.ini");
    // 17 MiB is over the limit that the 2 MiB file above stayed under. The rules at its start are
    // intact, so the refusal comes from the size and not from their content.
    const auto tooLarge = [&] {
        writeRules((rules + QByteArray(17 * 1024 * 1024, ';')).constData());
    };
    const auto fifo = [&] {
        // mkfifo fails if the path exists, so the oversized file has to go first.
        QFile::remove(path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    // The two lambdas have different types, and std::function gives the list a common one. The
    // order matters too: writeRules() on a path that is already a FIFO would block in open, as
    // nobody reads from it.
    for (const auto& make : {std::function<void()>(tooLarge), std::function<void()>(fifo)}) {
        make();
        view.messages.clear();
        esc->clearHostFrames();
        // Marks the ESC as answering before each attempt, so the refusal that follows can only
        // come from the rule file.
        controller->link().noteEscAnswers();
        controller->upgradeFirmware();
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Box);
        EXPECT_TRUE(view.messages[0].text.startsWith("The upgrade rules cannot be read"))
            << view.messages[0].text;
        EXPECT_EQ(view.status, view.messages[0].text);
        // An unreadable rule file is not treated like a missing one, which allows a direct write:
        // here no frame goes out, and the link and window are free again afterwards.
        EXPECT_TRUE(esc->hostFrames().empty());
        EXPECT_FALSE(controller->link().held());
        EXPECT_TRUE(view.windowEnabled);
    }
}

TEST_F(UpgradeTest, NotReadyTouchesNothing) {
    // No longer listed, and its database gone meanwhile: nothing is sent, nothing is made.
    controller->session().disconnect();
    // The path outlives the disconnect, so there is still a name by which the database could be
    // opened. An open that creates missing files would leave one behind, which the last check
    // would find.
    ASSERT_EQ(controller->esc().databasePath, dbPath);
    ASSERT_TRUE(QFile::remove(dbPath));
    EXPECT_EQ(program(QStringLiteral("2.0")), QStringLiteral("USB Error"));
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_FALSE(QFile::exists(dbPath));
}

TEST_F(UpgradeTest, DamagedSecondImageNeverReachesTheEsc) {
    // Swap in a package whose second digest does not match.
    QByteArray plain = LayOutPackage(HexOf(4, 1), HexOf(4, 2)).value();
    // Changes the last digit to one that surely differs: 'a' becomes 'b', anything else becomes
    // 'a'. This is done before encryption, so the package still decrypts and fails at the digest
    // comparison.
    plain[plain.size() - 1] = plain[plain.size() - 1] == 'a' ? 'b' : 'a';
    ReleaseSpec r{"AIRPLANE", "C60", "3.0", "3.0", EncryptPackage(plain, "3.0").value()};
    ASSERT_TRUE(AddRelease(dbPath, r));
    EXPECT_EQ(program(QStringLiteral("3.0")), QStringLiteral("Hash2 Error."));
    // The first image and its digest are intact, yet not even a connect is sent: both images are
    // checked before the link is used.
    EXPECT_TRUE(esc->hostFrames().empty());
}

TEST_F(UpgradeTest, ImageBeyondTheBlockIndexNeverReachesTheEsc) {
    // 1 MiB would need block index 65536: refused before the first frame, not wrapped.
    const QByteArray big = QByteArray(1 << 20, '\x5A').toHex();
    ReleaseSpec r{"AIRPLANE", "C60", "4.0", "4.0",
                  BuildPackage(big.constData(), "00", "4.0").value()};
    ASSERT_TRUE(AddRelease(dbPath, r));
    EXPECT_EQ(program(QStringLiteral("4.0")),
              QStringLiteral("Image too large: 1048576 bytes; the ESC takes at most 1048575."));
    EXPECT_TRUE(esc->hostFrames().empty());
    // The refusal came before any exchange with the ESC, so it says nothing about the link, which
    // stays connected.
    EXPECT_TRUE(controller->link().escConnected());
}

TEST_F(UpgradeTest, SuccessfulUpgradeIsIdentifiedAtOnce) {
    esc->profile().versionAfterUpgrade = "V2.0";
    view.answer = [](const QString&) { return true; };
    choose("2.0");
    controller->upgradeFirmware();
    ASSERT_EQ(view.messages.size(), 2u);  // the question before writing, then the result
    // The settings saved first are named after the result.
    EXPECT_TRUE(
        view.messages[1].text.startsWith(QStringLiteral("upgrade_succ The ESC now runs V2.0. "
                                                        "The settings from before were saved as ")))
        << view.messages[1].text;
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
    // The dialog text is the status text, one space and the guidance text. "upgrade_succ" has 12
    // characters, so the guidance starts at index 13.
    EXPECT_EQ(view.guidanceText, view.messages[1].text.mid(view.status.size() + 1));
    EXPECT_EQ(controller->statusNote(), view.guidanceText);
    EXPECT_FALSE(controller->flashing());
    // Read again before the result is shown: the Device menu has the new version already.
    EXPECT_TRUE(ready());
    EXPECT_EQ(controller->esc().firmwareVersion, QStringLiteral("V2.0"));
    EXPECT_EQ(view.deviceItems.last(), QStringLiteral("ESC Driver Version V2.0"));
    // Drops the frames of the upgrade so that the comparison sees only the next pass. A single
    // probe there shows that the identification was finished within upgradeFirmware() and is not
    // repeated.
    esc->clearHostFrames();
    tick();
    EXPECT_EQ(esc->hostFrames(),
              std::vector<Frame>({Frame{0xA5, 0x00, 0xFF, 0x5A}}));  // probe only
}

TEST_F(UpgradeTest, AsksBeforeTheFirstByteAndNoWritesNothing) {
    choose("2.0");
    const QString statusBefore = view.status;
    bool quietWhileAsked = false;
    // Runs while the question is open, so it sees the state at that moment. Checks after the
    // return could not tell whether a connect had gone out before the user answered.
    view.answer = [&](const QString&) {
        quietWhileAsked = esc->hostFrames().empty() && !controller->flashing();
        return false;
    };
    controller->upgradeFirmware();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Question);
    EXPECT_EQ(view.messages[0].text,
              QStringLiteral("Write firmware 2.0 to the ESC C60 (AIRPLANE), which runs V1.23 now?\n"
                             "Do not unplug the adaptor or power off the ESC until the upgrade has "
                             "finished."));
    EXPECT_TRUE(quietWhileAsked);
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_EQ(esc->upgrades(), 0);
    // Declining is not a failure: the status line keeps its earlier text, and no result box
    // follows the question.
    EXPECT_EQ(view.status, statusBefore);
    EXPECT_TRUE(view.windowEnabled);
    EXPECT_FALSE(controller->link().held());
    EXPECT_TRUE(ready());
}

TEST_F(UpgradeTest, TheWholeWayIsAskedOnceAndWrittenInOneGo) {
    addRelease("AIRPLANE", "C60", "V2.0", "V2.0", "0011", "2233");
    addRelease("AIRPLANE", "C60", "V2.1", "V2.1", "4455", "6677");
    // V1.23 is alone in batch 1, and V2.0 and V2.1 form batch 2. up1 names V2.0 as the entry to
    // the next batch, so V2.1 takes two writes and V2.0 takes one.
    writeRules(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=1\nversion1_1=V1.23\nversionnum2=2\n"
        "version2_1=V2.0\nversion2_2=V2.1\nup1=V2.0\n");
    controller->LoadSoftwareList();
    // The list says which version is reached only through an interim one.
    ASSERT_EQ(view.softwareWays.size(), view.software.items.size());
    // The entries run parallel to the list's items: the interim version where one is needed, empty
    // where the version is reached directly.
    EXPECT_EQ(view.softwareWays[view.software.items.indexOf("V2.1")], QStringLiteral("V2.0"));
    EXPECT_EQ(view.softwareWays[view.software.items.indexOf("V2.0")], QString());

    view.answer = [](const QString&) { return true; };
    // What the ESC reports after the first and after the second write, in that order.
    esc->profile().versionsAfterUpgrades = {"V2.0", "V2.1"};
    std::vector<std::pair<int, int>> stages;
    view.onProgressStage = [&](int stage, int stages_) { stages.emplace_back(stage, stages_); };
    QStringList guidance;
    view.onGuidance = [&](Guidance, const QString& text) { guidance << text; };
    choose("V2.1");
    controller->upgradeFirmware();

    // The guidance line says what is written while it is, and never "Ready" in between.
    const QStringList writing{
        "Writing V2.0 to AIRPLANE C60 \u2014 do not unplug (step 1 of 2, image 1 of 2)",
        "Writing V2.0 to AIRPLANE C60 \u2014 do not unplug (step 1 of 2, image 2 of 2)",
        "Writing V2.1 to AIRPLANE C60 \u2014 do not unplug (step 2 of 2, image 1 of 2)",
        "Writing V2.1 to AIRPLANE C60 \u2014 do not unplug (step 2 of 2, image 2 of 2)"};
    // Repeats of a line are dropped and the first of each is kept, so what remains is the order in
    // which the texts appeared.
    QStringList shown = guidance;
    shown.removeDuplicates();
    // Four lines for the writing, 2 releases times 2 images, and at least one for the result.
    // Checked first so that a short list ends the test with its content printed.
    ASSERT_GE(shown.size(), 5) << shown.join('\n').toStdString();
    EXPECT_EQ(shown.mid(0, 4), writing) << shown.join('\n').toStdString();
    // Then the result's added sentences, until a later change makes them stale.
    EXPECT_TRUE(view.guidanceText.startsWith(QStringLiteral("The ESC now runs V2.1. ")))
        << view.guidanceText;

    // One question for the whole way, then one result.
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Question);
    EXPECT_EQ(
        view.messages[0].text,
        QStringLiteral("The current version (V1.23) can not be  updated to the version (V2.1) "
                       "directly, do you want to update it to the interim version?\n"
                       "V1.23 \u2192 V2.0 (interim) \u2192 V2.1: 2 writes. Do not unplug or "
                       "power off."));
    EXPECT_EQ(esc->upgrades(), 2);
    // The progress stage counts images within one release and starts at 1 again for the second
    // write. The step of the whole way appears only in the guidance text.
    EXPECT_EQ(stages, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {1, 2}, {2, 2}}));
    EXPECT_TRUE(resultText().startsWith(QStringLiteral("upgrade_succ The ESC now runs V2.1. ")))
        << resultText();
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
    EXPECT_EQ(view.deviceItems.last(), QStringLiteral("ESC Driver Version V2.1"));
    EXPECT_FALSE(view.progressShown);
    // The record covers the whole way as one upgrade: the chosen version as written, the one
    // passed through as interim, and what the ESC reported at the end.
    const auto& upgrade = controller->lastUpgrade();
    EXPECT_EQ(upgrade.written, QStringLiteral("V2.1"));
    EXPECT_EQ(upgrade.interim, QStringLiteral("V2.0"));
    EXPECT_EQ(upgrade.versionAfter, QStringLiteral("V2.1"));

    // Answered No: nothing at all is written.
    attach(AirplaneProfile());
    view.answer = [](const QString&) { return false; };
    choose("V2.1");
    // The releases and the rules are still in place, so the same two-step question comes up again,
    // this time answered No.
    esc->clearHostFrames();
    controller->upgradeFirmware();
    EXPECT_EQ(esc->upgrades(), 0);
    EXPECT_TRUE(esc->image1().empty());
}

TEST_F(UpgradeTest, FailureIsReportedWithItsReason) {
    // The ESC is silent from the first connect on, so no block is sent and the result can say that
    // nothing was written.
    esc->addFault({Fault::Kind::Silence, Fault::kForever, 0});
    view.answer = [](const QString&) { return true; };
    choose("2.0");
    controller->upgradeFirmware();
    // The status line keeps the short form; the dialog starts with the outcome, and the guidance
    // line says the same without the details.
    EXPECT_EQ(view.status, QStringLiteral("upgrade_fail(Return Error.)"));
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_TRUE(resultText().startsWith(
        QStringLiteral("The upgrade to 2.0 failed; nothing was written to the ESC.\n")))
        << resultText();
    // Same sentence as in the dialog, but followed by a space instead of a line break.
    EXPECT_TRUE(view.guidanceText.startsWith(
        QStringLiteral("The upgrade to 2.0 failed; nothing was written to the ESC. ")))
        << view.guidanceText;
    EXPECT_FALSE(view.guidanceText.contains(QStringLiteral("Details:")));
    EXPECT_TRUE(view.windowEnabled);
    EXPECT_FALSE(controller->link().held());
}

TEST_F(UpgradeTest, RulesDecideTheTarget) {
    // Releases named as the rule file's versions; the ESC's own version is set per case.
    // Each release has its own first image, so the test sees which one was flashed.
    addRelease("AIRPLANE", "C60", "1.0", "1.0", "0011", "2233");
    addRelease("AIRPLANE", "C60", "1.1", "1.1", "a1b2c3", "d4");
    controller->LoadSoftwareList();
    const char* rules =
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=1.0\nversion1_2=1.1\n"
        "versionnum2=1\nversion2_1=2.0\nup1=1.1\ndown2=1.1\n";
    struct Case {
        const char* name;
        const char* ruleText;  // nullptr: no rule file
        const char* current;
        const char* chosen;
        bool yes;
        HeadlessView::Message::Kind shown;  // Info means no box before the outcome
        const char* flashed;                // the versions written, in order; empty: none
    };
    // Cuts the 10 characters of "down2=1.1" and its line break, leaving only the way up. The
    // string has to be a named variable that lives as long as the table, because the row keeps
    // just its c_str() pointer.
    const std::string withoutDown =
        std::string(rules).replace(std::string(rules).find("down2=1.1\n"), 10, "");
    // Batch 1 is {1.0, 1.1} and batch 2 is {2.0}, with 1.1 as the interim version both ways. Going
    // from 2.0 to 1.0 therefore writes 1.1 and then 1.0, while 1.0 to 1.1 stays within a batch and
    // is written directly. A current version in no batch is refused, though without a rule file
    // the same choice would be allowed.
    const Case cases[] = {
        {"up, yes", rules, "1.0", "2.0", true, HeadlessView::Message::Question, "1.1,2.0"},
        {"up, no", rules, "1.0", "2.0", false, HeadlessView::Message::Question, ""},
        {"down, yes", rules, "2.0", "1.0", true, HeadlessView::Message::Question, "1.1,1.0"},
        {"no way down", withoutDown.c_str(), "2.0", "1.0", true, HeadlessView::Message::Box, ""},
        {"same batch", rules, "1.0", "1.1", true, HeadlessView::Message::Info, "1.1"},
        {"no rule file", nullptr, "1.0", "2.0", true, HeadlessView::Message::Info, "2.0"},
        {"unlisted current version", rules, "0.9", "2.0", true, HeadlessView::Message::Box, ""},
    };
    for (const auto& c : cases) {
        // The file from the previous case would otherwise still apply, above all in the row that
        // needs no rule file.
        QFile::remove(exeDir + QStringLiteral("version_control.ini"));
        if (c.ruleText) writeRules(c.ruleText);
        EscProfile profile = AirplaneProfile();
        profile.firmwareVersion = c.current;
        attach(profile);
        // Splitting an empty text gives one empty element, not none. That is why the expected
        // count further down asks flashed first; the empty version pushed here is not used, as
        // nothing is written in those rows.
        const QList<QByteArray> written = QByteArray(c.flashed).split(',');
        for (const QByteArray& v : written) esc->profile().versionsAfterUpgrades.push_back(v);
        view.messages.clear();
        view.answer = [&](const QString&) { return c.yes; };
        choose(QString::fromLatin1(c.chosen));
        controller->upgradeFirmware();

        // The question before writing is not the rules' box.
        std::erase_if(view.messages, [](const HeadlessView::Message& m) {
            // Without this, the rows that the rules let pass would show a Question in front
            // instead of the Info result.
            return m.text.startsWith(QStringLiteral("Write firmware "));
        });
        ASSERT_FALSE(view.messages.empty()) << c.name;
        EXPECT_EQ(view.messages.front().kind, c.shown) << c.name;
        if (c.shown != HeadlessView::Message::Info) {
            EXPECT_EQ(view.messages.front().caption, QStringLiteral("Information")) << c.name;
        }
        const bool flashed = *c.flashed != '\0';
        EXPECT_EQ(esc->upgrades(), flashed ? written.size() : 0) << c.name;
        if (flashed) {
            EXPECT_TRUE(resultText().startsWith(QStringLiteral("upgrade_succ "))) << c.name;
            // The release flashed is the one whose images reached the ESC.
            const std::map<QByteArray, QByteArray> image1{
                {"1.0", "0011"}, {"1.1", "a1b2c3"}, {"2.0", HexOf(40, 1)}};
            // image1() holds what the last write left, so on a two-step way it has to match the
            // final version: "1.1,2.0" ends with the 40 bytes of 2.0. The first images all differ,
            // so a mix-up of releases would show.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(esc->image1().data()),
                                 static_cast<qsizetype>(esc->image1().size()))
                          .toHex(),
                      image1.at(written.last()))
                << c.name;
        }
        EXPECT_FALSE(controller->link().held()) << c.name;
        EXPECT_TRUE(view.windowEnabled) << c.name;
    }
}

TEST_F(UpgradeTest, HostileCountsEndPromptly) {
    // The first count is the largest 32-bit int, and almost none of the batches and versions it
    // announces exist. A reader that stepped through each announced entry would take billions of
    // steps before it could answer.
    writeRules("[airplane c60]\nBATCH=2147483647\nversionnum1000=99999999\nbatch=1\n");
    // The rules list this version in no batch, which is what leads to the refusal below.
    ASSERT_EQ(controller->esc().firmwareVersion, QStringLiteral("V1.23"));
    choose("2.0");
    controller->upgradeFirmware();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Box);  // listed nowhere: refused
    EXPECT_EQ(esc->upgrades(), 0);
}

TEST_F(UpgradeTest, QuestionAndRefusalTexts) {
    writeRules(
        "[AIRPLANE "
        "C60]\nbatch=2\nversionnum1=2\nversion1_1=1.0\nversion1_2=1.1\nversionnum2=1\n"
        "version2_1=2.0\nup1=1.1\n");
    EscProfile profile = AirplaneProfile();
    profile.firmwareVersion = "1.0";
    attach(profile);
    choose("2.0");
    // Only the first message is compared, so it does not matter here what follows the question.
    controller->upgradeFirmware();
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(
        view.messages[0].text,
        QStringLiteral("The current version (1.0) can not be  updated to the version (2.0) "
                       "directly, do you want to update it to the interim version?\n"
                       "1.0 \u2192 1.1 (interim) \u2192 2.0: 2 writes. Do not unplug or power "
                       "off."));
    // Now the ESC runs the newer version, and the rules have up1 but no down2. The refusal is a
    // single sentence, as there is no interim version to name. attach() also clears the messages,
    // so index 0 is the new box.
    profile.firmwareVersion = "2.0";
    attach(profile);
    addRelease("AIRPLANE", "C60", "1.0", "1.0", "0011", "2233");
    // The release was added after attach() had identified the ESC, so the list is loaded again
    // before 1.0 is chosen from it.
    controller->LoadSoftwareList();
    choose("1.0");
    controller->upgradeFirmware();
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages[0].text,
              QStringLiteral("The current version (2.0) can not be updated to the version (1.0)!"));
}

}  // namespace
}  // namespace velmora::testing
