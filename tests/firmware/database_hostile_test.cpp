// Database files made to hurt the reader: each is refused quickly, with its reason, by every
// operation that reads what it spoils. And a database in a folder the user may not write to.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>

#include "database_fixture.h"

namespace velmora {
namespace {

// The four tables as the builder makes them, with one left out to be replaced.
QByteArray tablesWithout(const char* table) {
    const std::pair<const char*, const char*> tables[] = {
        {"splash", "create table splash(key integer primary key, title text);"},
        {"controller",
         "create table controller(key integer primary key, name text, splash_key integer);"},
        {"software",
         "create table software(key integer primary key, controller_key integer, version text, "
         "bootloader blob, bootloader_version text);"},
        {"dbversion", "create table dbversion(name text);"},
    };
    QByteArray sql;
    for (const auto& [name, create] : tables) {
        if (qstrcmp(name, table) != 0) sql += create;
    }
    if (qstrcmp(table, "splash") != 0) sql += "insert into splash values(1,'AIRPLANE');";
    if (qstrcmp(table, "controller") != 0) sql += "insert into controller values(1,'C1',1);";
    return sql;
}

// A row source that never ends, in the columns of each table.
constexpr char kEndless[] = "with recursive c(x) as (select 1 union all select x+1 from c) ";

struct Expect {
    std::optional<ErrorCode> search;  // FindFirmwareDatabase
    std::optional<ErrorCode> list;    // ListSoftware
    const char* fetch;                // FetchPackage's status text
    std::optional<ErrorCode> summary;
    // Ends the summary's text, and the check's unless the file passes it.
    const char* reason;
    bool passesCheck = false;
};

class HostileDatabase : public FirmwareDatabase {};

TEST_F(HostileDatabase, IsRefusedQuicklyWithItsReason) {
    const QByteArray keyedTwice =
        // Keys that are no keys: every release meets every controller and every product, and
        // the listing has 10 x 3000 x 3000 rows to go through.
        "create table splash(key integer, title text);"
        "create table controller(key integer, name text, splash_key integer);"
        "create table software(key integer primary key, controller_key integer, version text, "
        "bootloader blob, bootloader_version text);"
        "create table dbversion(name text);"
        "insert into splash select 1,'AIRPLANE' from (" +
        QByteArray(kEndless) +
        "select x from c limit 3000);"
        "insert into controller select 1,'C1',1 from (" +
        kEndless +
        "select x from c limit 3000);"
        "insert into software select x,1,'1.0',x'00','2.1' from (" +
        kEndless + "select x from c limit 10);";
    struct Case {
        const char* name;
        QByteArray sql;  // empty: the file is text
        Expect expect;
    } cases[] = {
        {"software a view without end",
         tablesWithout("software") + "create view software as " + kEndless +
             "select x as key, 1 as controller_key, '1.0' as version, x'00' as bootloader, "
             "'2.1' as bootloader_version from c order by key desc;",
         {std::nullopt, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table software is a view"}},
        {"splash a view without end",
         tablesWithout("splash") + "create view splash as " + kEndless +
             "select x as key, 'AIRPLANE' as title from c order by key desc;",
         {ErrorCode::NotADatabase, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table splash is a view"}},
        {"dbversion a view without end",
         tablesWithout("dbversion") + "create view dbversion as " + kEndless +
             "select x as name from c order by name desc;",
         {std::nullopt, std::nullopt, kProgramNotFound, ErrorCode::NotADatabase,
          "the table dbversion is a view", true}},
        {"controller a join without end through a view",
         tablesWithout("controller") + "create table n(x);" + "insert into n select x from (" +
             kEndless + "select x from c limit 1000);" +
             "create view controller as select 1 as key, 'C1' as name, 1 as splash_key "
             "from n a, n b, n c, n d;",
         {std::nullopt, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table controller is a view"}},
        {"software a virtual table",
         tablesWithout("software") +
             "create virtual table software using fts5(key, controller_key, version, "
             "bootloader, bootloader_version);",
         {std::nullopt, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table software is a virtual table"}},
        {"software without its version names",
         tablesWithout("software") +
             "create table software(key integer primary key, controller_key integer, "
             "version text, bootloader blob);",
         {std::nullopt, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table software has no column bootloader_version"}},
        {"software with a computed column",
         tablesWithout("software") +
             "create table software(key integer primary key, controller_key integer, "
             "version text, bootloader blob, bootloader_version text, "
             "big blob as (zeroblob(30000000)));",
         {std::nullopt, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "the table software has a computed column big"}},
        // The first release to flash is met at once, and a listing for names nobody has is
        // quick; a whole listing never ends.
        {"tables whose keys repeat",
         keyedTwice,
         {std::nullopt, ErrorCode::QueryFailed, "", ErrorCode::QueryFailed,
          "it took too long to read", true}},
        {"no database at all",
         QByteArray(),
         {ErrorCode::NotADatabase, ErrorCode::NotADatabase, kSqlParseError, ErrorCode::NotADatabase,
          "file is not a database"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath("fw.db3");
        if (c.sql.isEmpty()) {
            writeFile(file, QByteArray(8192, 'x'));
        } else {
            sql::Connection db = sql::Connection::open(file, sql::OpenMode::ReadWriteCreate);
            if (!db.exec(c.sql.constData())) {
                // A SQLite built without the module cannot make the file, nor read it.
                ASSERT_TRUE(db.lastError().contains("no such module")) << db.lastError();
                continue;
            }
        }
        const Expect& e = c.expect;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(codeOf(FindFirmwareDatabase(folder.path(), kTitle)), e.search);
        EXPECT_EQ(codeOf(ListSoftware(file, "C1", kTitle)), e.list);
        const auto row = FetchPackage(file, "C1", kTitle, "2.1");
        EXPECT_EQ(row ? QString() : row.error().text, QLatin1String(e.fetch));
        const auto summary = SummariseDatabase(file);
        EXPECT_EQ(codeOf(summary), e.summary);
        const QString check = CheckFirmwareDatabaseFile(file);
        EXPECT_TRUE(summary.error().text.endsWith(QLatin1String(e.reason))) << summary.error().text;
        if (e.passesCheck) {
            EXPECT_EQ(check, QString());
        } else {
            EXPECT_TRUE(check.startsWith(file) && check.endsWith(QLatin1String(e.reason))) << check;
        }
        EXPECT_EQ(ReadDatabaseVersion(file), std::nullopt);
        // Every bound together, for the six reads, on a loaded machine.
        EXPECT_LT(clock.elapsed(), 10000);
        // Nothing of the reads is left beside the file.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fw.db3"});
    }
}

// The step budget is the connection's own: a file read to its limit on one thread leaves another
// thread's good file unharmed.
TEST_F(HostileDatabase, BudgetIsEachConnectionsOwn) {
    const QString good = makeDatabase("good.db3", "V3", {release(kTitle, "C1", "2.1")});
    const QString endless = makeRaw(
        "endless.db3",
        "create table splash(key integer, title text);"
        "create table controller(key integer, name text, splash_key integer);"
        "create table software(key integer primary key, controller_key integer, version text, "
        "bootloader blob, bootloader_version text);"
        "insert into splash select 1,'AIRPLANE' from (with recursive c(x) as (select 1 union all "
        "select x+1 from c) select x from c limit 3000);"
        "insert into controller select 1,'C1',1 from splash;"
        "insert into software values(1,1,'1.0',x'00','2.1');");
    std::atomic<bool> stop = false;
    std::atomic<int> refused = 0;
    QThread* hostile = QThread::create([&] {
        while (!stop) {
            if (codeOf(ListSoftware(endless, "C1", kTitle)) == ErrorCode::QueryFailed) ++refused;
        }
    });
    hostile->start();
    for (int i = 0; i < 1000 && (i < 10 || refused == 0); ++i)
        ASSERT_EQ(ListSoftware(good, "C1", kTitle), QStringList{"2.1"});
    stop = true;
    ASSERT_TRUE(hostile->wait(30000));
    delete hostile;
    EXPECT_GT(refused, 0);
}

// Runs body in a child process that, even as root, is held to the files' permissions as an
// unprivileged user is; the child's exit code is body's result, -1 when it did not end in time.
int RunHeldToPermissions(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (syscall(SYS_capget, &header, data) != 0) _exit(100);
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            if (syscall(SYS_capset, &header, data) != 0) _exit(101);
        }
        _exit(body());
    }
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 30000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        QThread::msleep(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A write-ahead-log database in a folder the user may not write to: SQLite cannot make the side
// files it reads such a database with, and the file is read as it stands. The folder's name has
// the characters a URI would take for its own.
TEST_F(HostileDatabase, WriteAheadLogDatabaseInAReadOnlyFolder) {
    const QString folder = path("stick ?#%&=;é/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "fw #1?%20.db3";
    ASSERT_TRUE(CreateFirmwareDatabase(file, "V3"));
    ASSERT_TRUE(AddRelease(file, release(kTitle, "C1", "2.1", "package")));
    {
        sql::Connection db = sql::Connection::open(file, sql::OpenMode::ReadWrite);
        ASSERT_TRUE(db.exec("pragma journal_mode=wal; insert into dbversion values('V4');"));
    }
    ASSERT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"fw #1?%20.db3"});
    EXPECT_EQ(ListSoftware(file, "C1", kTitle), QStringList{"2.1"});

    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const int result = RunHeldToPermissions([&] {
        // The child proves first that it is held to the folder's permissions.
        if (QFile(folder + "probe").open(QIODevice::WriteOnly)) return 10;
        if (ListSoftware(file, "C1", kTitle) != QStringList{"2.1"}) return 1;
        const auto row = FetchPackage(file, "C1", kTitle, "2.1");
        if (!row || row->package != "package") return 2;
        const auto found = FindFirmwareDatabase(folder, kTitle);
        if (!found || found->path != file || found->version != "V3") return 3;
        const auto summary = SummariseDatabase(file);
        if (!summary || summary->releases.size() != 1) return 4;
        if (!CheckFirmwareDatabaseFile(file).isEmpty()) return 5;
        return 0;
    });
    chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"fw #1?%20.db3"});
}

}  // namespace
}  // namespace velmora
