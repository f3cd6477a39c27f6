// velmora-link upgrade: the rules' whole way, what the ESC reports after each write, and what the
// result says was written.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <optional>

#include "../support/file_size_limit.h"
#include "cli_fixture.h"

namespace velmora::testing {
namespace {

// A database whose images tell the simulated ESC which version it was flashed with, with rules of
// two batches that pass through V2.0.
class CliUpgradeTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        QDir().mkpath(exeDir + QStringLiteral("walk"));
        walkDb = exeDir + QStringLiteral("walk/walk.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(walkDb, QStringLiteral("W1")));
        for (const char* v : {"V1.5", "V2.0", "V2.1"}) {
            const QByteArray image1 = (QByteArray("DEMOFW:") + v + '\n').toHex();
            ASSERT_TRUE(AddRelease(
                walkDb, {"AIRPLANE", "C60", v, v, BuildPackage(image1, "4455", v).value()}));
        }
        QFile rules(exeDir + QStringLiteral("walk/version_control.ini"));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(
            "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=V1.5\n"
            "versionnum2=2\nversion2_1=V2.0\nversion2_2=V2.1\nup1=V2.0\n");
    }
    QString walkDb;
};

TEST_F(CliUpgradeTest, InterimYesGoesTheWholeWay) {
    EXPECT_EQ(run({"upgrade", "V2.1", "--db", walkDb, "--interim", "no"}), kExitFailure);
    EXPECT_TRUE(err.contains("the rules ask for the interim version V2.0 first")) << err;
    EXPECT_EQ(run({"upgrade", "V2.1", "--db", walkDb}), kExitFailure);
    EXPECT_TRUE(err.contains("V2.0")) << err;
    EXPECT_EQ(esc->upgrades(), 0);

    ASSERT_EQ(run({"--json", "upgrade", "V2.1", "--db", walkDb, "--interim", "yes"}), kExitOk)
        << err;
    EXPECT_EQ(esc->upgrades(), 2);
    EXPECT_EQ(json()["before"].toString(), QStringLiteral("V1.23"));
    EXPECT_EQ(json()["interim"].toArray(), QJsonArray({"V2.0"}));
    EXPECT_EQ(json()["after"].toString(), QStringLiteral("V2.1"));
    EXPECT_TRUE(json()["upgraded"].toBool());
}

TEST_F(CliUpgradeTest, ResultOnceInEnglishAndNeverOnAProgressLine) {
    ASSERT_EQ(run({"upgrade", "V2.1", "--db", walkDb, "--interim", "yes"}), kExitOk) << err;
    // Without a language file: the built-in English texts, printed once, on a line of their own.
    EXPECT_EQ(out.count(QStringLiteral("Firmware upgraded successfully. The ESC now runs V2.1.")),
              1)
        << out;
    EXPECT_EQ(out.count(QLatin1Char('\n')), 1) << out;
    EXPECT_FALSE(out.contains(QStringLiteral("upgrade_succ")));
    EXPECT_FALSE(err.contains(QStringLiteral("upgrade_drive")));
    EXPECT_TRUE(err.contains(QStringLiteral("Upgrading firmware (Version V2.0)...\n"))) << err;
    EXPECT_TRUE(
        err.contains(QStringLiteral("Interim version V2.0 written; the ESC now reports V2.0.")))
        << err;
    // Into a file: one line per stage, never a redraw.
    EXPECT_FALSE(err.contains(QLatin1Char('\r'))) << err;
    EXPECT_EQ(err.count(QStringLiteral("Image 1 of 2\n")), 2) << err;
    EXPECT_EQ(err.count(QStringLiteral("Image 2 of 2\n")), 2) << err;

    // On a terminal: the bar with its stage, redrawn in place; the time left once it can be told.
    errorStream = ErrorStream::Terminal;
    esc = &sim.attachEsc(device, AirplaneProfile());
    ASSERT_EQ(run({"upgrade", "V2.1", "--db", walkDb, "--interim", "yes"}), kExitOk) << err;
    EXPECT_TRUE(err.contains(QLatin1Char('\r'))) << err;
    const QRegularExpression bar(QStringLiteral(
        "^Version [12] of 2, image [12] of 2 \\[[# ]{30}\\] \\d+%(  \\d+:\\d\\d left)? *$"));
    QSet<QString> stages;
    bool timeLeftShown = false;
    for (const QString& line : err.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1Char('\r'))) continue;
        for (const QString& drawn : line.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
            // Every redraw is the bar alone.
            EXPECT_TRUE(bar.match(drawn).hasMatch()) << drawn;
            stages << drawn.section(QLatin1String(" ["), 0, 0);
            timeLeftShown = timeLeftShown || drawn.contains(QLatin1String(" left"));
        }
    }
    EXPECT_EQ(stages.size(), 4) << QStringList(stages.begin(), stages.end()).join('|');
    EXPECT_TRUE(timeLeftShown) << err;

    // The settings saved before the upgrade come back with the command the result names.
    const QRegularExpression saved(
        QStringLiteral("restore them with: velmora-link settings load (\\S+\\.json)"));
    const auto m = saved.match(out);
    ASSERT_TRUE(m.hasMatch()) << out;
    EXPECT_EQ(run({"settings", "load", m.captured(1)}), kExitOk) << err;
}

TEST_F(CliUpgradeTest, AfterEachWriteTheEscMustReportWhatWasWritten) {
    struct Case {
        const char* name;
        const char* start;                     // the ESC's version before
        std::vector<QByteArray> reportsAfter;  // per write; empty: the written version
        bool silentAfterFirst;
        int rc;
        int upgrades;
        const char* says;
        QStringList written;
    };
    const Case cases[] = {
        // It used to go round: the interim version written again after each wrong report.
        {"interim, then another version",
         "V1.23",
         {"V1.5"},
         false,
         kExitFailure,
         1,
         "The firmware was written, but the ESC now reports V1.5, not V2.0; V2.1 was not written.",
         {"V2.0"}},
        {"interim, then silent",
         "V1.23",
         {},
         true,
         kExitFailure,
         1,
         "Firmware V2.0 written; the ESC did not answer afterwards, so its version is not "
         "confirmed; V2.1 was not written.",
         {"V2.0"}},
        {"chosen, then another version",
         "V1.23",
         {"V2.0", "V9.9"},
         false,
         kExitFailure,
         2,
         "The firmware was written, but the ESC now reports V9.9, not V2.1.",
         {"V2.0", "V2.1"}},
        {"chosen, then silent",
         "V2.0",
         {},
         true,
         kExitNotConfirmed,
         1,
         "Firmware V2.1 written; the ESC did not answer afterwards, so its version is not "
         "confirmed.",
         {"V2.1"}},
    };
    for (const Case& c : cases) {
        for (const bool asJson : {false, true}) {
            EscProfile profile = AirplaneProfile();
            profile.firmwareVersion = c.start;
            profile.versionsAfterUpgrades = c.reportsAfter;
            esc = &sim.attachEsc(device, profile);
            if (c.silentAfterFirst) {
                esc->addFault({Fault::Kind::SilenceAfterUpgrade, Fault::kForever});
            }
            QStringList args{"upgrade", "V2.1", "--db", walkDb, "--interim", "yes"};
            if (asJson) args.prepend("--json");
            EXPECT_EQ(run(args), c.rc) << c.name;
            EXPECT_EQ(esc->upgrades(), c.upgrades) << c.name;
            if (!asJson) {
                EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << c.name << "\n" << err;
                EXPECT_FALSE(out.contains("successfully")) << c.name << "\n" << out;
                continue;
            }
            const QJsonObject o = json();
            EXPECT_FALSE(o["upgraded"].toBool()) << c.name;
            EXPECT_EQ(o["written"].toArray(), QJsonArray::fromStringList(c.written)) << c.name;
            EXPECT_TRUE(o["error"].toString().startsWith(QString::fromLatin1(c.says)))
                << c.name << "\n"
                << out;
            EXPECT_EQ(o["confirmed"].toBool(), !c.silentAfterFirst) << c.name;
            EXPECT_EQ(o["code"].toString(),
                      c.rc == kExitNotConfirmed ? "not_confirmed" : "upgrade_failed")
                << c.name;
            // The version from before is never given as the one the ESC runs now.
            if (c.silentAfterFirst) {
                EXPECT_TRUE(o["after"].isNull()) << c.name << "\n" << out;
            }
            EXPECT_TRUE(QFile::exists(o["backup"].toString())) << c.name << "\n" << out;
        }
    }
}

TEST_F(CliUpgradeTest, ADamagedPackageOnTheWayIsFoundBeforeAnyWrite) {
    // V2.2 has a damaged package; the way to it passes through V2.0.
    QByteArray plain = LayOutPackage("0011", "2233").value();
    plain[plain.size() - 1] = plain[plain.size() - 1] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(AddRelease(
        walkDb, {"AIRPLANE", "C60", "V2.2", "V2.2", EncryptPackage(plain, "V2.2").value()}));
    QFile rules(exeDir + QStringLiteral("walk/version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=V1.5\n"
        "versionnum2=2\nversion2_1=V2.0\nversion2_2=V2.2\nup1=V2.0\n");
    rules.close();

    // The interim version alone would leave the ESC half way: nothing is written at all.
    EXPECT_EQ(run({"--json", "upgrade", "V2.2", "--db", walkDb, "--interim", "yes"}), kExitFailure);
    EXPECT_EQ(esc->upgrades(), 0);
    EXPECT_TRUE(esc->image1().empty());
    const QString error = json()["error"].toString();
    EXPECT_TRUE(error.contains("(Hash2 Error.)")) << error;
    EXPECT_TRUE(error.contains("nothing was written", Qt::CaseInsensitive) ||
                error.contains("not changed", Qt::CaseInsensitive) ||
                error.contains("unchanged", Qt::CaseInsensitive))
        << error;
    EXPECT_EQ(json()["written"].toArray(), QJsonArray());
    EXPECT_EQ(json()["after"].toString(), QString::fromLatin1(esc->profile().firmwareVersion));
    EXPECT_EQ(json()["backup"], QJsonValue(QJsonValue::Null));  // nothing was about to change
}

TEST_F(CliUpgradeTest, AFailureAfterTheInterimVersionSaysWhatWasWritten) {
    // How many frames the way takes up to and including the interim version: the same ESC
    // written V2.0 alone.
    EscProfile profile = AirplaneProfile();
    profile.firmwareVersion = "V1.23";
    esc = &sim.attachEsc(device, profile);
    ASSERT_EQ(run({"upgrade", "V2.0", "--db", walkDb}), kExitOk) << err;
    const int throughInterim = esc->framesReceived();

    // Then the whole way, with every block of V2.1's first image refused.
    esc = &sim.attachEsc(device, profile);
    esc->addFault(
        {Fault::Kind::RefuseBlocks, Fault::kForever, throughInterim, LinkCode::DATA_IMAGE_1});
    EXPECT_EQ(run({"--json", "upgrade", "V2.1", "--db", walkDb, "--interim", "yes"}), kExitFailure);
    EXPECT_EQ(esc->upgrades(), 1);
    const QString error = json()["error"].toString();
    EXPECT_TRUE(
        error.startsWith("The upgrade to V2.1 failed part way: interim version V2.0 was "
                         "written, then V2.1 only in part;"))
        << error;
    EXPECT_TRUE(error.contains("\nThe settings from before were saved as ")) << error;
    EXPECT_EQ(json()["written"].toArray(), QJsonArray({"V2.0"}));
    // Part of V2.1 is on the ESC: what it runs now is not known.
    EXPECT_TRUE(json()["after"].isNull()) << out;
    EXPECT_FALSE(json()["confirmed"].toBool());
    // Saved once, before the first write; the result names that copy.
    const QString backup = json()["backup"].toString();
    const QFileInfoList saved = QDir(QFileInfo(backup).absolutePath()).entryInfoList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().absoluteFilePath(), backup);
    EXPECT_TRUE(error.contains(backup)) << error;
}

TEST_F(CliUpgradeTest, AFailureSaysOutcomeCauseTheCommandToRunAgainAndDetails) {
    // V2.2's package is damaged; the rules name an interim version V1.9 the database lacks.
    QByteArray plain = LayOutPackage("0011", "2233").value();
    plain[plain.size() - 1] = plain[plain.size() - 1] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(AddRelease(
        walkDb, {"AIRPLANE", "C60", "V2.2", "V2.2", EncryptPackage(plain, "V2.2").value()}));
    const QByteArray throughV20 =
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=V1.5\n"
        "versionnum2=3\nversion2_1=V2.0\nversion2_2=V2.1\nversion2_3=V2.2\nup1=V2.0\n";
    QByteArray throughV19 = throughV20;
    throughV19.replace("version2_3=V2.2\nup1=V2.0", "version2_3=V1.9\nup1=V1.9");
    const auto rules = [&](const QByteArray& text) {
        QFile f(exeDir + QStringLiteral("walk/version_control.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const auto freshEsc = [&] {
        if (!sim.isPlugged(device)) sim.plug(device);
        esc = &sim.attachEsc(device, AirplaneProfile());
    };
    // Frames before the first write (the connect and the settings read), and through the interim
    // version and the identification after it. Image 1 is one block: the third frame of the
    // write is the connect of image 2.
    freshEsc();
    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    const int beforeWrite = esc->framesReceived();
    freshEsc();
    rules(throughV20);
    ASSERT_EQ(run({"upgrade", "V2.0", "--db", walkDb}), kExitOk) << err;
    const int throughInterim = esc->framesReceived();

    const QString again = QStringLiteral("velmora-link upgrade %1 --db ") + walkDb;
    struct Case {
        const char* name;
        const QByteArray& rules;
        const char* version;
        std::vector<Fault> faults;  // atFrame counts from the start of the command
        QString retry;
        const char* details;
        const char* says;     // the lines before "Details:", without the saved settings' line
        QStringList context;  // what the upgrade was doing, outermost first (--json only)
    };
    const Case cases[] = {
        {"damaged package",
         throughV20,
         "V2.2",
         {},
         again.arg("V2.2") + " --interim yes",
         "Upgrade failed (Hash2 Error.)",
         "The upgrade to V2.2 failed; nothing was written to the ESC.\n"
         "The firmware package of V2.2 in the database is damaged.\n"
         "Put a sound firmware database from the vendor in place, then run: %1",
         {"step 2 of 2", "preparing V2.2"}},
        {"database without the interim version",
         throughV19,
         "V2.1",
         {},
         again.arg("V2.1") + " --interim yes",
         "Upgrade failed (Program not found.)",
         "The upgrade to V2.1 failed; nothing was written to the ESC.\n"
         "The firmware database could not give version V1.9.\n"
         "Put a sound firmware database from the vendor in place, then run: %1",
         {"step 1 of 2", "preparing V1.9", walkDb}},
        {"adaptor unplugged mid-write",
         throughV20,
         "V2.0",
         {{Fault::Kind::Unplug, 1, beforeWrite + 2}},
         again.arg("V2.0"),
         "Upgrade failed (Connect Error.)",
         "The upgrade to V2.0 failed part way; the ESC may not work until it is upgraded again.\n"
         "The USB Link Adaptor was unplugged during the upgrade.\n"
         "Plug the adaptor in again with the ESC connected and powered, then run: %1",
         {"step 1 of 1", "writing V2.0", "writing image 2 of 2"}},
        {"ESC silent mid-write",
         throughV20,
         "V2.0",
         {{Fault::Kind::Silence, Fault::kForever, beforeWrite + 2}},
         again.arg("V2.0"),
         "Upgrade failed (Return Error.)",
         "The upgrade to V2.0 failed part way; the ESC may not work until it is upgraded again.\n"
         "The ESC stopped answering during the write; the adaptor is still connected.\n"
         "Check the ESC's power and cable, then run: %1",
         {"step 1 of 1", "writing V2.0", "writing image 2 of 2"}},
        {"ESC silent after the interim version",
         throughV20,
         "V2.1",
         {{Fault::Kind::Silence, Fault::kForever, throughInterim}},
         again.arg("V2.1"),
         "Upgrade failed (Return Error.)",
         "The upgrade to V2.1 failed after interim version V2.0 was written; the ESC now reports "
         "V2.0.\n"
         "The ESC did not answer; the adaptor is still connected.\n"
         "Check the ESC's power and cable, then run: %1",
         {"step 2 of 2", "writing V2.1", "writing image 1 of 2"}},
    };
    for (const Case& c : cases) {
        for (const bool asJson : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asJson ? " (json)" : ""));
            freshEsc();
            rules(c.rules);
            for (const Fault& fault : c.faults) esc->addFault(fault);
            QStringList args{"upgrade", c.version, "--db", walkDb, "--interim", "yes"};
            if (asJson) args.prepend("--json");
            EXPECT_EQ(run(args), kExitFailure);
            QStringList lines;
            if (asJson) {
                EXPECT_EQ(json()["code"].toString(), QStringLiteral("upgrade_failed"));
                EXPECT_EQ(json()["details"].toString(), QString::fromLatin1(c.details));
                EXPECT_EQ(json()["retry"].toString(), c.retry);
                EXPECT_EQ(json()["context"].toVariant().toStringList(), c.context);
                lines = json()["error"].toString().split('\n');
            } else {
                // One failure, each line of it marked as the tool's.
                for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
                    if (!line.startsWith("velmora-link: ")) continue;
                    lines << line.mid(int(qstrlen("velmora-link: ")));
                }
            }
            lines.removeIf(
                [](const QString& l) { return l.startsWith("The settings from before"); });
            EXPECT_EQ(lines.join('\n'), QString::fromLatin1(c.says).arg(c.retry) +
                                            "\nDetails: " + QString::fromLatin1(c.details))
                << err << out;
        }
    }
}

TEST_F(CliTest, AWriteThatStoppedPartWayIsNeitherConfirmedNorFollowedByAQuestion) {
    // Both images of three blocks (16, 16 and 8 bytes): the write's frames are a connect and
    // blocks 0 to 2 of image 1, then a connect and blocks 0 to 2 of image 2.
    const QByteArray image(40, '\x42');
    ASSERT_TRUE(AddRelease(db, {"AIRPLANE", "C60", "3.0", "3.0",
                                BuildPackage(image.toHex(), image.toHex(), "3.0").value()}));
    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    const int beforeWrite = esc->framesReceived();
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"image 1 refused",
         {Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_1}},
        {"image 2 refused",
         {Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_IMAGE_2}},
        {"unplugged within image 1", {Fault::Kind::Unplug, 1, beforeWrite + 2}},
        {"unplugged within image 2", {Fault::Kind::Unplug, 1, beforeWrite + 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!sim.isPlugged(device)) sim.plug(device);
        esc = &sim.attachEsc(device, AirplaneProfile());
        esc->addFault(c.fault);
        EXPECT_EQ(run({"--json", "upgrade", "3.0", "--db", db}), kExitFailure);
        const QJsonObject o = json();
        EXPECT_EQ(o["code"].toString(), QStringLiteral("upgrade_failed")) << out;
        EXPECT_EQ(o["written"].toArray(), QJsonArray());
        EXPECT_TRUE(o["after"].isNull()) << out;
        EXPECT_FALSE(o["confirmed"].toBool()) << out;
        // The ESC is not asked who it is after the failed write.
        const std::vector<Frame>& frames = esc->hostFrames();
        ASSERT_GT(frames.size(), static_cast<size_t>(beforeWrite));
        for (size_t i = beforeWrite; i < frames.size(); ++i) {
            EXPECT_NE(frames[i][1], static_cast<uint8_t>(LinkCode::CMD_READ_IDENTITY)) << i;
        }
    }
}

TEST_F(CliTest, AnUnreadableRuleFileSaysWhy) {
    const QString rules = exeDir + QStringLiteral("version_control.ini");
    const auto folder = [&] { ASSERT_TRUE(QDir().mkpath(rules)); };
    const auto tooLarge = [&] {
        QDir(rules).removeRecursively();
        QFile f(rules);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[AIRPLANE C60]\nbatch=1\n" + QByteArray(17 * 1024 * 1024, ';'));
    };
    for (const auto& make : {std::function<void()>(folder), std::function<void()>(tooLarge)}) {
        make();
        EXPECT_EQ(run({"upgrade", "2.0", "--db", db}), kExitFailure);
        EXPECT_TRUE(err.contains("The upgrade rules cannot be read (")) << err;
        EXPECT_EQ(run({"--json", "upgrade", "2.0", "--db", db}), kExitFailure);
        EXPECT_TRUE(json()["error"].toString().startsWith("The upgrade rules cannot be read ("))
            << out;
        EXPECT_EQ(esc->upgrades(), 0);
    }
}

TEST_F(CliTest, ATraceDecidesNothingAboutTheFlash) {
    // A trace that cannot be written is refused before the first frame.
    const QString nowhere = db + QStringLiteral("/upgrade.trace");  // below a regular file
    EXPECT_EQ(run({"--trace", nowhere, "upgrade", "2.0", "--db", db}), kExitFailure);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(esc->hostFrames().empty());

    // One that can take no more lines during the flash (the disk fills up) is reported, and the
    // flash keeps its exit 0.
    const QString trace = exeDir + QStringLiteral("upgrade.trace");
    esc->profile().versionAfterUpgrade = "2.0";
    std::optional<FileSizeLimit> full;
    hooked.beforePost = [&] {
        if (esc->upgrades() == 0 || full) return;
        full.emplace(static_cast<rlim_t>(QFileInfo(trace).size()));
    };
    EXPECT_EQ(run({"--trace", trace, "upgrade", "2.0", "--db", db}), kExitOk) << err;
    full.reset();
    EXPECT_EQ(esc->upgrades(), 1);
    EXPECT_TRUE(err.contains("velmora-link: ")) << err;
}

}  // namespace
}  // namespace velmora::testing
