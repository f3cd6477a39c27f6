// What a settings write changes: the list shown before Apply, Load Settings and Defaults, the
// marks on edited boxes, the question at exit, and Save Settings writing what the ESC holds.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "controller_fixture.h"
#include "core/settings_changes.h"
#include "settings/settings_file.h"

namespace velmora::testing {
namespace {

TEST(SettingsChanges, OnlyDifferingBytesCountAndHiddenOnesOnlyForAWholeRecord) {
    const SettingsRecord held = AirplaneProfile().settings;
    SettingsRecord brakeOff = held;
    brakeOff[7] = 0;
    SettingsRecord hidden = held;
    hidden[2] = 0x42;
    SettingsRecord beyond = held;  // Governor beyond its items on both sides, but another byte
    beyond[13] = 200;
    SettingsRecord beyondToo = held;
    beyondToo[13] = 255;
    const LangTable lang;
    const struct {
        const char* name;
        std::optional<SettingsRecord> from;
        SettingsRecord to;
        RecordScope scope;
        QStringList lines;
    } cases[] = {
        {"same", held, held, RecordScope::Whole, {}},
        {"one setting", held, brakeOff, RecordScope::Settings, {"Brake: On \u2192 Off"}},
        {"hidden byte of a file",
         held,
         hidden,
         RecordScope::Whole,
         {"Bytes of the settings record that no box shows: as in the file"}},
        {"hidden byte, settings only", held, hidden, RecordScope::Settings, {}},
        {"two bytes beyond the items",
         beyond,
         beyondToo,
         RecordScope::Settings,
         {"Governor Mode: (unknown value 200) \u2192 (unknown value 255)"}},
    };
    for (const auto& c : cases) {
        const SettingsChanges changes = ChangesBetween(c.from, c.to, c.scope);
        EXPECT_EQ(ChangeLines(lang, SettingLabels(), changes), c.lines) << c.name;
        EXPECT_EQ(changes.empty(), c.lines.isEmpty()) << c.name;
    }
    // Not known what the ESC holds: all seven are shown as changes.
    const SettingsChanges unknown = ChangesBetween(std::nullopt, held, RecordScope::Settings);
    ASSERT_EQ(unknown.settings.size(), size_t(kSettingBoxCount));
    EXPECT_EQ(unknown.settings[0], (SettingChange{SettingBox::Battery, -1, 1, -1, 1}));
}

class SettingsPreviewTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        controller->setSettingsPreview(SettingsPreview::Ask);
        tick();
        ASSERT_TRUE(ready());
        esc->clearHostFrames();
        view.answer = [this](const QString& q) {
            questions << q;
            return yes;
        };
    }
    bool sentSettings() const {
        for (const Frame& f : esc->hostFrames()) {
            if (f.size() > 1 && (f[1] == uint8_t(LinkCode::DATA_SETTINGS) ||
                                 f[1] == uint8_t(LinkCode::CMD_RESTORE_DEFAULTS)))
                return true;
        }
        return false;
    }
    QStringList questions;
    bool yes = true;
};

TEST_F(SettingsPreviewTest, ApplyShowsTheChangesAndWritesNothingWhenThereAreNone) {
    // Nothing edited: said so, nothing sent, no question.
    controller->applySettings();
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text,
              "No setting differs from what the ESC holds; nothing was written.");
    EXPECT_TRUE(esc->hostFrames().empty());

    // An edit is marked with the ESC's item until it is applied.
    choose(SettingBox::Brake, 0);
    EXPECT_EQ(view.unapplied[int(SettingBox::Brake)], "On");
    EXPECT_EQ(view.unapplied[int(SettingBox::Timing)], "");

    // Declined: nothing sent, the edit stays and stays marked.
    yes = false;
    controller->applySettings();
    EXPECT_EQ(questions, QStringList{"Write these changes to the ESC?\nBrake: On \u2192 Off"});
    EXPECT_FALSE(sentSettings());
    EXPECT_EQ(view.combo(SettingBox::Brake).selected, 0);
    EXPECT_EQ(view.unapplied[int(SettingBox::Brake)], "On");

    yes = true;
    controller->applySettings();
    EXPECT_EQ(esc->settings()[7], 0);
    EXPECT_EQ(view.messages.back().text, "setting_succ");
    EXPECT_EQ(view.unapplied[int(SettingBox::Brake)], "");
}

TEST_F(SettingsPreviewTest, DefaultsShowTheFactoryValuesItBringsBack) {
    yes = false;
    controller->restoreDefaults();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(
        "Restore the factory settings?\nExpected changes (the ESC restores its own factory "
        "values):\nBattery Type: NiXX \u2192 Li-XX\nBrake: On \u2192 Off\n"))
        << questions[0];
    EXPECT_TRUE(esc->hostFrames().empty());  // not even the settings saved before

    yes = true;
    controller->restoreDefaults();
    ASSERT_EQ(esc->settings(), AirplaneProfile().factorySettings);
}

// Only the ESC knows its factory values: one that holds what the host takes for them is still
// asked to restore them, and the boxes show what it holds afterwards.
TEST_F(SettingsPreviewTest, DefaultsAlwaysReachTheEsc) {
    EscProfile own = AirplaneProfile();
    own.settings = own.factorySettings;  // what the host expects after a restore
    own.factorySettings[SlotOf(SettingBox::Brake).byte] = 1;
    own.factorySettings[SlotOf(SettingBox::Governor).byte] = 1;
    esc = &backend.attachEsc(device, own);
    controller->link().noteEscLost();
    tick();
    ASSERT_TRUE(ready());
    ASSERT_EQ(view.combo(SettingBox::Brake).selected, 0);
    esc->clearHostFrames();

    controller->restoreDefaults();
    EXPECT_EQ(questions, QStringList{"Restore the factory settings?\nThe ESC restores its own "
                                     "factory values; no change is expected."});
    const auto frames = esc->hostFrames();
    EXPECT_NE(std::find(frames.begin(), frames.end(),
                        BuildCommandFrame(static_cast<uint8_t>(LinkCode::CMD_RESTORE_DEFAULTS))),
              frames.end());
    EXPECT_EQ(esc->settings(), own.factorySettings);
    EXPECT_EQ(view.messages.back().text, "default_succ");
    EXPECT_EQ(view.combo(SettingBox::Brake).selected, 1);
    EXPECT_EQ(view.combo(SettingBox::Governor).selected, 1);
    EXPECT_EQ(view.combo(SettingBox::Timing).selected, 1);
}

TEST_F(SettingsPreviewTest, LoadShowsTheFilesChangesAndADeclinedLoadChangesNoBox) {
    const QString file = exeDir + QStringLiteral("mine.json");
    ASSERT_EQ(saveTo(file), QString());
    ASSERT_EQ(loadFrom(file), QString());  // the same as the ESC holds
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(sentSettings());

    esc->profile().settings[12] = 0;  // the ESC changed meanwhile (read again below)
    controller->link().noteEscLost();
    tick();
    ASSERT_TRUE(ready());
    ASSERT_EQ(view.combo(SettingBox::Timing).selected, 0);
    esc->clearHostFrames();
    yes = false;
    ASSERT_EQ(loadFrom(file), QString());
    EXPECT_EQ(questions,
              QStringList{"Write these changes to the ESC?\nTiming Mode: Low \u2192 High"});
    EXPECT_FALSE(sentSettings());
    EXPECT_EQ(view.combo(SettingBox::Timing).selected, 0);  // still what the ESC holds
}

TEST_F(SettingsPreviewTest, SaveWritesWhatTheEscHoldsAndSaysWhere) {
    choose(SettingBox::Brake, 0);  // edited, not applied
    const QString file = exeDir + QStringLiteral("held.json");
    ASSERT_EQ(saveTo(file), QString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(saved["settings"].toObject()["brake"].toInt(), 1);
    EXPECT_EQ(view.guidanceText,
              "The ESC's settings were saved to " + file + ". Changes not applied are not in it.");
}

// The window asks what its facts say when it is closed.
TEST_F(SettingsPreviewTest, QuittingWithUnappliedSettingsAsksFirst) {
    EXPECT_EQ(view.facts.close, CloseAction::Close);

    choose(SettingBox::Governor, 0);
    EXPECT_EQ(view.facts.close, CloseAction::Ask);
    EXPECT_EQ(view.facts.closeText,
              "These settings were changed but not applied:\n"
              "Governor Mode: On \u2192 Off\nQuit without applying them?");
    // No question may wait inside an exchange: a close during one (here Apply's question, then
    // a supervisor pass) closes.
    CloseAction duringApply = CloseAction::Ask;
    view.answer = [&](const QString&) {
        duringApply = view.facts.close;
        return false;
    };
    controller->applySettings();
    EXPECT_EQ(duringApply, CloseAction::Close);
    EXPECT_EQ(view.facts.close, CloseAction::Ask);
    CloseAction duringPass = CloseAction::Ask;
    esc->profile().replyDelayMs = 50;  // the probe waits for its answer
    clock.post(20, [&] { duringPass = view.facts.close; });
    controller->onTick();
    EXPECT_EQ(view.facts.close, CloseAction::Ask);
    EXPECT_EQ(duringPass, CloseAction::Close);

    // An ESC gone takes the edits with it: nothing left to apply.
    backend.detachEsc(device);
    controller->link().noteEscLost();
    for (int i = 0; i < 30 && !disconnectedLook(); ++i) tick();
    ASSERT_TRUE(disconnectedLook());
    EXPECT_EQ(view.unapplied[int(SettingBox::Governor)], "");
    EXPECT_EQ(view.facts.close, CloseAction::Close);
}

// Load Settings, Defaults and Upgrade leave the boxes showing what the ESC holds afterwards: edits
// not applied are asked about first, as at exit, and a No sends nothing and keeps them. An edit
// the command writes anyway is not lost.
TEST_F(SettingsPreviewTest, CommandsThatWouldLoseEditsAskFirst) {
    SettingsRecord timingLow = AirplaneProfile().settings;
    timingLow[12] = 0;
    const QString file = exeDir + QStringLiteral("timing-low.json");
    ASSERT_EQ(SaveSettingsFile(file, SettingsFileOfRecord("AIRPLANE", "C60", "V1.23", timingLow)),
              QString());
    chooseVersion("1.4");
    // Brake On to Off and Timing Mode High to Low, not applied.
    choose(SettingBox::Brake, 0);
    choose(SettingBox::Timing, 0);
    bool sentBeforeQuestion = false;
    view.answer = [&](const QString& q) {
        questions << q;
        sentBeforeQuestion = sentBeforeQuestion || !esc->hostFrames().empty();
        return false;
    };
    const QString edits = QStringLiteral("These settings were changed but not applied:\n");
    const struct {
        const char* what;
        std::function<void()> run;
        QString question;
    } cases[] = {
        {"load (writes Timing Mode Low)", [&] { ASSERT_EQ(loadFrom(file), QString()); },
         edits + "Brake: On \u2192 Off\nLoad the file's settings without applying them?"},
        {"defaults (writes Brake Off)", [&] { controller->restoreDefaults(); },
         edits + "Timing Mode: High \u2192 Low\nRestore the factory settings without applying "
                 "them?"},
        {"upgrade", [&] { controller->upgradeFirmware(); },
         edits + "Brake: On \u2192 Off\nTiming Mode: High \u2192 Low\nUpgrade without applying "
                 "them?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        questions.clear();
        c.run();
        EXPECT_EQ(questions, QStringList{c.question});
        EXPECT_TRUE(esc->hostFrames().empty());
        EXPECT_EQ(view.combo(SettingBox::Brake).selected, 0);
        EXPECT_EQ(view.combo(SettingBox::Timing).selected, 0);
        EXPECT_EQ(view.unapplied[int(SettingBox::Timing)], "High");
        EXPECT_TRUE(view.windowEnabled);
    }
    EXPECT_EQ(controller->lastUpgrade().outcome, UpgradeReport::Outcome::NotConfirmed);
    EXPECT_TRUE(controller->lastSettingsBackup().isEmpty());  // not even the settings saved

    // Yes lets them go: then the command's own question, then the write.
    view.answer = [&](const QString& q) {
        questions << q;
        sentBeforeQuestion = sentBeforeQuestion || !esc->hostFrames().empty();
        return true;
    };
    questions.clear();
    controller->restoreDefaults();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(
        questions[1].startsWith("Restore the factory settings?\nExpected changes (the ESC restores "
                                "its own factory values):"))
        << questions[1];
    EXPECT_EQ(esc->settings(), AirplaneProfile().factorySettings);
    EXPECT_EQ(view.combo(SettingBox::Timing).selected, 1);
    EXPECT_FALSE(sentBeforeQuestion);
}

}  // namespace
}  // namespace velmora::testing
