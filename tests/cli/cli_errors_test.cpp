// What a script gets when a command fails: a stable code beside the English text in JSON, and an
// exit code that tells the cases apart; and errors that name the input at fault.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <optional>

#include "cli_fixture.h"

namespace velmora::testing {
namespace {

// Makes the folders above the file first, so a nested path such as
// config/velmora-usb-link/lang.ini works in an empty test folder; section with 0 to -2 keeps what
// stands before the last slash. An existing file is replaced. The file is closed when the function
// returns, so the tool run afterwards reads complete bytes. A failed ASSERT here ends only this
// helper: the test is marked failed, but its caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Rules that send an ESC on V1.23 to 2.0 through 1.1, and refuse 1.0.
const QByteArray kInterimRules =
    "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=1.1\n"
    "versionnum2=1\nversion2_1=2.0\nup1=1.1\n";

// What is wrong before the command runs.
enum class Situation {
    AsItIs,
    Unplugged,
    HeldElsewhere,
    NoPermission,
    // Differs from SilentEsc in that the ESC is taken off the adaptor, where SilentEsc leaves it
    // attached but unanswering. Both must end as no_esc.
    NoEsc,
    SilentEsc,
    UnknownController,
    EscWithoutSettings,
    ReadsRefused,
    InterimRules,
    // link.json is a link to a file the test does not create, so saving must fail instead of
    // writing through it.
    LinkPlanted,
    // A plain file stands where the data folder should be, so no backup folder can be made below
    // it.
    BackupBlocked,
};

// One failing command and what a script must see of it. Several cases share kExitFailure, and
// there the code string is what separates them.
struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Situation situation;
    // Given without --json, because the test runs the words once with it and once without.
    QStringList args;
    const char* code;
    int exitCode;
};

// To add a case, pick or add a Situation that still holds on a second run, since the command is
// run twice against one arrangement.
const ErrorCase kErrorCases[] = {
    {"unplugged", Situation::Unplugged, {"info"}, "no_adaptor", kExitNoAdaptor},
    {"none_at_the_path",
     Situation::AsItIs,
     {"--adaptor", "sim:7", "settings"},
     "no_adaptor",
     kExitNoAdaptor},
    {"held_elsewhere", Situation::HeldElsewhere, {"info"}, "adaptor_in_use", kExitFailure},
    {"no_permission",
     Situation::NoPermission,
     {"--adaptor", "sim:locked", "info"},
     "cannot_open_adaptor",
     kExitFailure},
    {"no_esc", Situation::NoEsc, {"info"}, "no_esc", kExitNoEsc},
    {"silent_esc", Situation::SilentEsc, {"settings"}, "no_esc", kExitNoEsc},
    {"unknown_controller",
     Situation::UnknownController,
     {"firmware", "list"},
     "unsupported_esc",
     kExitFailure},
    {"esc_without_settings",
     Situation::EscWithoutSettings,
     {"settings"},
     "no_settings",
     kExitFailure},
    {"reads_refused", Situation::ReadsRefused, {"settings"}, "link_failed", kExitFailure},
    {"refused_by_the_rules",
     Situation::InterimRules,
     {"upgrade", "1.0"},
     "refused_by_rules",
     kExitRefused},
    {"interim_declined",
     Situation::InterimRules,
     {"upgrade", "2.0", "--interim", "no"},
     "interim_not_chosen",
     kExitFailure},
    {"not_offered", Situation::AsItIs, {"upgrade", "9.9"}, "not_offered", kExitFailure},
    {"missing_settings_file",
     Situation::AsItIs,
     {"settings", "load", "missing.json"},
     "bad_file",
     kExitFailure},
    {"settings_saved_over_a_link",
     Situation::LinkPlanted,
     {"settings", "save", "link.json"},
     "cannot_write_file",
     kExitFailure},
    {"no_backup_possible", Situation::BackupBlocked, {"defaults"}, "backup_failed", kExitFailure},
    {"no_backup_possible_before_an_upgrade",
     Situation::BackupBlocked,
     {"upgrade", "2.0"},
     "backup_failed",
     kExitFailure},
    {"bad_command_line", Situation::AsItIs, {"upgrade"}, "usage", kExitUsage},
};

// Names the case in the test's listing instead of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CliErrorTest : public CliTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Runs after SetUp, so it starts from a plugged adaptor with an answering AIRPLANE ESC and
    // changes only what the case needs. Where another ESC is attached, esc must be pointed at it,
    // because the clock hook in the fixture and the checks at the end of the test go through that
    // pointer.
    void arrange(Situation situation) {
        EscProfile profile = AirplaneProfile();
        switch (situation) {
            case Situation::AsItIs:
                return;
            case Situation::Unplugged:
                return sim.unplug(device);
            case Situation::HeldElsewhere:
                return sim.setHeldBy(device, QStringLiteral("another program"));
            // Adds a second adaptor and leaves the first usable, so the case has to pick this one
            // with --adaptor sim:locked.
            case Situation::NoPermission: {
                SimDeviceConfig locked;
                locked.access = SimDeviceConfig::Access::None;
                locked.path = "sim:locked";
                sim.addDevice(locked);
                return;
            }
            case Situation::NoEsc:
                sim.detachEsc(device);
                // Null tells the fixture's clock hook and the test's last check that there is no
                // ESC to ask.
                esc = nullptr;
                return;
            case Situation::SilentEsc:
                // The fault has to last forever, as both the JSON run and the plain run must meet
                // it.
                return esc->addFault({Fault::Kind::Silence, Fault::kForever});
            case Situation::UnknownController:
                // The profile is changed before attaching; apart from the controller name this ESC
                // is the AIRPLANE one.
                profile.controllerName = "C99";
                esc = &sim.attachEsc(device, profile);
                return;
            case Situation::EscWithoutSettings:
                profile.productTitle = "CAR";
                esc = &sim.attachEsc(device, profile);
                return;
            case Situation::ReadsRefused:
                // Unlike silence, this ESC does answer, so the expected code is link_failed and
                // not no_esc.
                return esc->addFault({Fault::Kind::AckBadInRead, Fault::kForever});
            case Situation::InterimRules:
                return WriteFile(exeDir + "version_control.ini", kInterimRules);
            case Situation::LinkPlanted:
                ASSERT_TRUE(QFile::link(exeDir + "victim", exeDir + "link.json"));
                return;
            case Situation::BackupBlocked:
                WriteFile(exeDir + "blocked-home", "x");
                // Replaces the folder chosen in SetUp. TearDown puts the user's own value back, so
                // nothing is restored here.
                qputenv("XDG_DATA_HOME", (exeDir + "blocked-home").toUtf8());
                return;
        }
    }

    // Operands naming files are taken in the test's folder.
    QStringList inFolder(QStringList args) const {
        // args is a copy, so the shared case table stays as it is. Only words ending in .json
        // change: missing.json gains the test folder in front, while 2.0 or sim:7 pass through.
        for (QString& word : args) {
            if (word.endsWith(QLatin1String(".json"))) word.prepend(exeDir);
        }
        return args;
    }
};

TEST_P(CliErrorTest, JsonErrorCarriesACodeAndTheExitCodeTellsTheCaseApart) {
    const ErrorCase& c = GetParam();
    arrange(c.situation);
    const QStringList args = inFolder(c.args);
    EXPECT_EQ(run(QStringList{"--json"} + args), c.exitCode) << out;
    EXPECT_EQ(json()["code"].toString(), QLatin1String(c.code)) << out;
    EXPECT_FALSE(json()["error"].toString().isEmpty()) << out;
    // The plain form fails the same way, its text on the error stream.
    EXPECT_EQ(run(args), c.exitCode) << err;
    EXPECT_TRUE(err.contains("velmora-link: ")) << err;
    // Without an ESC there is nothing to count; in the other cases a command that failed must not
    // have started an upgrade.
    if (esc != nullptr) {
        EXPECT_EQ(esc->upgrades(), 0);
    }
}

// The generator turns each name into the end of the test's name, as in .../unplugged, which lets a
// single case be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Failures, CliErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A language chosen in the window changes the plain texts; JSON stays English for scripts.
TEST_F(CliTest, JsonStaysEnglishWhateverTheLanguageFileSays) {
    // Kept by hand because the fixture's TearDown restores only XDG_DATA_HOME.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (exeDir + "config").toUtf8());
    WriteFile(exeDir + "config/velmora-usb-link/lang.ini",
              "[set]\nlang_select=1\n[chinese]\n"
              "guide_no_esc=\xe6\x9c\xaa\xe6\x89\xbe\xe5\x88\xb0\xe7\x94\xb5\xe8\xb0\x83\n"
              "upgrade_succ=\xe5\x8d\x87\xe7\xba\xa7\xe6\x88\x90\xe5\x8a\x9f\n");
    // Beside the program too, as a package may install it.
    WriteFile(exeDir + "lang.ini", "[set]\nlang_select=1\n");
    // The same bytes as guide_no_esc in the language file, so finding them shows that the file was
    // read and used.
    const QString chineseNoEsc =
        QString::fromUtf8("\xe6\x9c\xaa\xe6\x89\xbe\xe5\x88\xb0\xe7\x94\xb5\xe8\xb0\x83");

    // One entry for each upgrade below, in their order: to 2.0 first, then to 1.1.
    esc->profile().versionsAfterUpgrades = {"2.0", "1.1"};
    ASSERT_EQ(run({"--json", "upgrade", "2.0"}), kExitOk) << out;
    EXPECT_TRUE(json()["outcome"].toString().startsWith("Firmware upgraded successfully.")) << out;
    // The plain run is the counterpart of the JSON one: with the same language file its result
    // must start with the translated text.
    EXPECT_EQ(run({"upgrade", "1.1"}), kExitOk) << err;
    EXPECT_TRUE(
        out.startsWith(QString::fromUtf8("\xe5\x8d\x87\xe7\xba\xa7\xe6\x88\x90\xe5\x8a\x9f")))
        << out;

    sim.detachEsc(device);
    EXPECT_EQ(run({"info"}), kExitNoEsc);
    EXPECT_TRUE(err.contains(chineseNoEsc)) << err;
    EXPECT_EQ(run({"--json", "info"}), kExitNoEsc);
    EXPECT_EQ(json()["error"].toString(),
              QStringLiteral("Adaptor ready, no ESC answering \u2014 connect and power the ESC"))
        << out;
    EXPECT_FALSE(out.contains(chineseNoEsc));
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST_F(CliTest, ErrorsNameTheInputAtFault) {
    for (const QStringList& args : {QStringList{"info"}, QStringList{"adaptors"}}) {
        EXPECT_EQ(run(QStringList{"--adaptor", "/dev/hidraw99"} + args), kExitNoAdaptor);
        // Both streams are searched together, so the check holds whichever of them a command uses
        // for this message.
        EXPECT_TRUE((err + out).contains("No USB Link Adaptor found at /dev/hidraw99"))
            << err + out;
    }

    // An unknown version: the ones that are offered, in the text and as a list.
    const QJsonArray offered{"2.0", "1.1", "1.0"};
    ASSERT_EQ(run({"--json", "upgrade", "9.9", "--db", db}), kExitFailure);
    EXPECT_EQ(json()["error"].toString(),
              QStringLiteral("version 9.9 is not offered for this ESC; offered: 2.0, 1.1, 1.0"));
    EXPECT_EQ(json()["offered"].toArray(), offered);
    // Here the ESC is named by title and controller on the command line, and the same code and
    // list of versions must come back as for upgrade.
    ASSERT_EQ(run({"--json", "firmware", "verify", "--db", db, "--title", "AIRPLANE",
                   "--controller", "C60", "9.9"}),
              kExitFailure);
    EXPECT_EQ(json()["code"].toString(), QStringLiteral("not_offered"));
    EXPECT_EQ(json()["offered"].toArray(), offered);
    // SetUp adds releases for C60 only, so C99 has nothing to list and the text ends in "none is".
    ASSERT_EQ(run({"firmware", "verify", "--db", db, "--title", "AIRPLANE", "--controller", "C99",
                   "9.9"}),
              kExitFailure);
    EXPECT_TRUE(err.contains("version 9.9 is not offered for AIRPLANE / C99; none is")) << err;
    EXPECT_EQ(esc->upgrades(), 0);
}

// A read that fails before anything is written says what was not read, why, what to do, and the
// internal text, as a failed change does.
TEST_F(CliTest, AFailedReadSaysWhatWhyAndWhatToDo) {
    // How many host frames the probe and the identity read take, to aim the faults after them.
    const int start = esc->framesReceived();
    ASSERT_EQ(run({"probe"}), kExitOk);
    const int probe = esc->framesReceived() - start;
    ASSERT_EQ(run({"info"}), kExitOk);
    // The count since start covers the probe command plus info, and info probes again before it
    // reads the identity, so two probes come off. If a probe took 2 frames and info 5, the total
    // would be 7 and the identity 7 - 2 * 2 = 3.
    const int identity = esc->framesReceived() - start - 2 * probe;

    const QString identityFailed =
        "velmora-link: Reading the ESC's identity failed; nothing was written to the ESC.\n";
    const QString settingsFailed =
        "velmora-link: Reading the ESC's settings failed; nothing was written to the ESC.\n";
    const QString silent =
        "velmora-link: The ESC stopped answering; the adaptor is still connected.\n"
        "velmora-link: Check the ESC's power and cable, then run the command again.\n";
    // Offset 0 hits the identity read and offset identity hits the settings read after it. A fault
    // during the probe itself would give no_esc instead, as the silent_esc case shows.
    const struct {
        QStringList args;
        Fault fault;  // atFrame counts from the command's first frame after its probe
        QString text;
    } cases[] = {
        {{"info"},
         {Fault::Kind::Silence, Fault::kForever, 0},
         identityFailed + silent + "velmora-link: Details: Get Information Fail.\n"},
        {{"info"},
         {Fault::Kind::Unplug, 1, 0},
         identityFailed + "velmora-link: The USB Link Adaptor was unplugged.\n"
                          "velmora-link: Plug the adaptor in again with the ESC connected and "
                          "powered, then run the command again.\n"
                          "velmora-link: Details: Get Information Fail.\n"},
        {{"settings"},
         {Fault::Kind::Silence, Fault::kForever, identity},
         settingsFailed + silent + "velmora-link: Details: Return Fail.\n"},
        {{"settings", "save", exeDir + "saved.json"},
         {Fault::Kind::Silence, Fault::kForever, identity},
         settingsFailed + silent + "velmora-link: Details: Return Fail.\n"},
        {{"settings", "set", "brake=off"},
         {Fault::Kind::Silence, Fault::kForever, identity},
         settingsFailed + silent + "velmora-link: Details: Return Fail.\n"},
        {{"defaults"},
         {Fault::Kind::Silence, Fault::kForever, identity},
         settingsFailed + silent + "velmora-link: Details: Return Fail.\n"},
    };
    // A fresh ESC with the fault, on the adaptor plugged in again.
    const auto arm = [&](Fault fault) {
        // The Unplug case leaves the adaptor out, so it is plugged in before an ESC is attached.
        if (!sim.isPlugged(device)) sim.plug(device);
        esc = &sim.attachEsc(device, AirplaneProfile());
        // Turns the offset into a position in this ESC's own frame count. With a count of 0, a
        // probe of 2 frames and an identity of 3, the settings cases fail at 0 + 2 + 3 = 5. fault
        // is a copy, so arming twice from one case gives the same offset both times.
        fault.atFrame += esc->framesReceived() + probe;
        esc->addFault(fault);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        arm(c.fault);
        EXPECT_EQ(run(c.args), kExitFailure);
        // Compares the whole error stream, so an extra or missing line fails too.
        EXPECT_EQ(err, c.text);
        EXPECT_EQ(esc->settingsWrites(), 0);
        // The same lines in the JSON's error, with the code of a link that failed.
        arm(c.fault);
        // Armed again just above, because the first run has used up frames and met its fault,
        // possibly losing the adaptor.
        EXPECT_EQ(run(QStringList{"--json"} + c.args), kExitFailure);
        EXPECT_EQ(json()["code"].toString(), QStringLiteral("link_failed")) << out;
        // The JSON text has neither the program's prefix on its lines nor a final newline, so one
        // is added here and the other is stripped from the expected text.
        EXPECT_EQ(json()["error"].toString() + '\n',
                  QString(c.text).remove(QStringLiteral("velmora-link: ")))
            << out;
    }
}

// The words and fields of results and refusals: each case one run, and what must show where.
TEST_F(CliTest, ResultsAndRefusalsSayWhatTheyMean) {
    // Screen is both streams written to one buffer, which run fills only when oneScreen is set;
    // out and err stay empty then.
    enum class Stream { Out, Err, Screen };
    const QString sock = exeDir + "esc.sock";
    const QString saved = exeDir + "saved.json";
    const QString trace = exeDir + "run.trace";
    WriteFile(trace, "0 send id=1 len=65: A5 00 FF 5A\n6 recv id=1 len=64: A5 01 FE 5A\n");
    // How many host frames a settings read takes, to silence the ESC after a write's three.
    const int start = esc->framesReceived();
    ASSERT_EQ(run({"settings"}), kExitOk);
    // Counts the whole settings command, probe and identity included, because settings set begins
    // with the same frames.
    const int read = esc->framesReceived() - start;
    const struct {
        const char* name;
        std::function<void()> arrange;
        QStringList args;
        int exitCode;
        Stream stream;
        // Fragments that must all appear in the chosen stream, in no particular order.
        QStringList shows;
    } cases[] = {
        {"a refusal keeps its second line",
         [&] {
             // Unlike kInterimRules, only V1.23 is listed as a start for 2.0. The rules send it
             // through 1.1, yet 1.1 is not listed itself, so the way ends there.
             WriteFile(exeDir + "version_control.ini",
                       "[AIRPLANE C60]\nbatch=2\nversionnum1=1\nversion1_1=V1.23\n"
                       "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
         },
         {"upgrade", "2.0"},
         kExitRefused,
         Stream::Err,
         {"velmora-link: The current version (V1.23) can not be updated to the version (2.0)!\n"
          "velmora-link: The upgrade rules lead to the interim version 1.1, but give no way "
          "from there to 2.0.\n"}},
        {"the result after the progress bar's line",
         [&] {
             // A terminal error stream brings the progress bar, and one shared screen shows how it
             // meets the result. The newline at the front of the expected text proves that the
             // result starts on a line of its own.
             errorStream = ErrorStream::Terminal;
             oneScreen = true;
         },
         {"upgrade", "2.0", "--no-backup"},
         kExitOk,
         Stream::Screen,
         {"\nFirmware upgraded successfully."}},
        {"no backup is null",
         [] {},
         {"--json", "upgrade", "2.0", "--no-backup"},
         kExitOk,
         Stream::Out,
         {"\"backup\": null"}},
        {"a trace as JSON",
         [] {},
         {"--json", "trace", "show", trace},
         kExitOk,
         Stream::Out,
         {"\"frames\": [",
          "{\"bytes\":\"A5 00 FF 5A\",\"direction\":\"send\",\"frame\":\"CMD_CONNECT\",\"ms\":0}",
          "\"reports\": 2"}},
        {"no adaptor listed",
         [&] { sim.unplug(device); },
         {"--json", "adaptors"},
         kExitNoAdaptor,
         Stream::Out,
         {"\"code\": \"no_adaptor\"", "\"adaptors\": ["}},
        {"no database found",
         [&] { QFile::rename(db, db + ".away"); },
         {"upgrade", "1.1"},
         kExitFailure,
         Stream::Err,
         {"version 1.1 is not offered for this ESC: ESC C60 (AIRPLANE, V1.23) answers, but no "
          "firmware database lists it \u2014 put the vendor's .db3 file in " +
          exeDir + " or " + exeDir + "data-home/velmora-usb-link/"}},
        {"a virtual adaptor that is not there",
         [] {},
         {"--adaptor", "unix:" + sock, "info"},
         kExitNoAdaptor,
         Stream::Err,
         {"No USB Link Adaptor found at unix:" + sock + " \u2014 the socket " + sock +
          " does not exist; start a virtual adaptor with: velmora-esc-sim --listen " + sock}},
        {"an unknown setting",
         [] {},
         {"settings", "set", "brakes=on"},
         kExitUsage,
         Stream::Err,
         {"unknown setting brakes; settings: battery, brake, timing, cutoff, protection, start, "
          "governor\n"}},
        {"where the settings were saved",
         [] {},
         {"settings", "save", saved},
         kExitOk,
         Stream::Out,
         {"The ESC's settings were saved to " + saved + ".\n"}},
        {"where the settings were saved, as JSON",
         [] {},
         {"--json", "settings", "save", saved},
         kExitOk,
         Stream::Out,
         {"\"saved\": \"" + saved + "\""}},
        {"a read back that fails after a good write",
         [&] {
             // Lets the first read and the write's three frames pass, so the silence falls on the
             // read back. If read were 9, the fault would sit 12 frames past the current count.
             esc->addFault(
                 {Fault::Kind::Silence, Fault::kForever, esc->framesReceived() + read + 3});
         },
         {"settings", "set", "brake=off"},
         kExitFailure,
         Stream::Err,
         {"velmora-link: The settings were sent and acknowledged, but reading them back failed.\n"
          "velmora-link: The ESC stopped answering; the adaptor is still connected.\n"
          "velmora-link: Details: Return Fail.\n"}},
    };
    // The cases share one fixture, so each pass first undoes what an earlier one may have left:
    // terminal mode, rules file, renamed database, unplugged adaptor, faults. arrange must come
    // after these resets, or they would wipe out its set-up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errorStream = ErrorStream::File;
        oneScreen = false;
        QFile::remove(exeDir + "version_control.ini");
        if (QFile::exists(db + ".away")) QFile::rename(db + ".away", db);
        if (!sim.isPlugged(device)) sim.plug(device);
        // A new ESC also drops faults meant to last forever and goes back to V1.23, which the
        // expected texts name.
        esc = &sim.attachEsc(device, AirplaneProfile());
        esc->profile().versionsAfterUpgrades = {"2.0"};
        c.arrange();
        EXPECT_EQ(run(c.args), c.exitCode) << err;
        const QString& shown = c.stream == Stream::Out   ? out
                               : c.stream == Stream::Err ? err
                                                         : screen;
        for (const QString& text : c.shows) EXPECT_TRUE(shown.contains(text)) << shown;
        // A newline inside a message must reach the user as a line break, not as the escaped text
        // \x0a.
        EXPECT_FALSE(shown.contains("\\x0a")) << shown;
        if (c.args.first() == "--json") {
            // Matching fragments would not notice broken JSON, so the whole output must also parse
            // as one document.
            EXPECT_FALSE(QJsonDocument::fromJson(out.toUtf8()).isNull()) << out;
        }
    }
}

}  // namespace
}  // namespace velmora::testing
