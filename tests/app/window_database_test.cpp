// File > Open Firmware Database: a file the user picks is checked, used at once, remembered for
// the next start, and never opened while the link is busy.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "../support/qt_wait.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "firmware/sqlite.h"
#include "gui/main_window.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

// A window started beside a program folder without any database; the user's data folder is a
// fresh one too, so nothing is found by the search unless a test puts it there.
class OpenDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        exeDir = dir.filePath("program/");
        ASSERT_TRUE(QDir().mkpath(exeDir) && QDir().mkpath(dir.filePath("elsewhere")));
        vendorDb = dir.filePath("elsewhere/vendor.db3");
        makeDatabase(vendorDb, "V3");
        memory = dir.filePath("config/velmora-usb-link/firmware-database");
        EscProfile profile;
        profile.firmwareVersion = "V1.23";
        profile.controllerName = "C60";
        esc = &backend.attachEsc(backend.addDevice(), profile);
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedData); }

    static void makeDatabase(const QString& path, const QString& version) {
        ASSERT_TRUE(CreateFirmwareDatabase(path, version));
        ASSERT_TRUE(AddRelease(path, {"AIRPLANE", "C60", "V2.0", "2.0",
                                      BuildPackage(QByteArray(80, 'a'), "0b0c", "V2.0").value()}));
    }

    // One start of the program: a window with its logic, as a user opens it.
    struct Started {
        MainWindow window;
        std::unique_ptr<MainController> controller;
        QStringList messages;
        QString picked;
        int dialogs = 0;
        QAction* item() { return window.findChild<QAction*>(QStringLiteral("OpenDatabaseItem")); }
        bool escReady() {
            return window.findChild<LampShape*>(QStringLiteral("EscLamp"))->lamp() == Lamp::On;
        }
        QString versionLabel() { return window.versionLabel(); }
    };
    std::unique_ptr<Started> start() {
        auto s = std::make_unique<Started>();
        Started* raw = s.get();
        s->window.dialogHooks().message = [raw](const QString& text, const QString&) {
            raw->messages << text;
        };
        s->window.dialogHooks().info = s->window.dialogHooks().message;
        s->window.dialogHooks().question = [](const QString&, const QString&) { return true; };
        s->window.dialogHooks().databaseFile = [raw] {
            ++raw->dialogs;
            return raw->picked;
        };
        s->controller = std::make_unique<MainController>(s->window, clock, backend, exeDir);
        s->controller->setDatabaseMemory(memory);
        s->controller->setSettingsBackupFolder(dir.filePath("saved-settings"));
        s->window.setController(s->controller.get());
        s->window.show();
        QApplication::processEvents();
        clock.advance(1);  // the adaptor's plug event
        return s;
    }
    QByteArray remembered() const {
        QFile file(memory);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QByteArray savedData;
    QString exeDir, vendorDb, memory;
    FakeClock clock{0xFFFFFFF0u};
    SimHidBackend backend{clock};
    SimulatedEsc* esc = nullptr;
};

TEST_F(OpenDatabaseTest, AChosenFileIsCheckedUsedAtOnceAndRemembered) {
    auto first = start();
    first->controller->onTick();
    ASSERT_EQ(first->controller->esc().controllerName, "C60");
    ASSERT_FALSE(first->escReady());  // identified, but no database anywhere: unsupported
    const QString labelBefore = first->versionLabel();

    // Files that are no usable database change nothing and are not remembered.
    const QString text = dir.filePath("elsewhere/notes.db3");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a database\n");
    notes.close();
    const QString fifo = dir.filePath("elsewhere/fifo.db3");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Reading its releases would never end.
    const QString endless = dir.filePath("elsewhere/endless.db3");
    ASSERT_TRUE(sql::Connection::open(endless, sql::OpenMode::ReadWriteCreate)
                    .exec("create table splash(key integer primary key, title text);"
                          "create table controller(key integer primary key, name text, "
                          "splash_key integer);"
                          "create view software as with recursive c(x) as (select 1 union all "
                          "select x+1 from c) select x as key, 1 as controller_key, "
                          "'' as version, x'' as bootloader, '' as bootloader_version from c "
                          "order by key desc;"));
    const struct {
        QString path;
        const char* says;
    } refused[] = {
        {text, "cannot be opened as a firmware database"},
        {endless, "the table software is a view"},
        {fifo, "is not a regular file"},
        {dir.filePath("elsewhere"), "is not a regular file"},
        {dir.filePath("elsewhere/gone.db3"), "does not exist"},
    };
    for (const auto& r : refused) {
        first->messages.clear();
        first->picked = r.path;
        first->item()->trigger();
        ASSERT_EQ(first->messages.size(), 1) << r.path;
        EXPECT_TRUE(first->messages[0].contains(QLatin1String(r.says))) << first->messages[0];
        EXPECT_FALSE(QFile::exists(memory)) << r.path;
        EXPECT_EQ(first->versionLabel(), labelBefore);
        first->controller->onTick();
        EXPECT_FALSE(first->escReady()) << r.path;
    }
    first->messages.clear();
    first->picked.clear();  // cancelled
    first->item()->trigger();
    EXPECT_EQ(first->messages, QStringList());

    // A good one: its version shows at once, the ESC is identified afresh with its versions.
    first->picked = vendorDb;
    first->item()->trigger();
    EXPECT_EQ(first->messages, QStringList());
    EXPECT_EQ(first->versionLabel(), QStringLiteral("V3"));
    EXPECT_EQ(remembered(), vendorDb.toUtf8() + '\n');
    first->controller->onTick();
    EXPECT_TRUE(first->escReady());
    EXPECT_EQ(first->window.findChild<QComboBox*>("FirmwareList")->currentText(), "2.0");
    EXPECT_TRUE(first->window.findChild<QComboBox*>("TimingBox")->isEnabled());  // settings read
    first.reset();

    // The next start uses it before any ESC is seen.
    auto second = start();
    EXPECT_EQ(second->versionLabel(), QStringLiteral("V3"));
    EXPECT_EQ(second->controller->esc().databasePath, vendorDb);
    second->controller->onTick();
    EXPECT_TRUE(second->escReady());
    second.reset();

    // Gone: the search takes over, without a box; the choice stays remembered for its return.
    ASSERT_TRUE(QFile::remove(vendorDb));
    makeDatabase(exeDir + "fw.db3", "V1");
    auto third = start();
    EXPECT_EQ(third->messages, QStringList());
    EXPECT_EQ(third->versionLabel(), QStringLiteral("V1"));
    EXPECT_EQ(third->controller->esc().databasePath, exeDir + "fw.db3");
    third->controller->onTick();
    EXPECT_TRUE(third->escReady());
    EXPECT_EQ(third->messages, QStringList());
    EXPECT_EQ(remembered(), vendorDb.toUtf8() + '\n');
}

TEST_F(OpenDatabaseTest, NeverChangesWhileTheLinkIsBusy) {
    makeDatabase(exeDir + "fw.db3", "V1");
    auto s = start();
    s->picked = vendorDb;
    // Chosen inside a supervisor pass: the database changes once the pass is over, never under
    // it.
    bool passRunning = false;
    const QString before = s->controller->esc().databasePath;
    QString duringPass;
    clock.post(1, [&] {
        passRunning = s->controller->passRunning();
        s->item()->trigger();
        duringPass = s->controller->esc().databasePath;
    });
    s->controller->onTick();
    ASSERT_TRUE(passRunning);
    EXPECT_EQ(s->dialogs, 1);
    EXPECT_EQ(duringPass, before);
    ASSERT_TRUE(s->escReady());
    ASSERT_TRUE(s->window.supervisorTimerEnabled());
    clock.advance(1);
    EXPECT_EQ(s->controller->esc().databasePath, vendorDb);

    // During Apply the window and the item are disabled; afterwards both are back.
    s->controller->onTick();
    ASSERT_TRUE(s->escReady());
    bool enabledDuringApply = true;
    clock.post(1, [&] { enabledDuringApply = s->item()->isEnabled(); });
    auto* brake = s->window.findChild<QComboBox*>("BrakeBox");
    brake->setCurrentIndex(1 - brake->currentIndex());  // a change, so Apply writes
    emit brake->activated(brake->currentIndex());
    s->window.findChild<QPushButton*>("ApplyButton")->click();
    EXPECT_FALSE(enabledDuringApply);
    EXPECT_TRUE(s->item()->isEnabled());
    EXPECT_EQ(s->dialogs, 1);
}

// The choice cannot be stored (its folder is a file): it is used for this run, and the user is
// told that it will not hold at the next start.
TEST_F(OpenDatabaseTest, AChoiceThatCannotBeRememberedIsUsedAndSaysSo) {
    QFile blocker(dir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto s = start();
    s->picked = vendorDb;
    s->item()->trigger();
    ASSERT_EQ(s->messages.size(), 1);
    EXPECT_TRUE(s->messages[0].contains("could not be remembered")) << s->messages[0];
    EXPECT_EQ(s->controller->esc().databasePath, vendorDb);
    s->controller->onTick();
    EXPECT_TRUE(s->escReady());
}

}  // namespace
}  // namespace velmora
