// Settings saved before a factory reset or an upgrade: what is written, where, and what is kept.

#include "core/settings_backup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <latch>
#include <thread>

#include "controller_fixture.h"
#include "link/adaptor_lock.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora::testing {
namespace {

TEST_F(ControllerTest, DefaultsSavesTheSettingsFirstAndTheyRestore) {
    tick();
    ASSERT_TRUE(ready());
    controller->restoreDefaults();
    ASSERT_EQ(esc->settings(), AirplaneProfile().factorySettings);

    const QString saved = controller->lastSettingsBackup();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(exeDir + "saved-settings").absolutePath());
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("AIRPLANE+C60+")));
    // Said on the guidance line: the status line keeps its text when Defaults ends.
    EXPECT_EQ(view.guidanceText,
              QStringLiteral("The settings from before were saved as %1; File \u25B8 Load "
                             "Settings restores them.")
                  .arg(QFileInfo(saved).fileName()));
    EXPECT_TRUE(view.status.isEmpty());
    ASSERT_EQ(loadFrom(saved), QString());
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);
}

TEST_F(ControllerTest, UpgradeSavesTheSettingsFirst) {
    tick();
    ASSERT_TRUE(ready());
    view.answer = [](const QString&) { return true; };
    chooseVersion("1.4");
    controller->upgradeFirmware();
    ASSERT_EQ(esc->upgrades(), 1);
    const QString saved = controller->lastSettingsBackup();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(view.status.contains(QStringLiteral("Load Settings"))) << view.status;
    EXPECT_TRUE(
        view.guidanceText.endsWith(QStringLiteral("File \u25B8 Load Settings restores them.")))
        << view.guidanceText;
    const auto file = LoadSettingsFile(saved);
    ASSERT_TRUE(std::holds_alternative<SettingsFile>(file));
    const auto& values = std::get<SettingsFile>(file).values;
    for (int i = 0; i < kSettingBoxCount; ++i) {
        EXPECT_EQ(values[i], AirplaneProfile().settings[SlotOf(static_cast<SettingBox>(i)).byte])
            << i;
    }
}

// The guidance line after a backup says Load Settings restores it: Load starts at that file, not
// in the folder last used, until a file has been saved or loaded since.
TEST_F(ControllerTest, LoadSettingsStartsAtTheBackupTheGuidanceLineNames) {
    tick();
    ASSERT_TRUE(ready());
    view.answer = [](const QString&) { return true; };
    // Where the window's file dialogs start, as the logic told it.
    const auto start = [this](SettingsFileAction action) {
        return action == SettingsFileAction::Load ? view.facts.loadSettingsStart
                                                  : view.facts.saveSettingsStart;
    };
    EXPECT_EQ(start(SettingsFileAction::Load), QString());  // no folder of backups yet
    const QString elsewhere = exeDir + QStringLiteral("elsewhere");
    const QString mine = elsewhere + QStringLiteral("/mine.json");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(saveTo(mine), QString());
    EXPECT_EQ(start(SettingsFileAction::Load), elsewhere);

    // The upgrade saves what Load put back, the same as the newest backup: the same file is
    // offered again.
    const struct {
        const char* what;
        std::function<void()> run;
    } commands[] = {
        {"defaults", [this] { controller->restoreDefaults(); }},
        {"upgrade",
         [this] {
             chooseVersion("1.4");
             controller->upgradeFirmware();
             for (int i = 0; i < 100 && !ready(); ++i) tick();
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        c.run();
        ASSERT_TRUE(ready());
        const QString backup = controller->lastSettingsBackup();
        ASSERT_FALSE(backup.isEmpty());
        EXPECT_EQ(start(SettingsFileAction::Load), backup);
        EXPECT_EQ(start(SettingsFileAction::Save), elsewhere);
        ASSERT_EQ(loadFrom(mine), QString());
        EXPECT_EQ(start(SettingsFileAction::Load), elsewhere);
    }
}

// An ESC whose battery byte lies beyond the box's items: the backup keeps the byte, and loading
// the backup sends back exactly the record the ESC held.
TEST_F(ControllerTest, AnUnknownSettingByteIsSavedAndRestoredExactly) {
    EscProfile profile = AirplaneProfile();
    profile.settings[SlotOf(SettingBox::Battery).byte] = 7;
    esc = &backend.attachEsc(device, profile);
    tick();
    ASSERT_TRUE(ready());
    // The empty box shows what the ESC holds: no edit to ask about, at exit or before Defaults.
    EXPECT_TRUE(controller->unappliedSettings().empty());
    EXPECT_EQ(view.facts.close, CloseAction::Close);
    controller->restoreDefaults();
    ASSERT_EQ(esc->settings(), profile.factorySettings);
    const QString saved = controller->lastSettingsBackup();
    ASSERT_FALSE(saved.isEmpty());
    ASSERT_EQ(loadFrom(saved), QString());
    EXPECT_EQ(esc->settings(), profile.settings);
    EXPECT_EQ(view.combo(SettingBox::Battery).selected, -1);
}

// A backup that cannot be written (here the folder's place holds a file) is asked about before
// any byte is sent; No leaves the ESC untouched, Yes goes on without a backup.
TEST_F(ControllerTest, ASaveThatFailsIsAskedAboutBeforeAnythingIsWritten) {
    QFile blocker(exeDir + "blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    controller->setSettingsBackupFolder(exeDir + "blocker/settings");
    struct Case {
        const char* what;
        bool answer;
        std::function<void()> click;
        std::function<bool()> changed;
    };
    const Case cases[] = {
        {"defaults, no", false, [&] { controller->restoreDefaults(); },
         [&] { return esc->settings() != AirplaneProfile().settings; }},
        {"upgrade, no", false,
         [&] {
             chooseVersion("1.4");
             controller->upgradeFirmware();
         },
         [&] { return esc->upgrades() > 0; }},
        {"defaults, yes", true, [&] { controller->restoreDefaults(); },
         [&] { return esc->settings() == AirplaneProfile().factorySettings; }},
    };
    for (const Case& c : cases) {
        esc = &backend.attachEsc(device, AirplaneProfile());
        controller->link().noteEscLost();
        tick();
        ASSERT_TRUE(ready()) << c.what;
        QStringList asked;
        view.answer = [&](const QString& question) {
            asked << question;
            // The upgrade's own question is answered yes; the one about the backup as the case
            // says.
            return question.contains("could not be saved") ? c.answer : true;
        };
        c.click();
        ASSERT_FALSE(asked.filter("could not be saved first").isEmpty()) << c.what;
        EXPECT_EQ(c.changed(), c.answer) << c.what;
        EXPECT_TRUE(controller->lastSettingsBackup().isEmpty()) << c.what;
        EXPECT_TRUE(view.guidanceText.contains("could not be saved first")) << c.what;
        EXPECT_FALSE(view.status.contains("could not be saved first")) << c.what;
        EXPECT_FALSE(controller->link().held()) << c.what;
    }
}

class SettingsBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("a/b"));  // created when missing
    }
    SettingsBackup save(const char* title, const char* controller, const QDateTime& when,
                        int brake = 1) {
        return BackupSettings(
            folder, SettingsFile{title, controller, "V1", {0, brake, 2, 1, 2, 1, 1}, {}}, when);
    }
    QStringList files() const {
        return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
    }
    // Makes the file look written this many hours ago.
    static void age(const QString& path, double hours) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(f.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-static_cast<qint64>(hours * 3600)),
            QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    QString folder;
    const QDateTime t0{QDate(2026, 3, 1), QTime(12, 0, 0)};
};

// Kept are the newest five by the order they were written; the stamp in the name is only for the
// reader (the clock may have been set ahead, or the time zone changed). Each file is made a few
// days old at once, so only the count keeps it.
TEST_F(SettingsBackupTest, KeepsTheLastFiveWrittenWhateverTheStampsSay) {
    std::vector<QString> written;
    for (int i = 0; i < 7; ++i) {
        // Stamps running backwards: a clock that was set ahead and then put right.
        const SettingsBackup b = save("AIRPLANE", "C60", t0.addDays(10 - i), i % 2);
        ASSERT_FALSE(b.path.isEmpty()) << i;
        ASSERT_TRUE(QFileInfo::exists(b.path)) << i << " the backup just written is gone";
        age(b.path, 72);
        written.push_back(QFileInfo(b.path).fileName());
    }
    QStringList expected;
    for (size_t i = 2; i < written.size(); ++i) expected << written[i];
    expected.sort();
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(written[0], "AIRPLANE+C60+000001+20260311-120000.json");
}

TEST_F(SettingsBackupTest, NothingButThisEscsOwnRegularFilesIsTouched) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile(folder + "/AIRPLANE+C60+notes.json").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(folder + "/AIRPLANE_C60_20200101-000000.json").open(QIODevice::WriteOnly));
    // A link named like a backup is never ours: not removed, and its target never written.
    ASSERT_TRUE(QFile::link(folder + "/AIRPLANE+C60+notes.json",
                            folder + "/AIRPLANE+C60+000001+20200101-000000.json"));
    ASSERT_FALSE(save("AIRPLANE", "C61", t0).path.isEmpty());
    age(folder + "/AIRPLANE+C61+000001+20260301-120000.json", 72);
    for (int i = 1; i <= 7; ++i) {
        const QString path = save("AIRPLANE", "C60", t0.addSecs(i), i % 2).path;
        ASSERT_FALSE(path.isEmpty());
        age(path, 72);
    }
    const QStringList left = files();
    EXPECT_TRUE(left.contains("AIRPLANE+C60+notes.json"));
    EXPECT_TRUE(left.contains("AIRPLANE_C60_20200101-000000.json"));
    EXPECT_TRUE(left.contains("AIRPLANE+C60+000001+20200101-000000.json"));
    EXPECT_TRUE(left.contains("AIRPLANE+C61+000001+20260301-120000.json"));
    EXPECT_EQ(left.filter(QRegularExpression("^AIRPLANE\\+C60\\+\\d{6}\\+")).size(),
              kBackupsKeptPerEsc + 1);  // the link and the newest five
    EXPECT_EQ(QFileInfo(folder + "/AIRPLANE+C60+notes.json").size(), 0);
}

// One save into a folder of files with set ages: which stay, and the number the new one takes.
// Names whose count is not six digits are not ours: never counted, never removed.
TEST_F(SettingsBackupTest, TrimmingKeepsTheFiveHighestAndWhatIsYoungerThanADay) {
    struct Old {
        QString name;
        double hours;  // age of the file; negative: a time stamp in the future
    };
    auto ours = [](int n, double hours) {
        return Old{QStringLiteral("AIRPLANE+C60+%1+20260101-000000.json").arg(n, 6, 10, QChar('0')),
                   hours};
    };
    auto run = [&](std::initializer_list<int> ns, double hours) {
        std::vector<Old> all;
        for (int n : ns) all.push_back(ours(n, hours));
        return all;
    };
    auto with = [](std::vector<Old> a, const std::vector<Old>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Old nineDigits{"AIRPLANE+C60+999999999+20260101-000000.json", 100};
    const Old fiveDigits{"AIRPLANE+C60+00009+20260101-000000.json", 100};
    const Old sevenDigits{"AIRPLANE+C60+0000009+20260101-000000.json", 100};
    struct Case {
        const char* what;
        std::vector<Old> before;
        std::vector<int> left;        // counts of ours left, the new one included
        std::vector<QString> strays;  // not ours: must all be left
    };
    const Case cases[] = {
        {"old ones beyond five go", run({1, 2, 3, 4, 5, 6, 7}, 48), {4, 5, 6, 7, 8}, {}},
        {"a day's backups all stay", run({1, 2, 3, 4, 5, 6, 7}, 1), {1, 2, 3, 4, 5, 6, 7, 8}, {}},
        {"young ones stay whatever their number",
         with(run({1, 3}, 23), run({2, 4, 5, 6, 7}, 25)),
         {1, 3, 4, 5, 6, 7, 8},
         {}},
        {"a time in the future counts as young",
         with(run({1}, -5), run({2, 3, 4, 5, 6, 7}, 48)),
         {1, 4, 5, 6, 7, 8},
         {}},
        {"other counts are neither numbered after nor removed",
         with(run({1, 2, 3, 4, 5, 6}, 48), {nineDigits, fiveDigits, sevenDigits}),
         {3, 4, 5, 6, 7},
         {nineDigits.name, fiveDigits.name, sevenDigits.name}},
        {"only strays: numbering starts at one", {nineDigits}, {1}, {nineDigits.name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const Old& old : c.before) {
            ASSERT_TRUE(QFile(folder + u'/' + old.name).open(QIODevice::WriteOnly));
            age(folder + u'/' + old.name, old.hours);
        }
        const SettingsBackup b = save("AIRPLANE", "C60", t0);
        ASSERT_EQ(b.outcome, SettingsBackup::Outcome::Written) << b.error;
        QStringList expected;
        for (int n : c.left) expected << ours(n, 0).name;
        expected.last() = QFileInfo(b.path).fileName();  // the new one: highest, stamped t0
        EXPECT_EQ(expected.last(), QStringLiteral("AIRPLANE+C60+%1+20260301-120000.json")
                                       .arg(c.left.back(), 6, 10, QChar('0')));
        for (const QString& stray : c.strays) expected << stray;
        expected.sort();
        EXPECT_EQ(files(), expected);
    }
}

// Every number used: the error names the file that holds the highest, so the user knows which
// to move.
TEST_F(SettingsBackupTest, UsedUpNumbersNameTheFileHoldingTheHighest) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString last = folder + "/AIRPLANE+C60+999999+20250101-000000.json";
    ASSERT_TRUE(QFile(last).open(QIODevice::WriteOnly));
    const SettingsBackup b = save("AIRPLANE", "C60", t0);
    EXPECT_EQ(b.outcome, SettingsBackup::Outcome::Failed);
    EXPECT_TRUE(b.error.contains(QDir::toNativeSeparators(last))) << b.error;
    EXPECT_TRUE(QFileInfo::exists(last));
}

// Several runs saving for ESCs of one model at the same moment (a workshop upgrading six at once):
// each names a file, and each of those files is still there once all are done.
TEST_F(SettingsBackupTest, SavesAtOnceEachNameAFileThatStays) {
    constexpr int kRuns = 8;
    std::vector<SettingsBackup> saved(kRuns);
    {
        std::latch start(kRuns);
        std::vector<std::jthread> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.emplace_back([&, i] {
                SettingsFile file{
                    "AIRPLANE", "C60", QStringLiteral("V%1").arg(i), {0, 1, 2, 1, 2, 1, 1}, {}};
                start.arrive_and_wait();
                saved[i] = BackupSettings(folder, file, t0);
            });
        }
    }
    QSet<QString> paths;
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(saved[i].outcome, SettingsBackup::Outcome::Written) << i << saved[i].error;
        EXPECT_TRUE(QFileInfo::exists(saved[i].path)) << i << " " << saved[i].path;
        paths.insert(saved[i].path);
    }
    EXPECT_EQ(paths.size(), kRuns);
}

// The folder's lock: trimming waits for it only briefly and is skipped when it cannot be had; a
// link in its place is not followed.
TEST_F(SettingsBackupTest, TrimmingIsSkippedWhenTheFolderLockCannotBeHad) {
    ASSERT_TRUE(QDir().mkpath(folder));
    auto fill = [&] {
        for (int n = 1; n <= 7; ++n) {
            const QString old =
                folder +
                QStringLiteral("/AIRPLANE+C60+%1+20260101-000000.json").arg(n, 6, 10, QChar('0'));
            if (!QFileInfo::exists(old)) {
                ASSERT_TRUE(QFile(old).open(QIODevice::WriteOnly));
            }
            age(old, 48);
        }
    };
    const QString lockFile = folder + u'/' + QLatin1String(kBackupsLockName);
    fill();
    {
        const AdaptorLock other = AdaptorLock::Acquire(lockFile.toStdString(), CreateLockFile::Yes);
        ASSERT_TRUE(other.held());
        QElapsedTimer took;
        took.start();
        const SettingsBackup b = save("AIRPLANE", "C60", t0);
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_EQ(b.outcome, SettingsBackup::Outcome::Written) << b.error;
        EXPECT_EQ(files().filter(".json").size(), 8);  // nothing trimmed
    }
    const SettingsBackup trimmed = save("AIRPLANE", "C60", t0, 0);
    EXPECT_EQ(files().filter(".json").size(), kBackupsKeptPerEsc);
    EXPECT_TRUE(QFileInfo::exists(trimmed.path));

    // A link in the lock file's place: written, not trimmed, and the link's target untouched.
    ASSERT_TRUE(QFile::remove(lockFile));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, lockFile));
    fill();
    const qsizetype before = files().size();
    const SettingsBackup linked = save("AIRPLANE", "C60", t0, 1);
    EXPECT_EQ(linked.outcome, SettingsBackup::Outcome::Written) << linked.error;
    EXPECT_EQ(files().size(), before + 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Title and controller come from the ESC: split differently they must still give different names,
// and no name may leave the folder or hide itself.
TEST_F(SettingsBackupTest, TwoEscsNeverShareANameOrTrimEachOther) {
    const SettingsBackup other = save("AIRPLANE", "PID_C", t0);
    for (int i = 0; i < 7; ++i) save("AIRPLANE_PID", "C", t0.addSecs(i), i % 2);
    EXPECT_TRUE(QFileInfo::exists(other.path));
    struct Case {
        const char* title;
        const char* controller;
        const char* prefix;
    };
    const Case cases[] = {
        {"AIRPLANE_PID", "C", "AIRPLANE_PID+C+"},
        {"AIRPLANE", "PID_C", "AIRPLANE+PID_C+"},
        {"AIR/../PLANE", "C 60", "AIR%2F..%2FPLANE+C%2060+"},
        {"A+B", "%", "A%2BB+%25+"},
        {".hidden", "", "%2Ehidden++"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupNamePrefix(c.title, c.controller), QString(c.prefix)) << c.title;
        const QString path = save(c.title, c.controller, t0).path;
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << c.title;
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(c.prefix)) << c.title;
    }
}

// A second save of the same settings names the newest backup instead of pushing an older,
// different one out. Named again, it counts as made now: saves that follow keep it a day.
TEST_F(SettingsBackupTest, AnIdenticalCopyOfTheNewestIsNotWritten) {
    const SettingsBackup first = save("AIRPLANE", "C60", t0);
    age(first.path, 72);
    const SettingsBackup again = save("AIRPLANE", "C60", t0.addSecs(60));
    EXPECT_EQ(again.outcome, SettingsBackup::Outcome::SameAsNewest);
    EXPECT_EQ(again.path, first.path);
    EXPECT_EQ(files().size(), 1);
    const SettingsBackup changed = save("AIRPLANE", "C60", t0.addSecs(120), 0);
    EXPECT_NE(changed.path, first.path);
    EXPECT_NE(save("AIRPLANE", "C60", t0.addSecs(180)).path, first.path);  // only the newest
    EXPECT_EQ(files().size(), 3);
    for (int i = 0; i < kBackupsKeptPerEsc; ++i) {
        save("AIRPLANE", "C60", t0.addSecs(240 + i),
             i % 2);  // alternating, so each is written
    }
    EXPECT_TRUE(QFileInfo::exists(first.path));
}

TEST(SettingsFromBlockTest, KeepsTheRecordAndShowsUnknownBytesAsEmpty) {
    EscModel esc;
    for (size_t i = 0; i < 16; ++i) esc.settingsBlock[i] = static_cast<uint8_t>(0xA0 + i);
    esc.settingsBlock[SlotOf(SettingBox::Battery).byte] = 1;
    esc.settingsBlock[SlotOf(SettingBox::Timing).byte] = 2;
    esc.settingsBlock[SlotOf(SettingBox::Brake).byte] = 2;  // Brake has two items
    const SettingsFile file = SettingsFromBlock(esc);
    EXPECT_EQ(file.values[static_cast<int>(SettingBox::Battery)], 1);
    EXPECT_EQ(file.values[static_cast<int>(SettingBox::Timing)], 2);
    EXPECT_EQ(file.values[static_cast<int>(SettingBox::Brake)], -1);
    ASSERT_TRUE(file.record.has_value());
    EXPECT_TRUE(std::equal(file.record->begin(), file.record->end(), esc.settingsBlock.begin()));
}

}  // namespace
}  // namespace velmora::testing
