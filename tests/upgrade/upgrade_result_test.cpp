// The window's Upgrade by the rules' whole way, and what its result says the ESC runs afterwards.

#include <gtest/gtest.h>

#include "upgrade_fixture.h"

namespace velmora::testing {
namespace {

// Batches {1.0, 1.1} and {2.0}; 1.1 is the interim version both ways.
constexpr char kExampleRules[] =
    "[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=1.0\nversion1_2=1.1\n"
    "versionnum2=1\nversion2_1=2.0\nup1=1.1\ndown2=1.1\n";

class UpgradeWayTest : public UpgradeTest {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        addRelease("AIRPLANE", "C60", "1.0", "1.0", "0011", "2233");
        addRelease("AIRPLANE", "C60", "1.1", "1.1", "a1b2c3", "d4");
        writeRules(kExampleRules);
        view.answer = [](const QString&) { return true; };
    }

    EscProfile at(const char* version) {
        EscProfile p = AirplaneProfile();
        p.firmwareVersion = version;
        return p;
    }

    std::vector<QString> rulesQuestions() const {
        std::vector<QString> asked;
        for (const auto& m : view.messages) {
            if (m.kind == HeadlessView::Message::Question && !m.text.startsWith("Write firmware "))
                asked.push_back(m.text);
        }
        return asked;
    }
};

TEST_F(UpgradeWayTest, OneClickGoesThroughTheInterimVersionToTheChosenOne) {
    // The rule file's own way from 1.0: the interim version 1.1, then 2.0, in one click. An ESC on
    // 1.1 is asked nothing by the rules and gets 2.0.
    EscProfile profile = at("1.0");
    profile.versionsAfterUpgrades = {"1.1", "2.0"};
    attach(profile);
    choose("2.0");
    controller->upgradeFirmware();
    EXPECT_EQ(rulesQuestions().size(), 1u);
    EXPECT_EQ(esc->upgrades(), 2);
    EXPECT_EQ(controller->lastUpgrade().written, QStringLiteral("2.0"));
    EXPECT_EQ(controller->esc().firmwareVersion, QStringLiteral("2.0"));
    // Saved once, before the first byte: the result names the copy of the user's settings.
    const QStringList backups = savedSettings();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(resultText().startsWith(QStringLiteral("upgrade_succ The ESC now runs 2.0. The "
                                                       "settings from before were saved as ") +
                                        backups.first()))
        << resultText();
    // The status line keeps the success sentence; the added ones are on the guidance line.
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
    EXPECT_EQ(view.guidanceText, resultText().mid(view.status.size() + 1));
    EXPECT_EQ(controller->lastUpgrade().backup,
              exeDir + QStringLiteral("saved-settings/") + backups.first());

    // An ESC already on the interim version goes on to the chosen one without the rules' question.
    profile = at("1.1");
    profile.versionsAfterUpgrades = {"2.0"};
    attach(profile);
    view.messages.clear();
    choose("2.0");
    controller->upgradeFirmware();
    EXPECT_TRUE(rulesQuestions().empty());
    EXPECT_EQ(esc->upgrades(), 1);
    EXPECT_EQ(controller->esc().firmwareVersion, QStringLiteral("2.0"));
}

TEST_F(UpgradeWayTest, AWayThatCannotBeCompletedIsRefusedBeforeAnyWrite) {
    // The interim version is listed in no batch: from there the rules give no way on.
    writeRules(
        "[AIRPLANE C60]\nbatch=2\nversionnum1=1\nversion1_1=1.0\nversionnum2=1\nversion2_1=2.0\n"
        "up1=1.1\n");
    attach(at("1.0"));
    choose("2.0");
    controller->upgradeFirmware();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, HeadlessView::Message::Box);
    EXPECT_EQ(view.messages[0].text,
              QStringLiteral("The current version (1.0) can not be updated to the version (2.0)!\n"
                             "The upgrade rules lead to the interim version 1.1, but give no way "
                             "from there to 2.0."));
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_TRUE(savedSettings().isEmpty());
}

TEST_F(UpgradeTest, TheResultSaysWhatTheEscReportsAfterTheWrite) {
    view.answer = [](const QString&) { return true; };
    struct Case {
        const char* name;
        const char* reportsAfter;  // empty: the ESC stops answering once the firmware is in
        const char* result;
        const char* line;  // what the status line keeps of it
        bool readyAfter;
    };
    const Case cases[] = {
        {"reports the release", "V2.0", "upgrade_succ The ESC now runs V2.0. ", "upgrade_succ",
         true},
        {"reports another version", "V9.9",
         "The firmware was written, but the ESC now reports V9.9, not 2.0. ",
         "The firmware was written, but the ESC now reports V9.9, not 2.0.", true},
        {"silent afterwards", "",
         "Firmware 2.0 written; the ESC did not answer afterwards, so its version is not "
         "confirmed. ",
         "Firmware 2.0 written; the ESC did not answer afterwards, so its version is not "
         "confirmed.",
         false},
    };
    for (const Case& c : cases) {
        EscProfile profile = AirplaneProfile();
        profile.versionAfterUpgrade = *c.reportsAfter ? c.reportsAfter : "V2.0";
        attach(profile);
        if (!*c.reportsAfter) esc->addFault({Fault::Kind::SilenceAfterUpgrade, Fault::kForever});
        choose("2.0");
        controller->upgradeFirmware();
        EXPECT_EQ(esc->upgrades(), 1) << c.name;
        ASSERT_EQ(view.messages.size(), 2u) << c.name;
        EXPECT_TRUE(resultText().startsWith(QString::fromLatin1(c.result))) << resultText();
        EXPECT_EQ(view.status, QString::fromLatin1(c.line)) << c.name;
        // The rest, here the settings saved first, is on the guidance line.
        EXPECT_EQ(view.guidanceText, resultText().mid(view.status.size() + 1)) << c.name;
        EXPECT_TRUE(view.guidanceText.endsWith(QStringLiteral("Load Settings restores them.")))
            << c.name;
        // The version from before the write is never shown as the ESC's.
        EXPECT_FALSE(resultText().contains(QStringLiteral("V1.23"))) << resultText();
        EXPECT_EQ(controller->lastUpgrade().versionAfter, QString::fromLatin1(c.reportsAfter))
            << c.name;
        EXPECT_EQ(ready(), c.readyAfter) << c.name;
        EXPECT_FALSE(controller->link().held()) << c.name;
        EXPECT_TRUE(view.windowEnabled) << c.name;
    }
}

}  // namespace
}  // namespace velmora::testing
