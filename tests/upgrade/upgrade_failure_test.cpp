// What the window says when an upgrade fails: the outcome first, the cause (an unplugged adaptor
// apart from a silent ESC), what to do with the exact version, then the internal text. The status
// line keeps its short form.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <optional>

#include "../support/full_cipher_table.h"
#include "upgrade_fixture.h"

namespace velmora::testing {
namespace {

// Releases 2.0 and 2.1 in the second batch; an ESC on V1.23 goes through 2.0 to reach 2.1.
constexpr char kWayRules[] =
    "[AIRPLANE C60]\nbatch=2\nversionnum1=1\nversion1_1=V1.23\nversionnum2=2\n"
    "version2_1=2.0\nversion2_2=2.1\nup1=2.0\n";

// Adds release 3.0 to the database with a package whose digest does not match.
void AddDamagedRelease(const QString& dbPath) {
    // The damage goes into the laid-out text before it is encrypted, so the package still decodes
    // and only its digest check fails, with "Hash2 Error.". Changing the encrypted bytes could
    // fail at the decoding instead and test another path.
    QByteArray plain = LayOutPackage(HexOf(4, 1), HexOf(4, 2)).value();
    // The replacement has to differ from what is there: a last character 'a' becomes 'b', and
    // anything else, say '3', becomes 'a'. Writing 'a' unconditionally would leave a package
    // ending in 'a' intact.
    plain[plain.size() - 1] = plain[plain.size() - 1] == 'a' ? 'b' : 'a';
    // The package is encrypted under the same version text that the release is stored with. A
    // failing ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(AddRelease(
        dbPath, {"AIRPLANE", "C60", "3.0", "3.0", EncryptPackage(plain, "3.0").value()}));
}

// Fixture whose database offers 2.1 and the damaged 3.0 beside the 2.0 that the tests also choose.
// The view answers yes to every question, so an upgrade never ends because it was declined.
class UpgradeFailureTest : public UpgradeTest {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        // The last test compares the images in the ESC with these two values, so a change here has
        // to be made there too.
        addRelease("AIRPLANE", "C60", "V2.1", "2.1", HexOf(40, 7).constData(), "0102");
        AddDamagedRelease(dbPath);
        // The list is read again only after both releases are in the database; otherwise choose()
        // could not find 2.1 or 3.0 in it.
        controller->LoadSoftwareList();
        view.answer = [](const QString&) { return true; };
    }

    // A fresh ESC on V1.23 that reports what it is given after each write.
    void freshEsc() {
        // A case with an Unplug fault leaves the adaptor unplugged, and the next ESC needs it back
        // before it can be attached.
        if (!backend.isPlugged(device)) {
            backend.plug(device);
            clock.advance(1);
        }
        EscProfile profile = AirplaneProfile();
        // One entry is used up per write: a direct upgrade to 2.0 reports "2.0", and the way
        // through the interim version reports "2.0" and then "2.1".
        profile.versionsAfterUpgrades = {"2.0", "2.1"};
        attach(profile);
    }

    // Frames from the click through the interim version and the identification after it.
    int framesThroughInterim() {
        // Measures the interim step by running it alone: without rules, an upgrade to 2.0 is a
        // single write with its identification. If that takes N frames, they have the offsets 0 to
        // N-1, so a fault at offset N hits the first frame after the interim version is finished.
        freshEsc();
        writeRules("");
        // Read after the ESC is attached, so frames exchanged while it was being found are not
        // counted.
        const int before = esc->framesReceived();
        choose("2.0");
        controller->upgradeFirmware();
        // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. If
        // this fails, the count is wrong and the faults placed with it land elsewhere.
        EXPECT_EQ(controller->lastUpgrade().outcome, UpgradeReport::Outcome::Written);
        return esc->framesReceived() - before;
    }
};

TEST_F(UpgradeFailureTest, TheDialogSaysOutcomeCauseWhatToDoAndDetails) {
    // Measured before the table is built, since two of its cases place their fault at this offset.
    const int throughInterim = framesThroughInterim();
    enum class Setup { None, Rules, NotInDatabase, BrokenCrypto };
    struct Case {
        const char* name;
        Setup setup;
        const char* chosen;
        std::vector<Fault> faults;  // atFrame counts from the click
        bool settingsNamed;         // something reached the ESC: the saved settings are named
        const char* status;
        const char* dialog;  // without the line naming the saved settings
    };
    // The two cases at throughInterim differ in how far 2.1 gets. With silence the write of 2.1
    // never starts, so the ESC is still said to report 2.0; with image 1 refused the write has
    // begun, so the outcome warns that the ESC may not work.
    const Case cases[] = {
        {"damaged package",
         Setup::None,
         "3.0",
         {},
         false,
         "upgrade_fail(Hash2 Error.)",
         "The upgrade to 3.0 failed; nothing was written to the ESC.\n"
         "The firmware package of 3.0 in the database is damaged.\n"
         "Put a sound firmware database from the vendor in place, then choose 3.0 in the list and "
         "click Upgrade.\n"
         "Details: upgrade_fail(Hash2 Error.)"},
        {"crypto library of this installation broken",
         Setup::BrokenCrypto,
         "2.0",
         {},
         false,
         "upgrade_fail(Error.)",
         "The upgrade to 2.0 failed; nothing was written to the ESC.\n"
         "The crypto library of this installation could not decode the firmware package of 2.0; "
         "the ESC was not asked.\n"
         "Install the program again, then choose 2.0 in the list and click Upgrade.\n"
         "Details: upgrade_fail(Error.)"},
        {"database without the version",
         Setup::NotInDatabase,
         "9.9",
         {},
         false,
         "upgrade_fail(Program not found.)",
         "The upgrade to 9.9 failed; nothing was written to the ESC.\n"
         "The firmware database could not give version 9.9.\n"
         "Put a sound firmware database from the vendor in place, then choose 9.9 in the list and "
         "click Upgrade.\n"
         "Details: upgrade_fail(Program not found.)"},
        {"adaptor unplugged mid-write",
         Setup::None,
         "2.0",
         {{Fault::Kind::Unplug, 1, 2}},
         true,
         "upgrade_fail(Communicate Error.)",
         "The upgrade to 2.0 failed part way; the ESC may not work until it is upgraded again.\n"
         "The USB Link Adaptor was unplugged during the upgrade.\n"
         "Plug the adaptor in again with the ESC connected and powered, then choose 2.0 in the "
         "list and click Upgrade.\n"
         "Details: upgrade_fail(Communicate Error.)"},
        {"ESC silent mid-write",
         Setup::None,
         "2.0",
         {{Fault::Kind::Silence, Fault::kForever, 2}},
         true,
         "upgrade_fail(Communicate Error.)",
         "The upgrade to 2.0 failed part way; the ESC may not work until it is upgraded again.\n"
         "The ESC stopped answering during the write; the adaptor is still connected.\n"
         "Check the ESC's power and cable, then choose 2.0 in the list and click Upgrade.\n"
         "Details: upgrade_fail(Communicate Error.)"},
        {"ESC silent after the interim version",
         Setup::Rules,
         "2.1",
         {{Fault::Kind::Silence, Fault::kForever, throughInterim}},
         true,
         "upgrade_fail(Return Error.)",
         "The upgrade to 2.1 failed after interim version 2.0 was written; the ESC now reports "
         "2.0.\n"
         "The ESC did not answer; the adaptor is still connected.\n"
         "Check the ESC's power and cable, then choose 2.1 in the list and click Upgrade.\n"
         "Details: upgrade_fail(Return Error.)"},
        {"image refused after the interim version",
         Setup::Rules,
         "2.1",
         {{Fault::Kind::RefuseBlocks, Fault::kForever, throughInterim, LinkCode::DATA_IMAGE_1}},
         true,
         "upgrade_fail(Communicate Error.)",
         "The upgrade to 2.1 failed part way: interim version 2.0 was written, then 2.1 only in "
         "part; the ESC may not work until it is upgraded again.\n"
         "The ESC stopped answering during the write; the adaptor is still connected.\n"
         "Check the ESC's power and cable, then choose 2.1 in the list and click Upgrade.\n"
         "Details: upgrade_fail(Communicate Error.)"},
    };
    // Each pass sets up the ESC and the rules anew, because the case before may have left faults,
    // another firmware version or the interim rules behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshEsc();
        writeRules(c.setup == Setup::Rules ? kWayRules : "");
        // The list offers a version the database no longer holds (it was replaced meanwhile).
        if (c.setup == Setup::NotInDatabase) {
            // The copy is taken before 9.9 is added and put back after the list is loaded. The
            // list then still offers 9.9 while the database has no such release.
            const QString before = dbPath + QStringLiteral(".before");
            ASSERT_TRUE(QFile::copy(dbPath, before));
            addRelease("AIRPLANE", "C60", c.chosen, c.chosen, "00112233", "44556677");
            controller->LoadSoftwareList();
            // QFile::rename does not overwrite an existing file, so the current database has to be
            // removed first; && keeps that order.
            ASSERT_TRUE(QFile::remove(dbPath) && QFile::rename(before, dbPath));
        }
        // Turns an offset from the click into the ESC's own running count: with 5 frames already
        // received, atFrame 2 becomes 7. The fault is a copy, so the table keeps its relative
        // value. framesThroughInterim() also starts counting ahead of choose(), which makes its
        // result usable here.
        for (Fault fault : c.faults) {
            fault.atFrame += esc->framesReceived();
            esc->addFault(fault);
        }
        view.messages.clear();
        choose(QString::fromLatin1(c.chosen));
        {
            // Lives only around the upgrade: it is created for the BrokenCrypto case alone and
            // destroyed at the end of this block, so the cases after it decode their packages
            // normally.
            std::optional<FullCipherTable> broken;
            if (c.setup == Setup::BrokenCrypto) broken.emplace();
            controller->upgradeFirmware();
        }

        EXPECT_EQ(controller->lastUpgrade().outcome, UpgradeReport::Outcome::Failed);
        // The status line as it has always read; the dialog explains it.
        EXPECT_EQ(view.status, QString::fromLatin1(c.status));
        ASSERT_FALSE(view.messages.empty());
        ASSERT_EQ(view.messages.back().kind, HeadlessView::Message::Info);
        // The line about the saved settings is taken out and counted, so the remaining text can be
        // compared exactly. The count must be 1 when something reached the ESC and 0 when nothing
        // did.
        QStringList lines = view.messages.back().text.split(QLatin1Char('\n'));
        const qsizetype named = lines.removeIf(
            [](const QString& l) { return l.startsWith("The settings from before were saved"); });
        EXPECT_EQ(lines.join(QLatin1Char('\n')), QString::fromUtf8(c.dialog));
        EXPECT_EQ(named, c.settingsNamed ? 1 : 0) << view.messages.back().text;
        EXPECT_TRUE(view.windowEnabled);
    }
}

// A successful run first shows at which frame the second stage starts; the cases then fail before,
// at and after that point and compare the first line of the dialog.
TEST_F(UpgradeTest, FailureSaysWhatReachedTheEsc) {
    view.answer = [](const QString&) { return true; };
    // Where stage 2 begins: the second connect of a successful run, counted from the click.
    choose("2.0");
    // With the record emptied just before the click, a position in hostFrames() is also an offset
    // from the click.
    esc->clearHostFrames();
    controller->upgradeFirmware();
    ASSERT_EQ(esc->upgrades(), 1);
    const auto& frames = esc->hostFrames();
    const Frame connect{0xA5, 0x00, 0xFF, 0x5A};
    const auto firstConnect = std::find(frames.begin(), frames.end(), connect);
    // The search resumes one past the first connect, and the distance is taken from the start of
    // the record: connects at positions 1 and 9 would give 9. The number is worked out here
    // because the loop below attaches other ESCs.
    const int stage2 =
        static_cast<int>(std::find(firstConnect + 1, frames.end(), connect) - frames.begin());

    struct Case {
        const char* name;
        Fault fault;  // atFrame counts from the click
        const char* status;
        const char* outcome;  // the dialog's first line
    };
    const char* const nothing = "The upgrade to 2.0 failed; nothing was written to the ESC.";
    const char* const part =
        "The upgrade to 2.0 failed part way; the ESC may not work until it is upgraded again.";
    // The first two cases end with the same status text, and only the outcome tells an untouched
    // ESC from one holding a new image 1. The last fault is armed from frame 0 but names
    // DATA_IMAGE_2, so image 1 still goes through.
    const Case cases[] = {
        {"never answers",
         {Fault::Kind::Silence, Fault::kForever, 0},
         "upgrade_fail(Return Error.)",
         nothing},
        {"silent after image 1",
         {Fault::Kind::Silence, Fault::kForever, stage2},
         "upgrade_fail(Return Error.)",
         part},
        {"image 2 refused",
         {Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_2},
         "upgrade_fail(Program Error.)",
         part},
    };
    for (const auto& c : cases) {
        // The link is reset and opened again so that the controller identifies the new ESC. The
        // fault is armed only once ready() holds, which keeps the identification free of it and
        // out of the offset.
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller->ResetLinkState();
        controller->adaptor().OpenLinkDevice();
        tick();
        ASSERT_TRUE(ready()) << c.name;
        Fault fault = c.fault;
        fault.atFrame += esc->framesReceived();
        esc->addFault(fault);
        choose("2.0");
        controller->upgradeFirmware();
        EXPECT_EQ(view.status, QString::fromLatin1(c.status)) << c.name;
        EXPECT_EQ(view.messages.back().text.section(QLatin1Char('\n'), 0, 0),
                  QString::fromLatin1(c.outcome))
            << c.name;
    }
}

TEST_F(UpgradeTest, DamagedPackageSaysNothingWasWritten) {
    AddDamagedRelease(dbPath);
    controller->LoadSoftwareList();
    view.answer = [](const QString&) { return true; };
    choose("3.0");
    controller->upgradeFirmware();
    // Nothing was written, so no settings were saved and the result names no backup.
    EXPECT_EQ(view.status, QStringLiteral("upgrade_fail(Hash2 Error.)"));
    EXPECT_TRUE(view.messages.back().text.startsWith(
        QStringLiteral("The upgrade to 3.0 failed; nothing was written to the ESC.\n")));
    // The package is checked before the ESC is asked anything, so not even a connect frame was
    // sent.
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_FALSE(QDir(exeDir + QStringLiteral("saved-settings")).exists());
}

// Each stage of a write fails with a code of its own; the cause and how far the write got follow
// the code, and the context says where it happened.
TEST_F(UpgradeTest, EachStageFailsWithItsCodeCauseAndContext) {
    AddDamagedRelease(dbPath);
    controller->LoadSoftwareList();
    view.answer = [](const QString&) { return true; };
    enum class Setup { Fault, LinkGivenUp, BrokenCrypto };
    // The two causes follow how far the write got: this one goes with cases where no image data
    // was written, the other with those where an image was refused part way.
    const QString silent =
        QStringLiteral("The ESC did not answer; the adaptor is still connected.");
    const QString stopped = QStringLiteral(
        "The ESC stopped answering during the write; the adaptor is still connected.");
    struct Case {
        const char* name;
        Setup setup;
        std::optional<Fault> fault;  // atFrame counts from the start of the write
        const char* version;
        ErrorCode code;
        const char* text;
        QStringList context;
        bool part;  // the outcome says the ESC was written in part
        QString cause;
    };
    // The context runs from the outermost step inwards. A connect that fails before image 1
    // already counts as part of writing that image.
    const QStringList image1{"step 1 of 1", "writing 2.0", "writing image 1 of 2"};
    // Texts are not unique: a link given up and a broken crypto library both read "Error.", and
    // only the code, context and cause tell them apart. A case with neither a fault nor a special
    // setup fails through its version's package alone.
    const Case cases[] = {
        {"adaptor gone at the connect", Setup::Fault, Fault{Fault::Kind::Unplug, 1, 0}, "2.0",
         ErrorCode::ConnectNotSent, "Connect Error.", image1, false,
         "The USB Link Adaptor was unplugged during the upgrade."},
        {"connect refused", Setup::Fault, Fault{Fault::Kind::WrongAck, Fault::kForever, 0}, "2.0",
         ErrorCode::ConnectRefused, "Return Error.", image1, false, silent},
        {"link given up before the write", Setup::LinkGivenUp, std::nullopt, "2.0",
         ErrorCode::NoAnswer, "Error.", image1, false, silent},
        {"image 1 refused", Setup::Fault,
         Fault{Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_1}, "2.0",
         ErrorCode::Image1NotWritten, "Communicate Error.", image1, true, stopped},
        {"image 2 refused", Setup::Fault,
         Fault{Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_2}, "2.0",
         ErrorCode::Image2NotWritten, "Program Error.",
         QStringList{"step 1 of 1", "writing 2.0", "writing image 2 of 2"}, true, stopped},
        {"damaged package", Setup::Fault, std::nullopt, "3.0", ErrorCode::PackageDamaged,
         "Hash2 Error.", QStringList{"step 1 of 1", "preparing 3.0"}, false,
         "The firmware package of 3.0 in the database is damaged."},
        // The crypto library's own words stay in the context; the status is the procedure's.
        {"crypto library of this installation broken", Setup::BrokenCrypto, std::nullopt, "2.0",
         ErrorCode::CryptoUnavailable, "Error.",
         QStringList{"step 1 of 1", "preparing 2.0", "wrong cipher"}, false,
         "The crypto library of this installation could not decode the firmware package of 2.0; "
         "the ESC was not asked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!backend.isPlugged(device)) {
            backend.plug(device);
            clock.advance(1);
        }
        attach(AirplaneProfile());
        if (c.fault) {
            Fault fault = *c.fault;
            // No click comes first here, so offset 0 is the first frame of the write itself, its
            // connect.
            fault.atFrame += esc->framesReceived();
            esc->addFault(fault);
        }
        UpgradeRun run;
        {
            // The session is called directly rather than through upgradeFirmware(), so the test
            // holds the link itself until the end of this block.
            const LinkHold session = controller->link().hold();
            std::optional<FullCipherTable> broken;
            if (c.setup == Setup::BrokenCrypto) broken.emplace();
            if (c.setup == Setup::LinkGivenUp) controller->link().noteEscLost();
            // A way with a single version, which is why each expected context starts with "step 1
            // of 1".
            run = controller->session().upgradeAlong({QString::fromLatin1(c.version)});
        }
        ASSERT_EQ(run.end, UpgradeRun::End::Failed);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->code, c.code);
        EXPECT_EQ(run.error->text, QString::fromLatin1(c.text));
        EXPECT_EQ(run.error->context, c.context);
        EXPECT_EQ(run.failure.outcome.contains(QStringLiteral("part way")), c.part)
            << run.failure.outcome;
        EXPECT_EQ(run.failure.cause, c.cause);
        EXPECT_EQ(run.failure.details,
                  QStringLiteral("Details: upgrade_fail(%1)").arg(QString::fromLatin1(c.text)));
        // The support report reads it there.
        const auto& last = controller->session().lastUpgradeFailure();
        // The session must keep the same error that the run returned, not one left from an earlier
        // case.
        ASSERT_TRUE(last);
        EXPECT_EQ(last->detail(), run.error->detail());
    }
}

// The packages of the way are fetched and decoded once, before the first write: a database
// changed while the interim version is written does not change what is written next.
TEST_F(UpgradeFailureTest, WritesThePackagesCheckedBeforeTheFirstWrite) {
    freshEsc();
    writeRules(kWayRules);
    bool replaced = false;
    view.onStatusLine = [&](const QString& text) {
        // Acts once, on the first status text that names the interim version. By then the packages
        // have been fetched, while 2.1 is not yet written.
        if (replaced || !text.contains(QStringLiteral("(Version 2.0)"))) return;
        replaced = true;
        // A newer release under the same name, with other images.
        ASSERT_TRUE(AddRelease(dbPath, {"AIRPLANE", "C60", "V2.1b", "2.1",
                                        BuildPackage(HexOf(40, 60), "0304", "V2.1b").value()}));
    };
    choose("2.1");
    controller->upgradeFirmware();
    // The callback refers to a local variable of this test, while the view belongs to the fixture
    // and outlives it.
    view.onStatusLine = nullptr;
    // Without this check the test would also pass if the database had never been changed during
    // the upgrade.
    ASSERT_TRUE(replaced);
    EXPECT_EQ(controller->lastUpgrade().outcome, UpgradeReport::Outcome::Written);
    EXPECT_EQ(esc->upgrades(), 2);
    // The images from SetUp(). Had 2.1 been fetched again after the interim write, the ESC would
    // hold HexOf(40, 60) and 0304 instead.
    const QByteArray checked = QByteArray::fromHex(HexOf(40, 7));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(esc->image1().data()),
                         static_cast<qsizetype>(esc->image1().size())),
              checked);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(esc->image2().data()),
                         static_cast<qsizetype>(esc->image2().size())),
              QByteArray::fromHex("0102"));
}

}  // namespace
}  // namespace velmora::testing
