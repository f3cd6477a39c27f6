#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "controller_fixture.h"
#include "settings/identity.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora::testing {
namespace {

const Frame kConnect{0xA5, 0x00, 0xFF, 0x5A};
const Frame kAckGood{0xA5, 0x02, 0xFD, 0x5A};

int CountFrames(const std::vector<Frame>& frames, uint8_t code) {
    int n = 0;
    for (const auto& f : frames) n += f.size() >= 2 && f[1] == code;
    return n;
}

TEST_F(ControllerTest, CreationShowsTheDatabaseAndSendsNothing) {
    EXPECT_EQ(view.version, QStringLiteral("V3"));
    EXPECT_EQ(controller->esc().databasePath, dbPath);
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_TRUE(disconnectedLook());
}

TEST_F(ControllerTest, EscAnsweringOnTheThirdProbeBecomesReady) {
    esc->addFault({Fault::Kind::Silence, 2, 0});
    tick();
    EXPECT_TRUE(ready());
    EXPECT_EQ(controller->esc().firmwareVersion, QStringLiteral("V1.23"));
    EXPECT_EQ(view.software.items, QStringList({"1.4", "1.3"}));
    EXPECT_EQ(view.software.selected, 0);
    EXPECT_EQ(view.deviceItems, QStringList({"USB Link Adaptor", "ESC Driver Version V1.23"}));
    // Each box enabled, showing the ESC's value, with exactly one marker on its factory item.
    const std::pair<SettingBox, int> expected[] = {
        {SettingBox::Battery, 1},    {SettingBox::Brake, 1},         {SettingBox::Timing, 2},
        {SettingBox::CutOffType, 1}, {SettingBox::CutOffVoltage, 2}, {SettingBox::Start, 1},
        {SettingBox::Governor, 1}};
    for (auto [box, value] : expected) {
        EXPECT_TRUE(view.combo(box).enabled);
        EXPECT_EQ(view.combo(box).selected, value);
        EXPECT_EQ(factoryMarks(box), 1);
    }
    EXPECT_TRUE(view.combo(SettingBox::Timing).items[1].endsWith("(*)"));
    EXPECT_FALSE(controller->passRunning());
    EXPECT_FALSE(controller->link().held());

    // A later pass only probes.
    esc->clearHostFrames();
    tick();
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>({kConnect}));
    EXPECT_TRUE(ready());

    // Reading twice keeps one marker per box.
    controller->link().noteEscLost();
    tick();
    for (auto [box, value] : expected) EXPECT_EQ(factoryMarks(box), 1);
}

TEST_F(ControllerTest, AnAdaptorUnpluggedUnderATransferLeavesTheDisconnectedLook) {
    tick();
    ASSERT_TRUE(ready());
    // Gone with the data block of an Apply: the transfer gives up, and no probe can follow.
    esc->addFault({Fault::Kind::Unplug, 1, esc->framesReceived() + 1});
    controller->applySettings();
    EXPECT_FALSE(controller->link().escConnected());
    ASSERT_FALSE(controller->adaptor().adaptorPresent());
    tick();
    EXPECT_TRUE(disconnectedLook());
    // Plugged back in, the next pass finds the ESC again.
    esc->replug();
    backend.plug(device);
    clock.advance(1);
    tick();
    EXPECT_TRUE(ready());
}

TEST_F(ControllerTest, TenUnansweredProbesBringTheDisconnectedLook) {
    tick();
    ASSERT_TRUE(ready());
    view.status = QStringLiteral("something");
    esc->addFault({Fault::Kind::Silence, Fault::kForever, esc->framesReceived()});
    esc->clearHostFrames();
    const uint64_t before = clock.elapsedTotal();
    tick();
    EXPECT_EQ(esc->hostFrames().size(), 10u);
    EXPECT_GE(clock.elapsedTotal() - before, 9 * 150u);
    EXPECT_TRUE(disconnectedLook());
    EXPECT_TRUE(view.status.isEmpty());
    EXPECT_FALSE(controller->link().escConnected());
    // The identity stays until the next successful read.
    EXPECT_EQ(controller->esc().productTitle, QStringLiteral("AIRPLANE"));
}

TEST_F(ControllerTest, TicksDuringAPassDoNotStartAnother) {
    tick();
    ASSERT_TRUE(ready());
    // The ESC answers late, so timer ticks fall into the probe's wait.
    esc->profile().replyDelayMs = 120;
    for (uint32_t at : {20u, 60u, 100u}) clock.post(at, [this] { controller->onTick(); });
    esc->clearHostFrames();
    controller->onTick();
    clock.advance(1000);
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>({kConnect}));
    EXPECT_TRUE(ready());
    EXPECT_FALSE(controller->passRunning());
}

TEST_F(ControllerTest, ProbeAttemptsThatFailAtOnceAreStillSpacedOut) {
    tick();
    ASSERT_TRUE(ready());
    // Every probe is answered at once, with the wrong acknowledgement.
    esc->addFault({Fault::Kind::WrongAck, Fault::kForever, esc->framesReceived()});
    esc->clearHostFrames();
    const uint64_t before = clock.elapsedTotal();
    controller->onTick();
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>(10, kConnect));
    // Nine gaps of 150 ms from start to start, however fast each attempt fails.
    EXPECT_GE(clock.elapsedTotal() - before, 9 * 150u);
    EXPECT_FALSE(controller->link().escConnected());
}

TEST_F(ControllerTest, SettingsExchangesGiveUpAfterTenConnects) {
    struct Case {
        const char* what;
        std::function<Result<void>()> run;
        const char* outcome;
    };
    SettingsArea area{};
    const Case cases[] = {
        {"read", [&] { return ReadSettings(controller->settingsPeer(), area); }, "Return Fail."},
        {"write", [&] { return WriteSettings(controller->settingsPeer(), area, std::nullopt); },
         "Return Fail"},
        {"defaults", [&] { return RestoreDefaults(controller->settingsPeer(), area); },
         "Return Fail."},
    };
    for (const Case& c : cases) {
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller->link().noteEscLost();
        tick();
        ASSERT_TRUE(ready()) << c.what;
        esc->addFault({Fault::Kind::Silence, Fault::kForever, esc->framesReceived()});
        esc->clearHostFrames();
        const LinkHold session = controller->link().hold();
        const Result<void> result = c.run();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().text, QString::fromLatin1(c.outcome)) << c.what;
        EXPECT_EQ(esc->hostFrames(), std::vector<Frame>(10, kConnect)) << c.what;
    }
}

TEST_F(ControllerTest, SettingsRequestsGoOnlyToProductsWithSettings) {
    tick();
    ASSERT_TRUE(ready());
    const Frame readRequest = BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_READ_SETTINGS));
    const Frame resetRequest =
        BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_RESTORE_DEFAULTS));
    const std::pair<const char*, bool> titles[] = {
        {"AIRPLANE", true}, {"AIRPLANE_PID", true}, {"airplane", false}, {"AIRPLANE2", false}};
    SettingsArea area{};
    for (auto [title, capable] : titles) {
        // The peer as the session would name an ESC of that product.
        SettingsPeer peer = controller->settingsPeer();
        peer.productTitle = QString::fromLatin1(title);
        const LinkHold session = controller->link().hold();
        esc->clearHostFrames();
        const Result<void> read = ReadSettings(peer, area);
        EXPECT_EQ(!!read, capable) << title;
        if (!capable) {
            EXPECT_EQ(read.error().text, QStringLiteral("Get Settings Fail.")) << title;
        }
        EXPECT_EQ(std::count(esc->hostFrames().begin(), esc->hostFrames().end(), readRequest),
                  capable ? 1 : 0)
            << title;
        esc->clearHostFrames();
        const Result<void> reset = RestoreDefaults(peer, area);
        EXPECT_EQ(!!reset, capable) << title;
        if (!capable) {
            EXPECT_EQ(reset.error().text, QStringLiteral("SendCommand Fail.")) << title;
        }
        EXPECT_EQ(std::count(esc->hostFrames().begin(), esc->hostFrames().end(), resetRequest),
                  capable ? 1 : 0)
            << title;
    }
}

TEST_F(ControllerTest, ReplugWithTheSameEscStaysReadyWithoutReadingAgain) {
    tick();
    ASSERT_TRUE(ready());
    backend.unplug(device);
    clock.advance(1);
    EXPECT_FALSE(controller->adaptor().adaptorPresent());
    tick();  // no adaptor: nothing happens, the look stays
    EXPECT_TRUE(ready());
    backend.plug(device);
    clock.advance(1);
    esc->clearHostFrames();
    tick();
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>({kConnect}));
    EXPECT_TRUE(ready());
}

TEST_F(ControllerTest, FailedIdentityReadShowsNothingAndIsRetried) {
    // Every identity block arrives damaged until the faults run out.
    esc->addFault({Fault::Kind::BadChecksum, 10, 0});
    tick();
    EXPECT_TRUE(disconnectedLook());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.status.isEmpty());
    EXPECT_FALSE(controller->link().escConnected());
    tick();
    EXPECT_TRUE(ready());
}

TEST_F(ControllerTest, ProductWithoutSettingsNeverReachesReady) {
    EscProfile profile = AirplaneProfile();
    profile.productTitle = "GLIDER";
    esc = &backend.attachEsc(device, profile);
    addRelease("GLIDER", "C60", "2.0", "2.0", "00", "11");
    tick();
    // Identified and listed, but the settings read is refused by the link: treated as gone.
    EXPECT_EQ(controller->esc().productTitle, QStringLiteral("GLIDER"));
    EXPECT_EQ(CountFrames(esc->hostFrames(), 9), 0);
    EXPECT_TRUE(disconnectedLook());
    EXPECT_FALSE(controller->link().escConnected());
}

TEST_F(ControllerTest, EscWithoutListedFirmwareIsUnsupported) {
    EscProfile profile = AirplaneProfile();
    profile.controllerName = "C99";
    esc = &backend.attachEsc(device, profile);
    tick();
    EXPECT_TRUE(controller->link().escConnected());
    EXPECT_TRUE(disconnectedLook());
    EXPECT_EQ(CountFrames(esc->hostFrames(), 9), 0);  // settings not read
    esc->clearHostFrames();
    tick();
    EXPECT_EQ(esc->hostFrames(), std::vector<Frame>({kConnect}));  // probe only
}

TEST_F(ControllerTest, ApplySendsTheRecordWithUntouchedBytes) {
    tick();
    ASSERT_TRUE(ready());
    for (int i = 0; i < kSettingBoxCount; ++i) choose(static_cast<SettingBox>(i), 0);
    esc->clearHostFrames();
    controller->applySettings();

    const std::array<uint8_t, 16> record{1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xFF};
    // The write, then the read back: a connect and the settings request.
    const std::vector<Frame> expected{kConnect, BuildDataFrame(8, 0, record),
                                      BuildDataFrame(8, 1, {}), kConnect, BuildCommandFrame(9)};
    ASSERT_GE(esc->hostFrames().size(), expected.size());
    EXPECT_EQ(
        std::vector<Frame>(esc->hostFrames().begin(), esc->hostFrames().begin() + expected.size()),
        expected);
    EXPECT_EQ(esc->settings(), record);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("setting_succ"));
    EXPECT_TRUE(view.windowEnabled);
    EXPECT_FALSE(controller->link().held());
}

TEST_F(ControllerTest, ApplyNamesASettingTheEscDidNotKeep) {
    tick();
    ASSERT_TRUE(ready());
    esc->profile().settingsKeptAsTheyWere = {7};  // brake, On now
    choose(SettingBox::Brake, 0);
    QStringList guidance;
    view.onGuidance = [&](Guidance, const QString& text) { guidance << text; };
    controller->applySettings();
    // While the settings go out the guidance line says so; the result's dialog finds it Ready.
    EXPECT_EQ(guidance.value(0), QStringLiteral("Writing settings to AIRPLANE C60 \u2014 do not "
                                                "unplug"));
    EXPECT_TRUE(view.guidanceText.startsWith(QStringLiteral("Ready"))) << view.guidanceText;
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text,
              QStringLiteral("setting_fail\nThe ESC did not keep Brake: wanted Off, has On."));
    // The box shows what the ESC holds, not what was asked for.
    EXPECT_EQ(view.combo(SettingBox::Brake).selected, 1);
    EXPECT_EQ(controller->esc().settingsBlock[7], 1);
    EXPECT_TRUE(view.windowEnabled);
}

TEST_F(ControllerTest, ValueBeyondTheItemsEmptiesTheBoxAndAppliesAs255) {
    EscProfile profile = AirplaneProfile();
    profile.settings[8] = 2;  // Battery has two items
    profile.settings[13] = 200;
    esc = &backend.attachEsc(device, profile);
    tick();
    ASSERT_TRUE(ready());
    EXPECT_EQ(view.combo(SettingBox::Battery).selected, -1);
    EXPECT_EQ(view.combo(SettingBox::Governor).selected, -1);
    controller->applySettings();
    EXPECT_EQ(esc->settings()[8], 255);
    EXPECT_EQ(esc->settings()[13], 255);
}

TEST_F(ControllerTest, DefaultsRestoresAndReadsBack) {
    tick();
    ASSERT_TRUE(ready());
    esc->clearHostFrames();
    controller->restoreDefaults();
    const std::vector<Frame> expectedStart{kConnect, BuildLongFrame(10), kConnect,
                                           BuildLongFrame(9)};
    ASSERT_GE(esc->hostFrames().size(), 4u);
    EXPECT_EQ(std::vector<Frame>(esc->hostFrames().begin(), esc->hostFrames().begin() + 4),
              expectedStart);
    EXPECT_EQ(view.combo(SettingBox::Timing).selected, 1);
    EXPECT_EQ(view.combo(SettingBox::Battery).selected, 0);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("default_succ"));
}

TEST_F(ControllerTest, EscThatNeverAcknowledgesTheRestore) {
    tick();
    ASSERT_TRUE(ready());
    // Answer every CMD_RESTORE_DEFAULTS with something other than ACK_GOOD.
    esc->addFault({Fault::Kind::WrongAck, Fault::kForever, 0, LinkCode::ACK_CONNECT});
    esc->clearHostFrames();
    view.status = QStringLiteral("earlier text");
    controller->restoreDefaults();
    EXPECT_EQ(CountFrames(esc->hostFrames(), 10), 10);
    EXPECT_FALSE(controller->link().escConnected());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(view.messages[0].text.startsWith(QStringLiteral("default_fail\n")))
        << view.messages[0].text;
    // The result is the dialog's; the status line keeps its text and the guidance line gains the
    // way back to the settings saved before.
    EXPECT_EQ(view.status, QStringLiteral("earlier text"));
    EXPECT_TRUE(
        view.guidanceText.startsWith(QStringLiteral("The settings from before were saved as ")))
        << view.guidanceText;
    EXPECT_TRUE(view.windowEnabled);
}

TEST_F(ControllerTest, CommandsDoNothingWithoutAnEscOrDuringASession) {
    controller->applySettings();
    controller->restoreDefaults();
    controller->upgradeFirmware();
    tick();
    {
        const LinkHold held = controller->link().hold();
        controller->applySettings();
        controller->restoreDefaults();
    }
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ControllerTest, ClickDuringAProbeRunsAfterThePass) {
    tick();
    ASSERT_TRUE(ready());
    // The ESC answers the probe late; the click lands while the probe waits.
    esc->profile().replyDelayMs = 50;
    clock.post(20, [this] { controller->applySettings(); });
    controller->onTick();
    EXPECT_TRUE(view.messages.empty());  // not inside the pass
    clock.advance(2000);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("setting_succ"));
}

TEST_F(ControllerTest, SettingsFilesFromTheWindow) {
    const QString file = exeDir + QStringLiteral("saved.json");
    EXPECT_FALSE(saveTo(file).isEmpty());  // no ESC yet
    tick();
    ASSERT_TRUE(ready());
    ASSERT_EQ(saveTo(file), QString());
    controller->restoreDefaults();
    ASSERT_EQ(esc->settings(), AirplaneProfile().factorySettings);
    ASSERT_EQ(loadFrom(file), QString());
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);

    // A file of another controller is refused before anything is sent.
    EscProfile other = AirplaneProfile();
    other.controllerName = "C61";
    addRelease("AIRPLANE", "C61", "1.0", "1.0", "00", "11");
    esc = &backend.attachEsc(device, other);
    controller->link().noteEscLost();
    tick();
    ASSERT_TRUE(ready());
    esc->clearHostFrames();
    EXPECT_TRUE(loadFrom(file).contains("C60"));
    EXPECT_TRUE(esc->hostFrames().empty());
}

TEST_F(ControllerTest, ABoxWithNothingSelectedRoundTrips) {
    EscProfile profile = AirplaneProfile();
    profile.settings[13] = 200;  // beyond the Governor items: the box shows nothing
    esc = &backend.attachEsc(device, profile);
    tick();
    ASSERT_TRUE(ready());
    ASSERT_EQ(view.combo(SettingBox::Governor).selected, -1);
    const QString file = exeDir + QStringLiteral("unselected.json");
    ASSERT_EQ(saveTo(file), QString());
    choose(SettingBox::Governor, 0);
    view.answer = [](const QString&) { return true; };  // the edit may go
    ASSERT_EQ(loadFrom(file), QString());
    EXPECT_EQ(view.combo(SettingBox::Governor).selected, -1);
    EXPECT_EQ(esc->settings(), profile.settings);  // the record as the ESC held it

    // A file without the record (as written before it was kept) is sent from the boxes, as Apply
    // sends an empty box.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    ASSERT_TRUE(o.contains("record"));
    o.remove("record");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    f.close();
    ASSERT_EQ(loadFrom(file), QString());
    EXPECT_EQ(esc->settings()[13], 255);
}

}  // namespace
}  // namespace velmora::testing
