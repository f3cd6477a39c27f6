// settings set/load and defaults with --dry-run print what would change and write nothing; without
// it, a change the ESC holds already is not written again. Other commands refuse --dry-run.

#include <QJsonArray>

#include "cli_fixture.h"

namespace velmora::testing {
namespace {

TEST_F(CliTest, DryRunsPrintTheChangesAndWriteNothing) {
    const QString file = exeDir + QStringLiteral("mine.json");
    ASSERT_EQ(run({"settings", "save", file}), kExitOk) << err;
    esc->profile().settings[12] = 0;  // Timing Low now; the file holds High
    const struct {
        QStringList args;
        QString text;
    } cases[] = {
        {{"settings", "set", "brake=off", "timing=low", "--dry-run"}, "Brake: On \u2192 Off\n"},
        {{"settings", "load", file, "--dry-run"}, "Timing Mode: Low \u2192 High\n"},
        {{"defaults", "--dry-run"},
         "Expected changes (the ESC restores its own factory values):\n"
         "Battery Type: NiXX \u2192 Li-XX\nBrake: On \u2192 Off\nTiming Mode: Low \u2192 Middle\n"
         "Cut Off Type: Cut off \u2192 Slow down\nLow Batt. Protection: High \u2192 Low\n"
         "Start Mode: Soft \u2192 Normal\nGovernor Mode: On \u2192 Off\n"},
        {{"settings", "set", "timing=low", "--dry-run"},
         "No setting differs from what the ESC holds; nothing was written.\n"},
    };
    const QString dataHome = exeDir + QStringLiteral("data-home");
    for (const auto& c : cases) {
        const int writes = esc->settingsWrites();
        esc->clearHostFrames();
        ASSERT_EQ(run(c.args), kExitOk) << c.args.join(' ') << err;
        EXPECT_EQ(out, c.text) << c.args.join(' ');
        EXPECT_EQ(esc->settingsWrites(), writes) << c.args.join(' ');
        for (const Frame& f : esc->hostFrames())
            EXPECT_NE(f[1], uint8_t(LinkCode::CMD_RESTORE_DEFAULTS)) << c.args.join(' ');
    }
    EXPECT_FALSE(QDir(dataHome + QStringLiteral("/velmora-usb-link/settings")).exists());

    ASSERT_EQ(run({"--json", "settings", "set", "brake=off", "--dry-run"}), kExitOk);
    EXPECT_EQ(json()["written"], false);
    EXPECT_EQ(
        json()["changes"].toArray(),
        (QJsonArray{QJsonObject{{"key", "brake"}, {"label", "Brake"}, {"from", 1}, {"to", 0}}}));
}

// A byte no item shows stays as the ESC holds it when other settings are set, and is named by its
// byte where it would change.
TEST_F(CliTest, AValueNoItemShowsIsKeptByASetAndNamedByItsByte) {
    esc->profile().settings[8] = 7;  // Battery Type has two items
    std::array<uint8_t, kSettingsRecordSize> expected = esc->profile().settings;
    expected[7] = 0;  // Brake Off

    ASSERT_EQ(run({"settings", "set", "brake=off", "--dry-run"}), kExitOk) << err;
    EXPECT_EQ(out, "Brake: On \u2192 Off\n");
    ASSERT_EQ(run({"defaults", "--dry-run"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("\nBattery Type: (unknown value 7) \u2192 Li-XX\n")) << out;
    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    EXPECT_TRUE(out.startsWith("Battery Type         : (unknown value 7)\n")) << out;

    ASSERT_EQ(run({"settings", "set", "brake=off"}), kExitOk) << err;
    EXPECT_EQ(esc->settingsWrites(), 1);
    EXPECT_EQ(esc->profile().settings, expected);
}

TEST_F(CliTest, ASettingTheEscHoldsIsNotWrittenAgain) {
    ASSERT_EQ(run({"--json", "settings", "set", "brake=on"}), kExitOk) << err;
    EXPECT_EQ(esc->settingsWrites(), 0);
    EXPECT_EQ(json()["written"], false);
    EXPECT_EQ(json()["settings"].toArray().size(), kSettingBoxCount);
    ASSERT_EQ(run({"--json", "settings", "set", "brake=off"}), kExitOk) << err;
    EXPECT_EQ(esc->settingsWrites(), 1);
    EXPECT_EQ(json()["written"], true);
}

// Only the ESC knows its factory values: defaults asks it to restore them even when it holds what
// the host takes for them, and prints what it holds afterwards.
TEST_F(CliTest, DefaultsAlwaysReachTheEsc) {
    EscProfile own = AirplaneProfile();
    own.settings = own.factorySettings;
    own.factorySettings[SlotOf(SettingBox::Brake).byte] = 1;
    esc = &sim.attachEsc(device, own);
    ASSERT_EQ(run({"defaults", "--dry-run"}), kExitOk) << err;
    EXPECT_EQ(out, "The ESC restores its own factory values; no change is expected.\n");
    ASSERT_EQ(run({"--json", "defaults", "--dry-run"}), kExitOk) << err;
    EXPECT_EQ(json()["expected"], true);
    ASSERT_EQ(run({"--json", "settings", "set", "brake=on", "--dry-run"}), kExitOk) << err;
    EXPECT_EQ(json()["expected"], false);
    for (const Frame& f : esc->hostFrames())
        EXPECT_NE(f[1], uint8_t(LinkCode::CMD_RESTORE_DEFAULTS));
    esc->clearHostFrames();
    ASSERT_EQ(run({"--json", "defaults"}), kExitOk) << err;
    const auto frames = esc->hostFrames();
    EXPECT_NE(std::find(frames.begin(), frames.end(),
                        BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_RESTORE_DEFAULTS))),
              frames.end());
    EXPECT_EQ(esc->settings(), own.factorySettings);
    EXPECT_EQ(json()["written"], true);
    EXPECT_EQ(json()["settings"].toArray()[int(SettingBox::Brake)].toObject()["value"], 1);
}

TEST_F(CliTest, CommandsThatCannotRehearseRefuseADryRun) {
    for (const QStringList& args :
         {QStringList{"upgrade", "2.0", "--db", db, "--dry-run"},
          QStringList{"settings", "save", exeDir + "x.json", "--dry-run"}}) {
        EXPECT_EQ(run(args), kExitUsage) << args.join(' ');
        EXPECT_TRUE(err.contains("has no --dry-run")) << err;
        EXPECT_TRUE(esc->hostFrames().empty()) << args.join(' ');
        EXPECT_EQ(esc->upgrades(), 0);
    }
}

}  // namespace
}  // namespace velmora::testing
