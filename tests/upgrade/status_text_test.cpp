// What the status line and the guidance line keep after a result, and when it goes stale.

#include <gtest/gtest.h>

#include "upgrade_fixture.h"

namespace velmora::testing {
namespace {

class StatusTextTest : public UpgradeTest {
protected:
    // A successful upgrade: "upgrade_succ" in the status line, what the ESC runs now and where the
    // settings went on the guidance line.
    void upgrade() {
        EscProfile profile = AirplaneProfile();
        profile.versionAfterUpgrade = "V2.0";
        attach(profile);
        view.answer = [](const QString&) { return true; };
        choose("2.0");
        controller->upgradeFirmware();
        ASSERT_EQ(view.status, QStringLiteral("upgrade_succ"));
        ASSERT_TRUE(view.guidanceText.startsWith(QStringLiteral("The ESC now runs V2.0. ")))
            << view.guidanceText;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    QString readyText() const { return QStringLiteral("Ready \u2014 AIRPLANE C60, firmware V2.0"); }
};

TEST_F(StatusTextTest, TheAddedSentencesStayWhileNothingChanges) {
    upgrade();
    const QString note = view.guidanceText;
    ticks(20);  // the supervisor's passes find the same ESC
    EXPECT_EQ(view.guidanceText, note);
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
}

TEST_F(StatusTextTest, TheNextCommandDropsTheAddedSentencesButTheDialogOnlyResultKeepsTheLine) {
    upgrade();
    QStringList guidance;
    view.onGuidance = [&](Guidance, const QString& text) { guidance << text; };
    controller->applySettings();
    ASSERT_EQ(view.messages.back().text, QStringLiteral("setting_succ"));
    // Apply's result is a dialog only: the status line keeps its text, the guidance line is back
    // to the state's own words.
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
    EXPECT_EQ(view.guidanceText, readyText());
    EXPECT_FALSE(guidance.filter(QStringLiteral("The ESC now runs")).size() > 0);

    // An Upgrade click drops it as well, even when it is declined.
    upgrade();
    view.answer = [](const QString&) { return false; };
    controller->upgradeFirmware();
    EXPECT_EQ(view.guidanceText, readyText());
    EXPECT_EQ(view.status, QStringLiteral("upgrade_succ"));
}

TEST_F(StatusTextTest, AnotherEscOrAnotherAdaptorFindsNoOldResult) {
    struct Case {
        const char* name;
        std::function<void()> swap;
    };
    const Case cases[] = {
        {"ESC unplugged, another plugged in",
         [&] {
             backend.detachEsc(device);
             ticks(3);
             EscProfile other = AirplaneProfile();
             other.controllerName = "C80";
             esc = &backend.attachEsc(device, other);
         }},
        {"adaptor unplugged with its ESC, plugged in again",
         [&] {
             backend.unplug(device);
             ticks(3);
             backend.plug(device);
         }},
    };
    for (const Case& c : cases) {
        upgrade();
        c.swap();
        ticks(30);
        EXPECT_TRUE(view.status.isEmpty()) << c.name << ": " << view.status;
        EXPECT_FALSE(view.guidanceText.contains(QStringLiteral("The ESC now runs")))
            << c.name << ": " << view.guidanceText;
        EXPECT_TRUE(controller->statusNote().isEmpty()) << c.name;
    }
}

TEST_F(StatusTextTest, AnUpgradeStoppedBeforeWritingLeavesNoProgressText) {
    // The settings cannot be saved (a file where the folder should be) and the user stops.
    QFile blocker(exeDir + QStringLiteral("saved-settings"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The status line shows its earlier text again, after the progress text meanwhile.
    const QString earlier = view.status;
    QStringList shown;
    view.onStatusLine = [&](const QString& text) { shown << text; };
    view.answer = [](const QString& question) { return !question.contains("could not be saved"); };
    choose("2.0");
    controller->upgradeFirmware();
    EXPECT_EQ(esc->upgrades(), 0);
    EXPECT_EQ(view.status, earlier);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown[0], earlier);
    EXPECT_TRUE(view.guidanceText.startsWith(
        QStringLiteral("The current settings could not be saved first")))
        << view.guidanceText;
}

}  // namespace
}  // namespace velmora::testing
