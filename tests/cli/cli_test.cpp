/*
 * Runs whole command lines through run() against a simulated adaptor and ESC, then checks the exit
 * code, the text in out and err, and what the simulator saw: frames, settings bytes and upgrade
 * counts. The simulator keeps its state between runs in one test, so a later run sees what an
 * earlier one wrote, while out holds the output of the last run alone. A test that attaches
 * another ESC to the fixture's device must point esc at it before checking frames or counts.
 * Refusals are checked twice, by their message and by the ESC or the files being unchanged.
 */
#include "cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli_fixture.h"
#include "link/trace.h"

namespace velmora::testing {
namespace {

// Two programs can work side by side when each has its own adaptor. The window holds the second
// one, and the command line names the first by its path.
TEST_F(CliTest, ServesAnotherAdaptorWhileTheWindowUsesOne) {
    const int second = sim.addDevice();
    EscProfile other = AirplaneProfile();
    // The two ESCs differ in controller name, so the output of info shows which adaptor was used:
    // C60 is behind sim:0, C61 behind the second.
    other.controllerName = "C61";
    sim.attachEsc(second, other);
    // The window lists both adaptors and reserves only the one it uses, the last listed.
    AdaptorAccess window(sim, clock);
    window.enumerateAdaptors();
    ASSERT_EQ(window.status(), AdaptorStatus::Open);
    EXPECT_EQ(window.listTexts().size(), 2);
    EXPECT_TRUE(sim.isReserved(second));
    EXPECT_FALSE(sim.isReserved(device));
    // Without --adaptor the command would take the last adaptor, which the window has reserved, so
    // the path is needed to reach the free one.
    ASSERT_EQ(run({"--adaptor", "sim:0", "info"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("C60")) << out;
    EXPECT_TRUE(sim.isReserved(second)) << "the window keeps its own";
}

TEST_F(CliTest, InfoAndSettings) {
    ASSERT_EQ(run({"info"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("Firmware version: V1.23"));
    EXPECT_TRUE(out.contains("Product title:    AIRPLANE"));
    ASSERT_EQ(run({"--json", "info"}), kExitOk);
    EXPECT_EQ(json()["controllerName"].toString(), QStringLiteral("C60"));

    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("Battery Type         : NiXX\n")) << out;
    EXPECT_TRUE(out.contains("Timing Mode          : High\n")) << out;
    // The option is accepted on either side of the command: before info above, after settings
    // here.
    ASSERT_EQ(run({"settings", "--json"}), kExitOk);
    const auto first = json()["settings"].toArray()[0].toObject();
    EXPECT_EQ(first["key"].toString(), QStringLiteral("battery"));
    // The JSON value is the number of the choice, not its label: NiXX is 1 because Li-XX, the
    // first valid value, is 0.
    EXPECT_EQ(first["value"].toInt(), 1);
    EXPECT_FALSE(first["factory"].toBool());
}

// All assignments are checked before the adaptor is used. A refused line leaves no frame at the
// ESC, not even a connect.
TEST_F(CliTest, SettingsSetChecksEverythingBeforeSending) {
    // In turn: an unknown setting, an unknown value, an assignment without "=", and a good
    // assignment followed by a bad one. The last shows that brake=on is not sent ahead of the
    // refusal of timing=fast.
    const QStringList bad[] = {{"settings", "set", "colour=red"},
                               {"settings", "set", "battery=LiPo"},
                               {"settings", "set", "battery"},
                               {"settings", "set", "brake=on", "timing=fast"}};
    for (const auto& args : bad) {
        EXPECT_EQ(run(args), kExitUsage) << args.join(' ');
        EXPECT_TRUE(esc->hostFrames().empty()) << args.join(' ');
    }
    run({"settings", "set", "battery=LiPo"});
    EXPECT_TRUE(err.contains("unknown value \"LiPo\" for Battery Type; valid values: Li-XX, NiXX"))
        << err;
    // A setting can be given by its key or by its displayed name, and neither names nor values
    // depend on upper or lower case.
    ASSERT_EQ(run({"settings", "set", "Battery Type=li-xx", "TIMING=middle", "governor=Off"}),
              kExitOk)
        << err;
    const auto s = esc->settings();
    // Bytes 8, 12 and 13 hold battery, timing and governor as choice numbers: li-xx becomes 0,
    // middle becomes 1 and Off becomes 0.
    EXPECT_EQ(s[8], 0);
    EXPECT_EQ(s[12], 1);
    EXPECT_EQ(s[13], 0);
    EXPECT_EQ(s[7], 1);  // untouched settings keep their values
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[15], 0xFF);
}

TEST_F(CliTest, DefaultsAndNoAdaptor) {
    ASSERT_EQ(run({"defaults"}), kExitOk) << err;
    // Compared with a fresh profile rather than the ESC's own, so the expected bytes cannot have
    // been altered by the run.
    EXPECT_EQ(esc->settings(), AirplaneProfile().factorySettings);
    // With the adaptor gone the exit code is kExitNoAdaptor, distinct from kExitNoEsc, which means
    // an adaptor is there but nothing answers behind it.
    sim.unplug(device);
    EXPECT_EQ(run({"info"}), kExitNoAdaptor);
    EXPECT_TRUE(err.contains("No USB Link Adaptor found \u2014 plug it in")) << err;
}

// The settings are saved before a change; when they cannot be (the data folder's place holds a
// file), nothing is written unless --no-backup says to go on without.
TEST_F(CliTest, DefaultsAndUpgradeStopWhenTheSettingsCannotBeSaved) {
    ASSERT_EQ(run({"--json", "defaults"}), kExitOk) << err;
    const QString saved = json()["backup"].toString();
    EXPECT_TRUE(saved.startsWith(exeDir + "data-home/velmora-usb-link/settings/AIRPLANE+C60+"))
        << saved;
    EXPECT_TRUE(QFileInfo(saved).isFile());
    // Loading the backup proves that it is usable, and also puts the ESC back on settings that
    // differ from the factory ones. Without that, the check below that a refused defaults changed
    // nothing would prove little.
    ASSERT_EQ(run({"settings", "load", saved}), kExitOk) << err;
    ASSERT_EQ(esc->settings(), AirplaneProfile().settings);

    QFile blocker(exeDir + "blocked-home");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file stands where the data folder should be, so no folder can be made below it and
    // saving the backup fails.
    qputenv("XDG_DATA_HOME", (exeDir + "blocked-home").toUtf8());
    EXPECT_EQ(run({"defaults"}), kExitFailure);
    EXPECT_TRUE(err.contains("could not be saved first")) << err;
    EXPECT_TRUE(err.contains("add --no-backup")) << err;
    // An upgrade saves the settings under the same rule. --interim yes answers the question about
    // interim versions in advance, so that question cannot be what stops the run.
    EXPECT_EQ(run({"upgrade", "2.0", "--db", db, "--interim", "yes"}), kExitFailure) << err;
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);
    EXPECT_EQ(esc->upgrades(), 0);

    // With --no-backup the same command goes through in the same blocked folder, and the JSON
    // reports backup as null instead of a path.
    ASSERT_EQ(run({"--json", "--no-backup", "defaults"}), kExitOk) << err;
    EXPECT_TRUE(json()["backup"].isNull());
    EXPECT_EQ(esc->settings(), AirplaneProfile().factorySettings);
}

TEST_F(CliTest, VersionAndWhyNothingAnswers) {
    ASSERT_EQ(run({"--version"}), kExitOk);
    EXPECT_TRUE(QRegularExpression("^velmora-link \\d+\\.\\d+\\.\\d+\n$").match(out).hasMatch())
        << out;

    // The adaptor stays plugged in and only the ESC goes, which gives kExitNoEsc. esc is cleared
    // because nothing is attached for it to point at.
    sim.detachEsc(device);
    esc = nullptr;
    EXPECT_EQ(run({"info"}), kExitNoEsc);
    EXPECT_TRUE(err.contains("Adaptor ready, no ESC answering \u2014 connect and power the ESC"))
        << err;

    EscProfile other = AirplaneProfile();
    // The database has no entry for C99. The ESC answers, so the failure is about the database,
    // and the message names the ESC as well as both folders that were searched.
    other.controllerName = "C99";
    esc = &sim.attachEsc(device, other);
    EXPECT_EQ(run({"firmware", "list"}), kExitFailure);
    EXPECT_TRUE(
        err.contains(QStringLiteral("ESC C99 (AIRPLANE, V1.23) answers, but no firmware database "
                                    "lists it \u2014 put the vendor's .db3 file in %1 or %2")
                         .arg(exeDir, exeDir + "data-home/velmora-usb-link/")))
        << err;
    // When --db names the file, the message speaks of that file alone and no longer of the
    // searched folders.
    EXPECT_EQ(run({"firmware", "list", "--db", db}), kExitFailure);
    EXPECT_TRUE(err.contains(QStringLiteral("but %1 lists no firmware for it").arg(db))) << err;
}

TEST_F(CliTest, AnAdaptorHeldByAnotherProgramIsRefusedAndNothingSent) {
    sim.setHeldBy(device, QStringLiteral("velmora-usb-link, process 4242"));
    // One command that reads, one that changes settings and one that flashes: each must be refused
    // at the adaptor, before it does any work of its own.
    for (const QStringList& args : {QStringList{"info"}, QStringList{"defaults"},
                                    QStringList{"upgrade", "2.0", "--db", db}}) {
        EXPECT_EQ(run(args), kExitFailure) << args.join(' ').toStdString();
        EXPECT_TRUE(
            err.contains("Adaptor in use by another program (velmora-usb-link, process 4242) "
                         "\u2014 wait until it has finished"))
            << err;
    }
    // Checked at both ends: no report written to the adaptor, and no frame arrived at the ESC.
    EXPECT_TRUE(sim.writtenReports(device).empty());
    EXPECT_TRUE(esc->hostFrames().empty());
}

TEST_F(CliTest, SettingsTheEscDidNotKeepAreNamed) {
    // The ESC acknowledges the write but keeps its brake byte (7) as it was.
    esc->profile().settings[7] = 0;
    esc->profile().settingsKeptAsTheyWere = {7};
    EXPECT_EQ(run({"--json", "settings", "set", "brake=on", "timing=middle"}), kExitFailure);
    EXPECT_EQ(json()["code"].toString(), QStringLiteral("settings_not_kept"));
    EXPECT_EQ(json()["error"].toString(),
              QStringLiteral("Sending the settings failed.\n"
                             "The ESC did not keep Brake: wanted On, has Off."));
    EXPECT_EQ(esc->settings()[12], 1);  // the rest was written

    // Kept in full: read back and nothing said.
    esc->profile().settingsKeptAsTheyWere.clear();
    // Drops the frames of the failed run, so that the search below finds the write of this run.
    esc->clearHostFrames();
    EXPECT_EQ(run({"settings", "set", "brake=on"}), kExitOk) << err;
    EXPECT_EQ(esc->settings()[7], 1);
    // The write, then a connect and a read of the settings to compare.
    const auto frames = esc->hostFrames();
    // The code is the second byte of a frame, after the start byte; the size test keeps the lambda
    // from reading past a shorter frame.
    const auto write = std::find_if(frames.begin(), frames.end(), [](const Frame& f) {
        return f.size() > 1 && f[1] == static_cast<uint8_t>(LinkCode::DATA_SETTINGS);
    });
    ASSERT_NE(write, frames.end());
    // The search starts at the write, not at the first frame, so a settings read made before the
    // write does not count as the comparison afterwards.
    EXPECT_NE(std::find(write, frames.end(),
                        BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_READ_SETTINGS))),
              frames.end());
}

TEST_F(CliTest, SettingsFilesRoundTripAndRefusals) {
    const QString file = exeDir + QStringLiteral("mine.json");
    ASSERT_EQ(run({"settings", "save", file}), kExitOk) << err;
    // Moves the ESC away from the saved settings. Otherwise the equality after loading would hold
    // even if load wrote nothing.
    ASSERT_EQ(run({"defaults"}), kExitOk);
    ASSERT_EQ(run({"settings", "load", file}), kExitOk) << err;
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);

    auto edit = [&](const std::function<void(QJsonObject&)>& change) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        change(o);
        const QString edited = exeDir + QStringLiteral("edited.json");
        QFile g(edited);
        g.open(QIODevice::WriteOnly);
        g.write(QJsonDocument(o).toJson());
        return edited;
    };
    const QString otherController = edit([](QJsonObject& o) { o["controllerName"] = "C99"; });
    const QString outOfRange = edit([](QJsonObject& o) {
        QJsonObject s = o["settings"].toObject();
        s["timing"] = 3;
        o["settings"] = s;
    });
    for (const QString& f :
         {otherController, outOfRange, exeDir + QStringLiteral("missing.json")}) {
        esc->clearHostFrames();
        // The count is taken anew for each file, since the backup, defaults and load steps above
        // have already written settings to this ESC.
        const int writesBefore = esc->settingsWrites();
        EXPECT_EQ(run({"settings", "load", f}), kExitFailure) << f;
        EXPECT_EQ(esc->settingsWrites(), writesBefore) << f;
        EXPECT_FALSE(err.isEmpty());
    }
}

// Saving must refuse a target that is a symbolic link or a device node, and must leave both the
// target and whatever it points to as they were.
TEST_F(CliTest, SettingsSaveNeverWritesThroughALinkOrADevice) {
    const QString victim = exeDir + QStringLiteral("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString link = exeDir + QStringLiteral("planted.json");
    ASSERT_TRUE(QFile::link(victim, link));
    QStringList targets{link};
    // A device node of our own, like /dev/null (only root may make one).
    const QString device = exeDir + QStringLiteral("null");
    // Character device 1, 3 is the null device on Linux. Without the right to create it mknod
    // fails, and the test goes on with the link alone.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        targets << device;
    }
    for (const QString& target : targets) {
        EXPECT_EQ(run({"settings", "save", target}), kExitFailure) << target;
        EXPECT_TRUE(err.contains(target)) << err;
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious");
    // The link must still be a link: replacing it with a regular file would also have spared the
    // victim, but would count as writing to the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat info {};
    // A second target exists only if mknod succeeded. lstat looks at the node itself, which must
    // still be a character device and not a file put in its place.
    if (targets.size() > 1) {
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

TEST_F(CliTest, FirmwareListWithABadDatabaseSaysWhy) {
    QFile broken(exeDir + QStringLiteral("broken.db3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // This file exists and is a regular one, so it gets past the first two checks and fails only
    // when it is opened as a database.
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    const std::pair<QString, const char*> cases[] = {
        {exeDir + QStringLiteral("missing.db3"), "does not exist"},
        {broken.fileName(), "cannot be opened as a firmware database"},
        {dir.path(), "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(run({"firmware", "list", "--db", path}), kExitFailure) << path;
        EXPECT_TRUE(err.contains(QLatin1String(reason))) << err;
        // In plain mode the reason goes to err and out stays empty, so a script reading the
        // version list never takes an error for a version. With --json the reason is in the error
        // field instead.
        EXPECT_TRUE(out.isEmpty()) << out;
        EXPECT_EQ(run({"--json", "firmware", "list", "--db", path}), kExitFailure) << path;
        EXPECT_TRUE(json()["error"].toString().contains(QLatin1String(reason))) << out;
    }
}

TEST_F(CliTest, TextsFromTheEscCannotDriveTheTerminal) {
    EscProfile profile = AirplaneProfile();
    // Holds an escape sequence, a line break and a backslash, the three kinds of character that
    // plain output has to write differently.
    profile.controllerName = "C\x1b[2J\nX\\";
    esc = &sim.attachEsc(device, profile);
    ASSERT_EQ(run({"info"}), kExitOk) << err;
    EXPECT_FALSE(out.contains(QChar(0x1b)));
    // Control characters become \x and two hex digits, so the line break turns into \x0a, and a
    // backslash is doubled so that it cannot be mistaken for the start of such an escape.
    EXPECT_TRUE(out.contains(QStringLiteral("Controller name:  C\\x1b[2J\\x0aX\\\\\n"))) << out;
    // Info prints three lines here. A fourth line break would mean the one inside the name got
    // through.
    EXPECT_EQ(out.count(QLatin1Char('\n')), 3);
    ASSERT_EQ(run({"--json", "info"}), kExitOk);
    // JSON has its own escaping, so the parsed name is exactly what the ESC sent, without the \x
    // notation of the plain output.
    EXPECT_EQ(json()["controllerName"].toString(), QStringLiteral("C\x1b[2J\nX\\"));
}

TEST_F(CliTest, FirmwareCommands) {
    ASSERT_EQ(run({"firmware", "list"}), kExitOk) << err;  // found beside the executable
    // Newest version first, one on each line and nothing else.
    EXPECT_EQ(out, QStringLiteral("2.0\n1.1\n1.0\n"));
    ASSERT_EQ(run({"firmware", "list", "--db", db, "--json"}), kExitOk);
    EXPECT_EQ(json()["versions"].toArray().size(), 3);

    ASSERT_EQ(run({"firmware", "verify", "--db", db, "--title", "AIRPLANE", "--controller", "C60",
                   "1.1"}),
              kExitOk)
        << err;
    EXPECT_TRUE(out.contains("Version: 1.1"));
    EXPECT_TRUE(out.contains("Image 1: 4 bytes"));
    // Version 5 is not in the database, so verify fails and lists what is offered for this title
    // and controller.
    EXPECT_EQ(
        run({"firmware", "verify", "--db", db, "--title", "AIRPLANE", "--controller", "C60", "5"}),
        kExitFailure);
    EXPECT_TRUE(err.contains("version 5 is not offered for AIRPLANE / C60; offered: 2.0, 1.1, 1.0"))
        << err;

    ASSERT_EQ(run({"db", db}), kExitOk);
    EXPECT_TRUE(out.contains("Database version: V7"));
    EXPECT_TRUE(out.contains("AIRPLANE / C60: 2.0"));
}

// Without --db the database is searched beside the program first, then in the user's data folder,
// where a user who may not write beside an installed program puts it.
TEST_F(CliTest, FirmwareListFindsTheDatabaseInTheUserFolder) {
    const QString userFolder = exeDir + QStringLiteral("data-home/velmora-usb-link/");
    ASSERT_TRUE(QDir().mkpath(userFolder));
    const QString userDb = userFolder + QStringLiteral("vendor.db3");
    // Moves the database rather than copying it, so nothing is left beside the program and only
    // the user's folder can supply the list.
    ASSERT_TRUE(QFile::rename(db, userDb));
    ASSERT_EQ(run({"firmware", "list"}), kExitOk) << err;
    EXPECT_EQ(out, QStringLiteral("2.0\n1.1\n1.0\n"));
    ASSERT_EQ(run({"--json", "firmware", "list"}), kExitOk) << err;
    EXPECT_EQ(json()["database"].toString(), userDb);

    // One beside the program that lists the ESC still wins.
    ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("V8")));
    // This database offers 3.0 alone, a version the one in the user's folder lacks. The result
    // below is exactly 3.0, which shows that the first match is used and the two lists are not
    // merged.
    ASSERT_TRUE(AddRelease(
        db, {"AIRPLANE", "C60", "3.0", "3.0", BuildPackage("00112233", "4455", "3.0").value()}));
    ASSERT_EQ(run({"--json", "firmware", "list"}), kExitOk) << err;
    EXPECT_EQ(json()["database"].toString(), db);
    EXPECT_EQ(json()["versions"].toArray(), QJsonArray{"3.0"});
}

TEST_F(CliTest, UpgradeFollowsTheRules) {
    QFile rules(exeDir + QStringLiteral("version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    // The ESC's V1.23 is in the first batch and 2.0 in the second, and up1 names 1.1 as the
    // version to pass through on the way from one to the other.
    rules.write(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=1.1\n"
        "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
    rules.close();
    // An interim version is needed but the line does not say whether to write it, so the command
    // stops and points to --interim. Answering no stops it as well, and neither run flashes
    // anything.
    EXPECT_EQ(run({"upgrade", "2.0"}), kExitFailure);
    EXPECT_TRUE(err.contains("--interim")) << err;
    EXPECT_EQ(esc->upgrades(), 0);

    EXPECT_EQ(run({"upgrade", "2.0", "--interim", "no"}), kExitFailure);
    EXPECT_EQ(esc->upgrades(), 0);

    // These rules send an ESC on 1.1 to 1.1 again: it is there already, so 2.0 follows the interim
    // version, and each is written once.
    esc->profile().versionsAfterUpgrades = {"1.1", "2.0"};
    ASSERT_EQ(run({"--json", "upgrade", "2.0", "--interim", "yes"}), kExitOk) << out;
    EXPECT_EQ(esc->upgrades(), 2);
    EXPECT_EQ(json()["written"].toArray(), QJsonArray({"1.1", "2.0"}));
    EXPECT_EQ(json()["after"].toString(), QStringLiteral("2.0"));

    // An ESC on the interim version is asked nothing and gets the chosen one.
    EscProfile onInterim = AirplaneProfile();
    onInterim.firmwareVersion = "1.1";
    onInterim.versionAfterUpgrade = "2.0";
    // A newly attached ESC starts with no upgrades counted, so the 1 below belongs to this run and
    // not to the two writes before it.
    esc = &sim.attachEsc(device, onInterim);
    ASSERT_EQ(run({"upgrade", "2.0"}), kExitOk) << err;
    EXPECT_EQ(esc->upgrades(), 1);

    EXPECT_EQ(run({"upgrade", "9.9"}), kExitFailure);
    EXPECT_TRUE(err.contains("not offered"));
}

TEST_F(CliTest, AdaptorsProbeAndChoosingOne) {
    ASSERT_EQ(run({"--help"}), kExitOk);
    EXPECT_TRUE(out.contains("  adaptors ") && out.contains("  probe ") &&
                out.contains("--trace FILE"));

    SimDeviceConfig locked;
    locked.access = SimDeviceConfig::Access::None;
    locked.path = "sim:locked";
    // Added after sim:0, so this adaptor is last in the list and becomes the default choice for
    // the commands below.
    sim.addDevice(locked);
    // Listing succeeds even though one adaptor cannot be opened; that is part of the answer, not a
    // failure of the command.
    ASSERT_EQ(run({"adaptors"}), kExitOk);
    EXPECT_EQ(
        out, QStringLiteral("sim:0  USB Link Adaptor  can be opened\n"
                            "sim:locked  USB Link Adaptor  cannot be opened: it cannot be opened "
                            "for reading and writing\n"
                            "    fix: install the udev rule 60-velmora-usb-link.rules (see README) "
                            "and plug the adaptor in again\n"));
    ASSERT_EQ(run({"--json", "adaptors"}), kExitOk);
    const QJsonArray list = json()["adaptors"].toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0]["canOpen"].toBool());
    EXPECT_FALSE(list[0].toObject().contains("fix"));
    EXPECT_FALSE(list[1]["canOpen"].toBool());

    // The last adaptor is the one used; it cannot be opened, and nothing is sent anywhere.
    EXPECT_EQ(run({"probe"}), kExitFailure);
    EXPECT_TRUE(err.contains("may not open it")) << err;
    EXPECT_TRUE(esc->hostFrames().empty());

    ASSERT_EQ(run({"--adaptor", "sim:0", "--json", "probe"}), kExitOk) << err;
    EXPECT_TRUE(json()["escAnswered"].toBool());
    // A probe sends a single connect frame when the ESC answers it.
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>{BuildShortFrame(0)});

    // A silent ESC: ten connects, 150 ms apart, then exit 1.
    esc->addFault({Fault::Kind::Silence, Fault::kForever, esc->framesReceived()});
    esc->clearHostFrames();
    const uint64_t before = clock.elapsedTotal();
    EXPECT_EQ(run({"--adaptor", "sim:0", "probe"}), kExitNoEsc);
    EXPECT_EQ(out, QStringLiteral("USB Link Adaptor: the ESC does not answer\n"));
    EXPECT_EQ(esc->hostFrames().size(), 10u);
    // Ten connects have nine gaps between them, at least 9 * 150 = 1350 ms. It is a lower bound,
    // so time spent otherwise does not fail the test.
    EXPECT_GE(clock.elapsedTotal() - before, 9 * 150u);

    EXPECT_EQ(run({"--adaptor", "sim:9", "probe"}), kExitNoAdaptor);
    EXPECT_TRUE(err.contains("No USB Link Adaptor found at sim:9")) << err;
}

TEST_F(CliTest, TraceFileHoldsEveryReportAndNeverFollowsALink) {
    const QString trace = exeDir + QStringLiteral("info.trace");
    ASSERT_EQ(run({"--trace", trace, "info"}), kExitOk) << err;
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    std::vector<Frame> sent, received;
    for (const QString& line : lines) {
        auto t = ParseTraceLine(line);
        ASSERT_TRUE(t.has_value()) << line.toStdString();
        (t->direction == TraceDirection::Send ? sent : received).push_back(t->bytes);
    }
    // The trace is compared with the simulator's own record in both directions, so a line that is
    // missing, doubled or out of order makes the test fail.
    EXPECT_EQ(sent, esc->hostFrames());
    EXPECT_EQ(received, esc->sentFrames());
    // section(' ', 1) drops the first field, the time, which is not fixed here.
    EXPECT_EQ(lines.first().section(' ', 1), QStringLiteral("send id=1 len=65: A5 00 FF 5A"));

    // Image data is not shown; the frame around it is.
    FakeClock c;
    FrameTrace t(c);
    t.keepRecent(1);
    const uint8_t block[] = {0xA5, 0x0C, 0x02, 0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD, 0x5A};
    // The frame has 10 bytes and len=65 comes from the last argument, the size of the report. Only
    // 12 and 34 are masked; the five bytes before them and the last three stay readable.
    t.record(TraceDirection::Send, 4, block, sizeof block, 65);
    EXPECT_EQ(t.lines(),
              QStringList{QStringLiteral("0 send id=4 len=65: A5 0C 02 00 00 ** ** AB CD 5A")});

    const QString target = exeDir + QStringLiteral("precious.txt");
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    const QString link = exeDir + QStringLiteral("link.trace");
    ASSERT_TRUE(QFile::link(target, link));
    // A trace path that is a symbolic link is refused and the command fails. The file behind the
    // link is read again below to show that it was not emptied.
    EXPECT_EQ(run({"--trace", link, "info"}), kExitFailure);
    EXPECT_TRUE(err.contains("symbolic link")) << err;
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), QByteArray("keep me"));
}

}  // namespace
}  // namespace velmora::testing
