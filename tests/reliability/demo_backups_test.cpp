// The demo's simulated ESC has its settings saved before each change like a real one, but into a
// folder of that run alone: nothing of it is left in the shared temporary folder, where another
// user's demo (or a planted link) could meet it, nor among the user's own backups.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

namespace velmora {
namespace {

QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(DemoBackups, AnUpgradeInTheDemoLeavesNoBackupBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // "interim": the window answers Yes to the one question and flashes two versions in one go,
    // after a backup of the settings.
    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(VELMORA_DEMO_EXE),
               {QStringLiteral("--state"), QStringLiteral("interim"), QStringLiteral("--grab"),
                dir.filePath(QStringLiteral("window.png"))});
    ASSERT_TRUE(demo.waitForFinished(90000)) << "the demo did not end";
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    for (const QString& folder : {tmp, home}) {
        EXPECT_TRUE(FilesUnder(folder).isEmpty())
            << "left in " << folder.toStdString() << ": "
            << FilesUnder(folder).join(QStringLiteral(", ")).toStdString();
    }
}

}  // namespace
}  // namespace velmora
