/*
 * Tests the search for a firmware database and the listing, fetching, summarising and building of
 * its releases, on real SQLite files in a temporary folder. The fixture makes good databases, ones
 * with tables missing, plain text files and ones with a damaged table, and the tests compare the
 * error code, or its absence, that each operation returns. The search passes over a database
 * without the title but stops at a file it cannot read as a firmware database. It considers every
 * .db3 entry of the folder, so tests that loop over cases in one folder delete their files at the
 * end of each round.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "database_fixture.h"

namespace velmora {
namespace {

TEST_F(FirmwareDatabase, NothingToSearch) {
    writeFile(path("notes.txt"), "x");
    // The name must end in .db3, so this one is no candidate even though it contains the
    // extension.
    writeFile(path("fw.db3.bak"), "x");
    EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), kTitle)), ErrorCode::NoDatabaseFile);
    makeDatabase("fw.db3", "V3", {release(kTitle, "C1", "2.1")});
    // The folder now holds a good database, yet an empty title gives the same code as a folder
    // without one.
    EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), QString())), ErrorCode::NoDatabaseFile);
    // A folder that does not exist counts as one with nothing in it, not as an error of its own.
    EXPECT_EQ(codeOf(FindFirmwareDatabase(path("missing-folder"), kTitle)),
              ErrorCode::NoDatabaseFile);
}

TEST_F(FirmwareDatabase, ChoosesAFileHoldingTheTitleWithItsVersion) {
    struct Case {
        const char* name;
        const char* file;
        QString version;
        // nullopt stands for a database without a version row. makeDatabase adds none when the
        // version is empty, and the search must report that as no version and not as an empty
        // text.
        std::optional<QString> shown;
    } cases[] = {
        {"version row", "fw.db3", "V3", "V3"},
        {"no version row", "fw.db3", "", std::nullopt},
        {"hidden file", ".fw.db3", "V4", "V4"},
        {"upper-case extension", "FW.DB3", "V5", "V5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDatabase(c.file, c.version, {release(kTitle, "C1", "2.1")});
        const auto found = FindFirmwareDatabase(dir_.path(), kTitle);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, file);
        EXPECT_EQ(found->version, c.shown);
        // Leaves the folder empty for the next round; otherwise the search could choose this file
        // in place of the next one.
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Choosing a file needs only the splash table. The version is extra: without a dbversion table it
// is absent and the file is still chosen.
TEST_F(FirmwareDatabase, MissingVersionTableStillChooses) {
    const QString file = makeRaw("fw.db3",
                                 "create table splash(key integer primary key, title text);"
                                 "insert into splash(title) values('AIRPLANE');");
    const auto found = FindFirmwareDatabase(dir_.path(), kTitle);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, file);
    EXPECT_EQ(found->version, std::nullopt);
}

TEST_F(FirmwareDatabase, SecondFileInDirectoryOrderHoldingTheTitleIsChosen) {
    makeDatabase("a.db3", "VA", {release("OTHER", "C1", "1.0")});
    makeDatabase("b.db3", "VB", {release("OTHER", "C1", "1.0")});
    // The order in which a folder lists its files depends on the file system, so the test asks for
    // it first and then gives the title to whichever file comes second.
    const QStringList order = directoryOrder();
    ASSERT_EQ(order.size(), 2);
    EXPECT_TRUE(AddRelease(path(order[1]), release(kTitle, "C1", "2.1")));
    // Adding the release wrote to the folder, so the order is asked for again; if it had changed,
    // the test would no longer show that the search goes past the first file.
    ASSERT_EQ(directoryOrder(), order);

    const auto found = FindFirmwareDatabase(dir_.path(), kTitle);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, path(order[1]));
    // Either file may be the second, so the expected version follows from the name found there.
    EXPECT_EQ(found->version, order[1] == "a.db3" ? "VA" : "VB");
    // PLANE is part of AIRPLANE, but titles are compared whole. Both files were read without
    // error, which gives ProductNotListed and not NoDatabaseFile.
    EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), "PLANE")), ErrorCode::ProductNotListed);
}

TEST_F(FirmwareDatabase, FileThatIsNoFirmwareDatabaseStopsTheSearch) {
    struct Case {
        const char* name;
        // SQLite takes a file of zero bytes for an empty database, so that case fails for want of
        // the table and not for its header. The cut one has 19 bytes, counting the literal's
        // closing zero, of a header that takes 100.
        QByteArray content;  // replaces the first file; empty: a database without splash table
    } cases[] = {
        {"text file", "this is not a database at all, just some text\n"},
        {"empty file", QByteArray()},
        {"cut inside the header", QByteArray("SQLite format 3\0\x10\0", 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDatabase("a.db3", "VA");
        makeDatabase("b.db3", "VB");
        const QStringList order = directoryOrder();
        ASSERT_EQ(order.size(), 2);
        // The spoilt file comes first and the title goes into the second, so a search that merely
        // skipped the bad file would succeed and fail the test.
        writeFile(path(order[0]), c.content);
        EXPECT_TRUE(AddRelease(path(order[1]), release(kTitle, "C1", "2.1")));
        ASSERT_EQ(directoryOrder(), order);

        const auto found = FindFirmwareDatabase(dir_.path(), kTitle);
        EXPECT_EQ(codeOf(found), ErrorCode::NotADatabase);
        EXPECT_EQ(found.error().text, kNoEscDataText);
        // The context names the file that stopped the search, so the user can be told which one it
        // is.
        EXPECT_EQ(found.error().context, QStringList{path(order[0])});
        QFile::remove(path("a.db3"));
        QFile::remove(path("b.db3"));
    }
    // A sound SQLite file of another kind is refused like plain text, because it has no splash
    // table. It stands alone in the folder, as the loop has removed the others.
    makeRaw("c.db3", "create table other(x);");
    EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), kTitle)), ErrorCode::NotADatabase);
}

TEST_F(FirmwareDatabase, EntryThatCannotBeOpenedStopsTheSearch) {
    // The name fits the pattern, so the search meets the folder as a candidate. Opening it fails,
    // which has a code of its own, apart from a file that opens but holds no firmware database.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.db3"));
    const auto found = FindFirmwareDatabase(dir_.path(), kTitle);
    EXPECT_EQ(codeOf(found), ErrorCode::OpenFailed);
    EXPECT_EQ(found.error().context, QStringList{path("folder.db3")});
}

// Damaged files never crash the search: a file whose header or schema is gone stops it like any
// non-database; a file whose splash pages are garbage compiles its query but cannot step, so it
// does not hold the title.
TEST_F(FirmwareDatabase, DamagedDatabases) {
    struct Case {
        const char* name;
        // Applied to a fresh database that does list the title, so a case in which the damage went
        // unnoticed would end in a found file. The sizes are 50 bytes, half of SQLite's 100-byte
        // header, and 4096, the first page alone.
        std::function<void(const QString& file)> damage;
        std::optional<ErrorCode> code;
    } cases[] = {
        {"cut inside the header", [](const QString& f) { QFile(f).resize(50); },
         ErrorCode::NotADatabase},
        {"cut after the first page", [](const QString& f) { QFile(f).resize(4096); },
         ErrorCode::NotADatabase},
        {"splash pages overwritten", [this](const QString& f) { overwriteRootPage(f, "splash"); },
         ErrorCode::ProductNotListed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = makeDatabase("fw.db3", "V3", {release(kTitle, "C1", "2.1")});
        c.damage(file);
        EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), kTitle)), c.code);
        ASSERT_TRUE(QFile::remove(file));
    }
}

// Another process holds the file locked: every operation returns at once (no busy wait) with its
// failure outcome, and works again once the lock is gone.
TEST_F(FirmwareDatabase, LockedDatabaseFailsAtOnce) {
    const QString file = makeDatabase("fw.db3", "V3", {release(kTitle, "C1", "2.1")});
    {
        // A second connection plays the other process, since SQLite's locks hold between
        // connections too. The insert is not committed, and closing the connection at the end of
        // the scope rolls it back and frees the lock.
        sql::Connection holder = sql::Connection::open(file, sql::OpenMode::ReadWrite);
        ASSERT_TRUE(holder.exec("begin exclusive; insert into dbversion values('V4');"));
        // The lock already stops SQLite from reading the schema when a query is compiled, so the
        // outcome is the same as for a file without the tables.
        EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), kTitle)), ErrorCode::NotADatabase);
        EXPECT_EQ(codeOf(ListSoftware(file, "C1", kTitle)), ErrorCode::NotADatabase);
        EXPECT_EQ(std::get<Error>(FetchPackage(file, "C1", kTitle, "2.1")).text, kSqlParseError);
    }
    // The same file, untouched since, is found again, so the failure came from the lock alone and
    // is not remembered.
    EXPECT_EQ(codeOf(FindFirmwareDatabase(dir_.path(), kTitle)), std::nullopt);
    EXPECT_EQ(ListSoftware(file, "C1", kTitle), QStringList{"2.1"});
}

// The program's folder is searched first, then the user's; a folder with nothing for the title
// passes the search on, a file that is no database stops it wherever it is met.
TEST_F(FirmwareDatabase, SearchOrderOverTheProgramAndTheUserFolder) {
    // What fill puts into a folder: no candidate, a database with the title, one with only another
    // title, or a text file named like a database.
    enum Content { Nothing, Lists, Other, NotADb };
    struct Case {
        const char* name;
        Content program, user;
        std::optional<ErrorCode> code;
        // Set in just those rows whose code is nullopt; the checks below use it to tell the two
        // kinds of outcome apart.
        const char* chosenIn;  // "program" or "user" when a file is chosen
    } cases[] = {
        {"both empty", Nothing, Nothing, ErrorCode::NoDatabaseFile, nullptr},
        {"both list it", Lists, Lists, std::nullopt, "program"},
        {"only the program's", Lists, Nothing, std::nullopt, "program"},
        {"only the user's", Nothing, Lists, std::nullopt, "user"},
        {"program's lists other products", Other, Lists, std::nullopt, "user"},
        {"neither lists it", Other, Other, ErrorCode::ProductNotListed, nullptr},
        {"user's lists other products", Nothing, Other, ErrorCode::ProductNotListed, nullptr},
        {"program's is no database", NotADb, Lists, ErrorCode::NotADatabase, nullptr},
        {"user's is no database, never reached", Lists, NotADb, std::nullopt, "program"},
        {"user's is no database", Nothing, NotADb, ErrorCode::NotADatabase, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new root, so nothing has to be cleared away between rows.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // The closing slash is part of the folder names: fill and the expected path both append
        // "fw.db3" directly to them.
        const QString program = root.filePath("program/"), user = root.filePath("user/");
        ASSERT_TRUE(QDir().mkpath(program) && QDir().mkpath(user));
        auto fill = [&](const QString& folder, Content content) {
            const QString file = folder + "fw.db3";
            switch (content) {
                case Nothing:
                    // The folder exists and is not empty, but no name in it fits the pattern.
                    writeFile(folder + "notes.txt", "x");
                    break;
                // Both are sound databases that differ only in the title of their release, so the
                // outcome depends on the title and not on the state of the file.
                case Lists:
                case Other:
                    EXPECT_TRUE(CreateFirmwareDatabase(file, "V"));
                    EXPECT_TRUE(AddRelease(
                        file, release(content == Lists ? kTitle : "OTHER", "C1", "2.1")));
                    break;
                case NotADb:
                    writeFile(file, "not a database\n");
                    break;
            }
        };
        fill(program, c.program);
        fill(user, c.user);
        const auto found = FindFirmwareDatabase(QStringList{program, user}, kTitle);
        // With an empty program folder and a user database for other products the result is
        // ProductNotListed: a database that was read counts for more than a folder without one.
        EXPECT_EQ(codeOf(found), c.code);
        if (c.chosenIn) {
            ASSERT_TRUE(found);
            EXPECT_EQ(
                found->path,
                (QLatin1String(c.chosenIn) == QLatin1String("user") ? user : program) + "fw.db3");
        } else if (c.code == ErrorCode::NotADatabase) {
            EXPECT_EQ(found.error().text, kNoEscDataText);
        }
    }
}

TEST(DatabaseFolders, TheUserFolderFollowsXdgDataHomeAndComesSecond) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Kept so that the variable can be put back; it belongs to the whole process, and later tests
    // would otherwise look in a folder that is gone.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString user = data.path() + "/velmora-usb-link/";
    EXPECT_EQ(UserDatabaseFolder(), user);
    EXPECT_EQ(DatabaseFolders("/opt/prog/"), (QStringList{"/opt/prog/", user}));
    // A program started from the user's folder searches it once.
    EXPECT_EQ(DatabaseFolders(user), QStringList{user});
    // The checks above are EXPECT and not ASSERT, so this line is reached even when one fails. If
    // the variable was not set before, it is now empty, which the XDG rules treat as not set.
    qputenv("XDG_DATA_HOME", saved);
}

// What the user picks by hand is checked before SQLite sees it.
TEST_F(FirmwareDatabase, CheckOfADatabaseTheUserNames) {
    const QString good = makeDatabase("good.db3", "V3", {release(kTitle, "C1", "2.1")});
    const QString text = path("text.db3");
    writeFile(text, "this is not a database\n");
    const QString noTables = makeRaw("other.db3", "create table other(x);");
    const QString folder = path("folder.db3");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = path("fifo.db3");
    // Opening a FIFO to read waits until someone opens it to write, so the check has to look at
    // the kind of file before it opens it, or this test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = path("huge.db3");
    // Starts as a copy of the good file and grows to one byte over the limit, so its size is the
    // only thing that can be held against it.
    ASSERT_TRUE(QFile::copy(good, huge));
    ASSERT_TRUE(QFile(huge).resize(kMaxDatabaseBytes + 1));  // sparse: no disk is used
    struct Case {
        QString path;
        const char* says;  // "" when it may be used
    } cases[] = {
        {good, ""},
        {path("missing.db3"), "does not exist"},
        {folder, "is not a regular file"},
        {fifo, "is not a regular file"},
        {huge, "is larger than 512 MiB"},
        {text, "cannot be opened as a firmware database"},
        {noTables, "cannot be opened as a firmware database"},
    };
    for (const Case& c : cases) {
        const QString error = CheckFirmwareDatabaseFile(c.path);
        // An empty text marks the files that may be used, for which the check returns an empty
        // string.
        if (*c.says == '\0') {
            EXPECT_EQ(error, QString()) << c.path;
        } else {
            // The message starts with the path and then gives the reason, so both parts are
            // checked.
            EXPECT_TRUE(error.startsWith(c.path) && error.contains(QLatin1String(c.says)))
                << error.toStdString();
        }
    }
    EXPECT_EQ(ReadDatabaseVersion(good), "V3");
    // A file without a dbversion table has no version; that is not reported as an error.
    EXPECT_EQ(ReadDatabaseVersion(noTables), std::nullopt);
}

TEST_F(FirmwareDatabase, ListsOfferableVersionsNewestFirst) {
    // Names ending in $ or @ and the empty name are not offered. For C1 under AIRPLANE that leaves
    // 1.8 and 2.1, listed with the later addition first; for C4 only 2.1 is left.
    const QString file = makeDatabase("fw.db3", "V3",
                                      {
                                          release(kTitle, "C1", "1.8"),
                                          release(kTitle, "C1", "1.9$"),
                                          release(kTitle, "C1", "2.0@"),
                                          release(kTitle, "C1", ""),
                                          release(kTitle, "C1", "2.1"),
                                          release("OTHER", "C1", "3.0"),
                                          release(kTitle, "C2", "4.0"),
                                          release(kTitle, "C4", "1.9$"),
                                          release(kTitle, "C4", "2.0@"),
                                          release(kTitle, "C4", "2.1"),
                                      });
    struct Case {
        QString controller;
        QString title;
        // An unknown controller gives an empty list and not an error. Titles and controller names
        // are compared with their case, so "airplane" and "c1" find nothing.
        QStringList listed;
    } cases[] = {
        {"C1", kTitle, {"2.1", "1.8"}},
        {"C1", "OTHER", {"3.0"}},
        {"C2", kTitle, {"4.0"}},
        {"C4", kTitle, {"2.1"}},
        {"C3", kTitle, {}},
        {"C1", "airplane", {}},
        {"c1", kTitle, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListSoftware(file, c.controller, c.title), c.listed)
            << c.controller.toStdString() << " " << c.title.toStdString();
    }
}

// Controller C1 exists here, but under another product. Both must match, and no match is a
// successful, empty answer.
TEST_F(FirmwareDatabase, ReleasesUnderAnotherTitleListNothing) {
    const QString file = makeDatabase("fw.db3", "V3", {release("OTHER", "C1", "2.1")});
    EXPECT_EQ(ListSoftware(file, "C1", kTitle), QStringList());
}

TEST_F(FirmwareDatabase, ListingKeepsPreviousStateWhenTheDatabaseIsUnusable) {
    writeFile(path("junk.db3"), "not a database, only text for this test");
    const QString noSoftware = makeRaw("splash.db3", "create table splash(key, title);");
    // None of the three can be queried at all, so the call returns an error and not an empty list;
    // the caller can tell "unknown" from "nothing to offer".
    for (const QString& file : {path("missing.db3"), path("junk.db3"), noSoftware}) {
        EXPECT_FALSE(ListSoftware(file, "C1", kTitle)) << file.toStdString();
    }
    // A read must open the file without creating it: SQLite can make a new database when opening a
    // missing path, which would leave a stray file for the next search to meet.
    EXPECT_FALSE(QFile::exists(path("missing.db3")));

    // Compiled but unreadable: the list comes back empty (dark lamp), not unchanged.
    const QString corrupt =
        makeDatabase("bad.db3", "V3", {release(kTitle, "C1", "2.1"), release(kTitle, "C1", "2.2")});
    // Only the table's content is spoilt. The schema is on another page, so the query compiles and
    // fails on its first step.
    overwriteRootPage(corrupt, "software");
    EXPECT_EQ(ListSoftware(corrupt, "C1", kTitle), QStringList());
}

TEST_F(FirmwareDatabase, FetchesTheNewestMatchingRelease) {
    const QByteArray older("old package");
    // The length is given because the package starts with a zero byte, at which a plain C string
    // would end. The 15 are 3 raw bytes and 12 characters.
    const QByteArray newer("\x00\x01\xff new package", 15);
    const QString version = QString::fromLatin1("1.3\xe9");  // a byte above 0x7F, as stored
    // Two releases share title, controller and name 1.3, and the one added last wins. The C2 row
    // between them must not be taken, and the differing version texts show which row was read.
    const QString file = makeDatabase("fw.db3", "V3",
                                      {
                                          release(kTitle, "C1", "1.3", older, "1.2"),
                                          release(kTitle, "C2", "1.3", "other controller"),
                                          release(kTitle, "C1", "1.3", newer, version),
                                      });
    const auto row = FetchPackage(file, "C1", kTitle, "1.3");
    ASSERT_TRUE(std::holds_alternative<PackageRow>(row));
    EXPECT_EQ(std::get<PackageRow>(row).version, version);
    EXPECT_EQ(std::get<PackageRow>(row).package, newer);
}

TEST_F(FirmwareDatabase, FetchFailuresGiveTheirStatusTexts) {
    const QString good = makeDatabase("fw.db3", "V3", {release(kTitle, "C1", "2.1")});
    const QString noSoftware = makeRaw("splash.db3", "create table splash(key, title);");

    // The query compiles on this file but cannot step, which has to be told apart from a query
    // that finds no row.
    const QString corrupt = makeDatabase("bad.db3", "V3", {release(kTitle, "C1", "2.1")});
    overwriteRootPage(corrupt, "software");

    // The cases follow the stages of a fetch: opening the file, compiling the query, finding a row
    // and stepping. Each stage has its own status text; the code says the same in a form that can
    // be compared.
    struct Case {
        QString file;
        // Matched whole against the stored name: "2.1@" does not find 2.1, even though the rest of
        // it agrees.
        QString name;
        QString status;
        ErrorCode code;
    } cases[] = {
        {path("missing.db3"), "2.1", kOpenDatabaseFail, ErrorCode::OpenFailed},
        {noSoftware, "2.1", kSqlParseError, ErrorCode::NotADatabase},
        {good, "9.9", kProgramNotFound, ErrorCode::ReleaseNotFound},
        {good, "2.1@", kProgramNotFound, ErrorCode::ReleaseNotFound},
        {corrupt, "2.1", kExecuteQueryFail, ErrorCode::QueryFailed},
    };
    for (const Case& c : cases) {
        const auto row = FetchPackage(c.file, "C1", kTitle, c.name);
        ASSERT_TRUE(std::holds_alternative<Error>(row)) << c.file.toStdString();
        EXPECT_EQ(row.error().text, c.status) << c.file.toStdString();
        EXPECT_EQ(row.error().code, c.code) << c.file.toStdString();
        // Whatever the stage, the context holds just the path of the database.
        EXPECT_EQ(row.error().context, QStringList{c.file});
    }
    EXPECT_FALSE(QFile::exists(path("missing.db3")));
}

TEST_F(FirmwareDatabase, SummaryListsProductsControllersAndReleases) {
    // The packages have 5, 1 and 0 bytes, so that the sizes read back tell the releases apart.
    const QString file = makeDatabase("fw.db3", "V3",
                                      {
                                          release(kTitle, "C1", "2.0", "12345", "v2.0"),
                                          release(kTitle, "C2", "2.1@", "1", "v2.1"),
                                          release("OTHER", "C1", "3.0", "", "v3.0"),
                                      });
    const auto read = SummariseDatabase(file);
    ASSERT_TRUE(read) << read.error().detail().toStdString();
    const DatabaseSummary& summary = *read;
    EXPECT_EQ(summary.databaseVersion, "V3");
    EXPECT_EQ(summary.products, (QStringList{kTitle, "OTHER"}));
    // A controller belongs to one product: C1 under AIRPLANE and C1 under OTHER are two entries,
    // which with C2 makes three.
    ASSERT_EQ(summary.controllers.size(), 3u);
    EXPECT_EQ(summary.controllers[2].name, "C1");
    EXPECT_EQ(summary.controllers[2].product, "OTHER");
    // The summary counts all releases, also 2.1@, which ListSoftware would leave out.
    ASSERT_EQ(summary.releases.size(), 3u);
    // The release added last comes first: index 0 is 3.0 and index 2 is 2.0, the first one added.
    EXPECT_EQ(summary.releases[0].versionName, "3.0");
    EXPECT_EQ(summary.releases[0].versionText, "v3.0");
    // An empty package is still listed, with a size of 0.
    EXPECT_EQ(summary.releases[0].packageBytes, 0);
    EXPECT_EQ(summary.releases[2].product, kTitle);
    EXPECT_EQ(summary.releases[2].controller, "C1");
    EXPECT_EQ(summary.releases[2].packageBytes, 5);

    writeFile(path("junk.db3"), "not a database, only text for this test");
    EXPECT_FALSE(SummariseDatabase(path("junk.db3")));
    EXPECT_FALSE(SummariseDatabase(path("missing.db3")));
}

TEST_F(FirmwareDatabase, BuilderRefusesToOverwriteOrToAddToNothing) {
    const QString file = makeDatabase("fw.db3", "V3");
    EXPECT_EQ(codeOf(CreateFirmwareDatabase(file, "V4")), ErrorCode::AlreadyExists);
    // Adding a release opens only a file that is already there; it does not create one, as the
    // next check confirms.
    EXPECT_EQ(codeOf(AddRelease(path("missing.db3"), release(kTitle, "C1", "2.1"))),
              ErrorCode::OpenFailed);
    EXPECT_FALSE(QFile::exists(path("missing.db3")));
    // Still V3: the refused call left the existing file as it was.
    EXPECT_EQ(SummariseDatabase(file)->databaseVersion, "V3");
}

}  // namespace
}  // namespace velmora
