// The guidance line: one state and text for each reason the window is not ready, kept current by
// the supervisor; and the one-time notice for an adaptor this user may not open.

#include "core/guidance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "cli_words.h"
#include "controller_fixture.h"
#include "core/failure_text.h"

namespace velmora::testing {
namespace {

// The window's logic on a headless view with the adaptor and ESC a case asks for.
struct World {
    // NoAccess and Held are both plugged in but cannot be opened: the first for lack of
    // permission, the second because another process has it.
    enum class Adaptor { None, NoAccess, Held, Open };
    // Listed is the C60 that build() puts in the database; Unlisted answers as C99, for which
    // there is no release.
    enum class Esc { None, Listed, Unlisted };

    // Sets the scene before the controller exists, so that its first look already finds the
    // database, the adaptor and the ESC. It returns void because the ASSERT macros need that, and
    // a failed one leaves only this method, not the test that called it. An ESC needs an adaptor
    // to hang on: with Adaptor::None no device is added and the device number stays 0, so such a
    // case asks for Esc::None as well.
    void build(Adaptor adaptor, Esc escKind) {
        ASSERT_TRUE(dir.isValid());
        exeDir = dir.path() + QLatin1Char('/');
        const QString db = exeDir + QStringLiteral("firmware.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("V3")));
        // The title and controller name match AirplaneProfile(), which is what makes that ESC a
        // listed one.
        ASSERT_TRUE(AddRelease(
            db, {"AIRPLANE", "C60", "1.3", "1.3", BuildPackage("0011", "2233", "1.3").value()}));
        if (adaptor != Adaptor::None) {
            SimDeviceConfig config;
            if (adaptor == Adaptor::NoAccess) config.access = SimDeviceConfig::Access::None;
            if (adaptor == Adaptor::Held)
                config.heldBy = QStringLiteral("velmora-link, process 4242");
            device = sim.addDevice(config);
        }
        if (escKind != Esc::None) {
            EscProfile profile = AirplaneProfile();
            if (escKind == Esc::Unlisted) profile.controllerName = "C99";
            sim.attachEsc(device, profile);
        }
        controller = std::make_unique<MainController>(view, clock, sim, exeDir);
        controller->create();
        controller->activate();
        clock.advance(1);  // the first device change fills the adaptor list
        tick();
    }

    // The work comes first and the time after it, so whatever becomes due within the 100 that
    // follow has run before the next tick.
    void tick() {
        controller->onTick();
        clock.advance(100);
    }

    QTemporaryDir dir;
    QString exeDir;
    // The order of these members matters. The backend is built from the clock, so the clock comes
    // first; the controller is given the view, the clock and the backend, so it comes after them
    // and is destroyed before them.
    FakeClock clock;
    SimHidBackend sim{clock};
    HeadlessView view;
    std::unique_ptr<MainController> controller;
    int device = 0;
};

using Adaptor = World::Adaptor;
using Esc = World::Esc;

// Each case gets a World of its own, so a notice told in one case cannot count in the next.
TEST(GuidanceTest, EachStateSaysWhatIsWrongAndWhatToDo) {
    struct Case {
        Adaptor adaptor;
        Esc esc;
        Guidance expected;
        QString text;  // %1: the user's database folder
    };
    const Case cases[] = {
        {Adaptor::None, Esc::None, Guidance::NoAdaptor,
         QStringLiteral("No USB Link Adaptor found \u2014 plug it in")},
        {Adaptor::NoAccess, Esc::Listed, Guidance::CannotOpen,
         QStringLiteral("Adaptor found but this user may not open it \u2014 install the udev rule, "
                        "see Help")},
        {Adaptor::Held, Esc::Listed, Guidance::InUse,
         QStringLiteral(
             "Adaptor in use by another program (velmora-link, process 4242) \u2014 wait "
             "until it has finished, then try again")},
        {Adaptor::Open, Esc::None, Guidance::NoEsc,
         QStringLiteral("Adaptor ready, no ESC answering \u2014 connect and power the ESC")},
        {Adaptor::Open, Esc::Unlisted, Guidance::Unsupported,
         QStringLiteral("ESC C99 (AIRPLANE, V1.23) is in no firmware database \u2014 put the "
                        "vendor's .db3 in %1 or use File \u25B8 Open Firmware Database\u2026")},
        {Adaptor::Open, Esc::Listed, Guidance::Ready,
         QStringLiteral("Ready \u2014 AIRPLANE C60, firmware V1.23")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        World world;
        world.build(c.adaptor, c.esc);
        EXPECT_EQ(world.view.guidance, c.expected);
        // Only the Unsupported text has a %1. Calling arg() on a text without one would leave it
        // unchanged but make Qt print a warning, hence the test for it first.
        EXPECT_EQ(world.view.guidanceText, c.text.contains(QStringLiteral("%1"))
                                               ? c.text.arg(UserDatabaseFolder())
                                               : c.text);
        // A permission problem brings the udev notice in a box, a held adaptor its own notice.
        const bool notice = c.expected == Guidance::CannotOpen || c.expected == Guidance::InUse;
        // ASSERT, because the checks below read messages[0], which must exist.
        ASSERT_EQ(world.view.messages.size(), notice ? 1u : 0u);
        if (c.expected == Guidance::CannotOpen) {
            EXPECT_EQ(world.view.messages[0].kind, HeadlessView::Message::Box);
        } else if (notice) {
            // The adaptor is held by another process, so advice about the udev rule would send the
            // user the wrong way.
            EXPECT_FALSE(world.view.messages[0].text.contains(QStringLiteral("udev")));
        }
    }
}

TEST(GuidanceTest, FollowsTheAdaptorAndTheEsc) {
    World w;
    w.build(Adaptor::Open, Esc::Listed);
    ASSERT_EQ(w.view.guidance, Guidance::Ready);
    w.sim.detachEsc(w.device);
    // The loss may take a few ticks to be noticed. The loop ends at the first tick that leaves
    // Ready, and the limit of three makes a controller that never notices fail the check below
    // instead of looping for ever.
    for (int i = 0; i < 3 && w.view.guidance == Guidance::Ready; ++i) w.tick();
    EXPECT_EQ(w.view.guidance, Guidance::NoEsc);
    w.sim.unplug(w.device);
    // The clock has to move for the device change to arrive; the tick after it then works with the
    // new adaptor list.
    w.clock.advance(1);
    w.tick();
    EXPECT_EQ(w.view.guidance, Guidance::NoAdaptor);
    w.sim.plug(w.device);
    // Plugging the adaptor back in is not enough here, since its ESC was detached earlier in the
    // test.
    w.sim.attachEsc(w.device, AirplaneProfile());
    w.clock.advance(1);
    w.tick();
    EXPECT_EQ(w.view.guidance, Guidance::Ready);
}

TEST(GuidanceTest, CannotOpenNoticeIsShownOnceInFullOnATick) {
    World w;
    w.build(Adaptor::NoAccess, Esc::Listed);
    // The tick at the end of build() has already told the notice, so exactly one message is
    // expected before anything else happens.
    ASSERT_EQ(w.view.messages.size(), 1u);
    const auto& notice = w.view.messages[0];
    EXPECT_EQ(notice.kind, HeadlessView::Message::Box);  // a box that fits its text
    // The command is checked with its line breaks, as a user would copy it: a line that ends in a
    // pipe makes the shell read on in the next one.
    EXPECT_TRUE(notice.text.contains(
        QStringLiteral("|\n  sudo tee /etc/udev/rules.d/60-velmora-usb-link.rules\n"
                       "sudo udevadm control --reload && sudo udevadm trigger")))
        << notice.text;
    // udev compares these values as text, so the digits and their lower case have to be exactly
    // those the system reports.
    EXPECT_TRUE(
        notice.text.contains(QStringLiteral("ATTRS{idVendor}==\"10c4\", "
                                            "ATTRS{idProduct}==\"82cd\"")));
    // Replugging finds the same adaptor again; the notice is not repeated.
    w.sim.unplug(w.device);
    w.clock.advance(1);
    w.sim.plug(w.device);
    w.clock.advance(1);
    for (int i = 0; i < 3; ++i) w.tick();
    EXPECT_EQ(w.view.messages.size(), 1u);
}

TEST(GuidanceTest, NoticeWaitsWhileTheLinkIsBusy) {
    World w;
    // Starts without an adaptor, so the tick inside build() has nothing to tell and the message
    // list is still empty when the link is taken.
    w.build(Adaptor::None, Esc::None);
    SimDeviceConfig config;
    config.access = SimDeviceConfig::Access::None;
    // A transfer's wait is where device changes arrive.
    std::optional<LinkHold> held = w.controller->link().hold();
    // The adaptor without access appears while the link is held, so the notice falls due at a
    // moment when it may not be shown.
    w.device = w.sim.addDevice(config);
    w.clock.advance(1);
    w.controller->onTick();
    EXPECT_TRUE(w.view.messages.empty());
    // Kept, not dropped: the first tick with the link free tells it, without another change of
    // the adaptor list, and only once.
    held.reset();
    w.controller->onTick();
    ASSERT_EQ(w.view.messages.size(), 1u);
    EXPECT_TRUE(w.view.messages[0].text.contains(QStringLiteral("udev")))
        << w.view.messages[0].text;
    for (int i = 0; i < 3; ++i) w.tick();
    EXPECT_EQ(w.view.messages.size(), 1u);
}

// The window's line has two lines: it names the one folder a user may write to, shortened, and
// the menu item; the command line names both folders in full.
TEST(GuidanceTexts, UnsupportedSaysWhereTheDatabaseGoesForEachFace) {
    // No language file is loaded into this table, so the texts compared are the built-in ones.
    const LangTable lang;
    GuidanceFacts facts;
    facts.adaptor = AdaptorStatus::Open;
    facts.escIdentified = true;
    facts.productTitle = QStringLiteral("AIRPLANE");
    facts.controllerName = QStringLiteral("VM-60A");
    facts.firmwareVersion = QStringLiteral("V1.0");
    facts.databaseFolder = QStringLiteral("/usr/lib/velmora-usb-link/");
    // Built from the real home folder, because the window's words shorten that part to "~". The
    // second case, /srv/esc/, lies outside it and has to appear in full.
    const QString inHome = QDir::homePath() + QStringLiteral("/.local/share/velmora-usb-link/");
    const CliWords commandLine{Arguments{}};
    // The cases keep pointers to the faces, so commandLine has to be a named object that outlives
    // the loop.
    const struct {
        const FaceWords* face;
        QString userFolder;
        QString text;
    } cases[] = {
        {&WindowWords(), inHome,
         "ESC VM-60A (AIRPLANE, V1.0) is in no firmware database \u2014 put the vendor's .db3 in "
         "~/.local/share/velmora-usb-link/ or use File \u25B8 Open Firmware Database\u2026"},
        {&WindowWords(), "/srv/esc/",
         "ESC VM-60A (AIRPLANE, V1.0) is in no firmware database \u2014 put the vendor's .db3 in "
         "/srv/esc/ or use File \u25B8 Open Firmware Database\u2026"},
        {&commandLine, inHome,
         "ESC VM-60A (AIRPLANE, V1.0) answers, but no firmware database lists it \u2014 put the "
         "vendor's .db3 file in /usr/lib/velmora-usb-link/ or " +
             inHome},
    };
    // Only the face and the user's folder change from case to case. The system folder in
    // databaseFolder stays set throughout, yet it may show up in the command line's text alone.
    for (const auto& c : cases) {
        facts.face = c.face;
        facts.userDatabaseFolder = c.userFolder;
        EXPECT_EQ(GuidanceText(lang, Guidance::Unsupported, facts), c.text);
    }
}

TEST(GuidanceTexts, ShippedEnglishSectionMatchesTheBuiltInTexts) {
    // The window without a language file and with the shipped one must say the same in English.
    QTemporaryDir dir;
    // Two folders side by side: this one receives a copy of the shipped file, while "without" is
    // never created, so loading from it finds no file.
    const QString withFile = dir.path() + QStringLiteral("/with/");
    QDir().mkpath(withFile);
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VELMORA_LANG_INI), withFile + QStringLiteral("lang.ini")));
    LangTable shipped, builtIn;
    shipped.LoadLanguage(withFile);
    builtIn.LoadLanguage(dir.path() + QStringLiteral("/without/"));
    // Values for the parts the texts insert, so that a placeholder lost or misplaced in the
    // shipped file shows up as a difference. They need not be realistic, only the same for both
    // tables.
    GuidanceFacts facts;
    facts.heldBy = QStringLiteral("x");
    facts.productTitle = QStringLiteral("AIRPLANE");
    facts.controllerName = QStringLiteral("C60");
    facts.firmwareVersion = QStringLiteral("V1.0");
    facts.databaseFolder = QStringLiteral("/opt/x/");
    const CliWords commandLine{Arguments{}};
    // The cast gives both entries the one type that a braced list in a range-for must have.
    for (const FaceWords* face : {&WindowWords(), static_cast<const FaceWords*>(&commandLine)}) {
        facts.face = face;
        for (Guidance g : {Guidance::NoAdaptor, Guidance::CannotOpen, Guidance::InUse,
                           Guidance::NoEsc, Guidance::Unsupported, Guidance::Ready}) {
            EXPECT_EQ(GuidanceText(shipped, g, facts), GuidanceText(builtIn, g, facts));
        }
    }
    EXPECT_EQ(CannotOpenNotice(shipped), CannotOpenNotice(builtIn));
    // Every failure's words, in each of their forms; messages fall back to their English texts,
    // as the command line has them.
    shipped.setMessageFallback(MessageFallback::English);
    // Set on both tables alike; with the fallback on one side only, a difference could come from
    // the mode and not from the file.
    builtIn.setMessageFallback(MessageFallback::English);
    UpgradeFailureFacts upgrade;
    // The failed step is the target itself; the interim version in the loop below stands for a
    // step completed before it.
    upgrade.target = upgrade.failedStep = QStringLiteral("V2.1");
    upgrade.reported = QStringLiteral("V2.0");
    upgrade.retryCommand = QStringLiteral("velmora-link upgrade V2.1");
    const Error upgradeErrors[] = {
        {ErrorCode::PackageDamaged, QStringLiteral("Hash1 Error.")},
        {ErrorCode::ReleaseNotFound, QStringLiteral("Program not found.")},
        {ErrorCode::EscNotReady, QStringLiteral("USB Error")},
        {ErrorCode::ConnectRefused, QStringLiteral("Return Error.")},
        {ErrorCode::CryptoUnavailable, QStringLiteral("Error.")}};
    // Five errors, two faces, two adaptor states, two written states and two interim lists make 80
    // comparisons. The product is taken whole, without asking whether a real run could end in each
    // combination, because a text that differs in just one form is easily missed.
    for (const Error& error : upgradeErrors) {
        upgrade.error = error;
        for (const FaceWords* face :
             {&WindowWords(), static_cast<const FaceWords*>(&commandLine)}) {
            for (const auto adaptor : {AdaptorAfter::Present, AdaptorAfter::Gone}) {
                for (const auto written : {WrittenToEsc::Nothing, WrittenToEsc::Part}) {
                    for (const QStringList& interim : {QStringList(), QStringList{"V2.0"}}) {
                        upgrade.face = face;
                        upgrade.adaptor = adaptor;
                        upgrade.ofFailedStep = written;
                        upgrade.written = interim;
                        EXPECT_EQ(UpgradeFailureWords(shipped, upgrade).text(),
                                  UpgradeFailureWords(builtIn, upgrade).text())
                            << error.text;
                    }
                }
            }
        }
    }
    // MaybeApplied and NotReadBack carry the same text, "Return Fail.", so only their codes can
    // tell them apart.
    const Error settingsErrors[] = {{ErrorCode::LinkFailed, QStringLiteral("Return Fail")},
                                    {ErrorCode::MaybeApplied, QStringLiteral("Return Fail.")},
                                    {ErrorCode::NotReadBack, QStringLiteral("Return Fail.")},
                                    {ErrorCode::EscNotReady, QStringLiteral("USB Error")}};
    for (const Error& error : settingsErrors) {
        for (const auto change : {SettingsChange::Apply, SettingsChange::Defaults}) {
            for (const auto adaptor : {AdaptorAfter::Present, AdaptorAfter::Gone}) {
                EXPECT_EQ(SettingsFailureWords(shipped, change, error, adaptor).text(),
                          SettingsFailureWords(builtIn, change, error, adaptor).text())
                    << error.text;
            }
        }
        // Reading has words of its own, so the same errors go through a second function. Each
        // error gives four comparisons for the changes above and four here.
        for (const auto read : {EscRead::Identity, EscRead::Settings}) {
            for (const auto adaptor : {AdaptorAfter::Present, AdaptorAfter::Gone}) {
                EXPECT_EQ(ReadFailureWords(shipped, read, error, adaptor).text(),
                          ReadFailureWords(builtIn, read, error, adaptor).text())
                    << error.text;
            }
        }
    }
}

// Covers a word that may stand bare, a blank, a quote inside the word and an empty word.
TEST(FailureWordsTest, ACommandLineWordIsQuotedOnlyWhenItMustBe) {
    EXPECT_EQ(ShellWord(QStringLiteral("/tmp/fw-1.db3")), QStringLiteral("/tmp/fw-1.db3"));
    EXPECT_EQ(ShellWord(QStringLiteral("V2.0")), QStringLiteral("V2.0"));
    EXPECT_EQ(ShellWord(QStringLiteral("/media/My Stick/fw.db3")),
              QStringLiteral("'/media/My Stick/fw.db3'"));
    // Nothing can be escaped inside single quotes, so the quote in the word closes them, is added
    // as \' and opens them again: 'it' then \' then 's;rm'. The semicolon stays inside quotes and
    // does not end the command.
    EXPECT_EQ(ShellWord(QStringLiteral("it's;rm")), QStringLiteral("'it'\\''s;rm'"));
    // An empty word has to be written as two quotes, or the shell would drop the argument and
    // shift those after it.
    EXPECT_EQ(ShellWord(QString()), QStringLiteral("''"));
}

TEST(UpgradeFailureWrittenTest, SaysWhetherAnythingReachedTheEsc) {
    struct Case {
        ErrorCode code;
        int acknowledged;
        WrittenToEsc written;
    };
    // Neither the code nor the count decides alone. ConnectRefused is Nothing at 0 acknowledged
    // and Part at 40, while Image1NotWritten is Part even at 0, because the writing had begun and
    // the ESC may no longer hold its old program whole.
    const Case cases[] = {
        {ErrorCode::PackageDamaged, 0, WrittenToEsc::Nothing},
        {ErrorCode::ReleaseNotFound, 0, WrittenToEsc::Nothing},
        {ErrorCode::EscNotReady, 0, WrittenToEsc::Nothing},
        {ErrorCode::CryptoUnavailable, 0, WrittenToEsc::Nothing},
        {ErrorCode::ConnectRefused, 0, WrittenToEsc::Nothing},
        {ErrorCode::NoAnswer, 0, WrittenToEsc::Nothing},
        {ErrorCode::Image1NotWritten, 0, WrittenToEsc::Part},
        // Stage 2 could not connect after image 1 was acknowledged in full.
        {ErrorCode::ConnectRefused, 40, WrittenToEsc::Part},
        {ErrorCode::Image2NotWritten, 40, WrittenToEsc::Part},
    };
    for (const auto& c : cases) {
        // The text is not what decides: an empty one says the same.
        EXPECT_EQ(UpgradeFailureWritten(Error{c.code, {}}, c.acknowledged), c.written)
            << static_cast<int>(c.code);
    }
}

}  // namespace
}  // namespace velmora::testing
