// Settings saved before a factory reset or an upgrade: what is written, where, and what is kept.

#include "logic/settings_backup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "controller_fixture.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora::testing {
namespace {

TEST_F(ControllerTest, DefaultsSavesTheSettingsFirstAndTheyRestore) {
    tick();
    ASSERT_TRUE(ready());
    controller->btnDefaultClick();
    ASSERT_EQ(esc->settings(), AirplaneProfile().factorySettings);

    const QString saved = controller->lastSettingsBackup();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(exeDir + "saved-settings").absolutePath());
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("AIRPLANE_C60_")));
    EXPECT_EQ(view.status,
              QStringLiteral("The settings from before were saved as %1; File \u25B8 Load "
                             "Settings restores them.")
                  .arg(QFileInfo(saved).fileName()));
    ASSERT_EQ(controller->LoadSettingsFrom(saved), QString());
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);
}

TEST_F(ControllerTest, UpgradeSavesTheSettingsFirst) {
    tick();
    ASSERT_TRUE(ready());
    view.answer = [](const QString&) { return true; };
    view.setSoftwareIndex(view.software.items.indexOf("1.4"));
    controller->btnUpdateFirmwareClick();
    ASSERT_EQ(esc->upgrades(), 1);
    const QString saved = controller->lastSettingsBackup();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(view.status.endsWith(QStringLiteral("File \u25B8 Load Settings restores them.")));
    const auto file = LoadSettingsFile(saved);
    ASSERT_TRUE(std::holds_alternative<SettingsFile>(file));
    const auto& values = std::get<SettingsFile>(file).values;
    for (int i = 0; i < kSettingBoxCount; ++i) {
        EXPECT_EQ(values[i], AirplaneProfile().settings[SlotOf(static_cast<SettingBox>(i)).byte])
            << i;
    }
}

class SettingsBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("a/b"));  // created when missing
    }
    SettingsBackup save(const char* title, const char* controller, const QDateTime& when) {
        return BackupSettings(folder, SettingsFile{title, controller, "V1", {0, 1, 2, 1, 2, 1, 1}},
                              when);
    }
    QStringList files() const {
        return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
    QString folder;
    const QDateTime t0{QDate(2026, 3, 1), QTime(12, 0, 0)};
};

TEST_F(SettingsBackupTest, KeepsTheNewestFivePerEscAndNothingElseIsTouched) {
    ASSERT_FALSE(save("AIRPLANE", "C60", t0).path.isEmpty());
    ASSERT_TRUE(QFile(folder + "/AIRPLANE_C60_notes.json").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(folder + "/AIRPLANE_C60_notes.json",
                            folder + "/AIRPLANE_C60_20200101-000000.json"));
    ASSERT_FALSE(save("AIRPLANE", "C61", t0).path.isEmpty());
    for (int i = 1; i <= 6; ++i)
        ASSERT_FALSE(save("AIRPLANE", "C60", t0.addDays(i)).path.isEmpty());

    const QStringList left = files();
    EXPECT_TRUE(left.contains("AIRPLANE_C60_notes.json"));
    EXPECT_TRUE(left.contains("AIRPLANE_C60_20200101-000000.json"));  // a link is never ours
    EXPECT_TRUE(left.contains("AIRPLANE_C61_20260301-120000.json"));
    QStringList ours = left.filter(QRegularExpression("^AIRPLANE_C60_\\d{8}-\\d{6}\\.json$"));
    ours.removeAll("AIRPLANE_C60_20200101-000000.json");
    EXPECT_EQ(ours,
              QStringList({"AIRPLANE_C60_20260303-120000.json", "AIRPLANE_C60_20260304-120000.json",
                           "AIRPLANE_C60_20260305-120000.json", "AIRPLANE_C60_20260306-120000.json",
                           "AIRPLANE_C60_20260307-120000.json"}));
}

TEST_F(SettingsBackupTest, SameSecondAndOddNamesNeverReplaceOrEscape) {
    const QString first = save("AIR/../PLANE", "C 60", t0).path;
    const QString second = save("AIR/../PLANE", "C 60", t0).path;
    EXPECT_EQ(QFileInfo(first).fileName(),
              QStringLiteral("AIR_.._PLANE_C_60_20260301-120000.json"));
    EXPECT_EQ(QFileInfo(second).fileName(),
              QStringLiteral("AIR_.._PLANE_C_60_20260301-120000-2.json"));
    EXPECT_EQ(files().size(), 2);
    // A counter sorts after its second's first file: six more in that second keep the newest five.
    for (int i = 0; i < 6; ++i) save("AIR/../PLANE", "C 60", t0);
    const QStringList left = files();
    EXPECT_EQ(left.size(), kBackupsKeptPerEsc);
    EXPECT_FALSE(left.contains("AIR_.._PLANE_C_60_20260301-120000.json"));
    EXPECT_TRUE(left.contains("AIR_.._PLANE_C_60_20260301-120000-8.json"));
}

TEST(SettingsFromBlockTest, RefusesValuesTheBoxesCannotShow) {
    AppState state;
    state.settingsBlock[SlotOf(SettingBox::Battery).byte] = 1;
    state.settingsBlock[SlotOf(SettingBox::Timing).byte] = 2;
    const auto ok = SettingsFromBlock(state);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->values[static_cast<int>(SettingBox::Battery)], 1);
    EXPECT_EQ(ok->values[static_cast<int>(SettingBox::Timing)], 2);
    state.settingsBlock[SlotOf(SettingBox::Brake).byte] = 2;  // Brake has two items
    EXPECT_FALSE(SettingsFromBlock(state).has_value());
}

}  // namespace
}  // namespace velmora::testing
