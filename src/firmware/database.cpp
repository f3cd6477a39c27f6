/*
 * Finds, reads and writes SQLite firmware databases. FindFirmwareDatabase picks the file listing a
 * product; ListSoftware and FetchPackage then work on a path, a controller and a product, the
 * second also on a version name as the first returns them. SummariseDatabase reads a whole file,
 * while CreateFirmwareDatabase makes the tables that AddRelease fills, so a new file must be
 * created before releases are added. Each function opens its own connection, so only the file
 * itself links one call to the next. Texts cross into and out of SQLite as Latin-1 bytes.
 */
#include "firmware/database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "firmware/sqlite.h"

namespace velmora {
namespace {

// Each byte becomes the character of the same code, so toLatin1 later gives back the very same
// bytes.
QString fromDb(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// Version names ending in these marks stay in the database but are never offered.
bool listable(const QString& name) {
    // Only the last character counts: "1.20@" is held back, "1@20" is offered.
    return !name.isEmpty() && !name.endsWith(QLatin1Char('@')) && !name.endsWith(QLatin1Char('$'));
}

}  // namespace

// Goes through the matching files until one yields a splash row for the title. A file that cannot
// be opened, or whose splash query does not compile, ends the search at once: if the second of
// three files fails so, the third is not tried. A file that gives no row is passed over.
DatabaseSearch FindFirmwareDatabase(const QString& exeDir, const QString& productTitle) {
    DatabaseSearch result;
    if (productTitle.isEmpty()) return result;

    // Every kind of entry, hidden ones included, in the directory's own order.
    QDirIterator matches(exeDir, QStringList{QString::fromLatin1(kDatabaseFilePattern)},
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Asked before the loop to tell a folder without any database from one whose databases do not
    // list the title; the outcome is set to the latter only after this.
    if (!matches.hasNext()) return result;

    // Declared before the loop so that the bytes outlive every statement they are bound to.
    const QByteArray title = productTitle.toLatin1();
    const QDir dir(exeDir);
    result.outcome = DatabaseSearch::Outcome::NoneHoldsTitle;
    while (matches.hasNext()) {
        matches.next();
        const QString path = dir.filePath(matches.fileName());
        sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite);
        if (!db) return {DatabaseSearch::Outcome::OpenFailed, path, std::nullopt};

        sql::Statement splash = db.prepare(kSplashQuery);
        if (!splash) return {DatabaseSearch::Outcome::NotADatabase, path, std::nullopt};
        splash.bindTextStatic(1, title);
        if (splash.step() != sql::Step::Row) continue;  // closes this file before the next
        // Only the existence of the row matters; none of its columns are read.
        splash.finalize();

        result.outcome = DatabaseSearch::Outcome::Chosen;
        result.path = path;
        sql::Statement version = db.prepare(kVersionQuery);
        // The version is optional: if its query does not compile or gives no row, the file stays
        // chosen and version stays unset.
        if (version && version.step() == sql::Step::Row) {
            result.version = fromDb(version.columnText(0));
        }
        return result;
    }
    return result;
}

// nullopt means the database could not be opened or the query did not compile; an empty list means
// the query ran but had no name to offer. The order is the query's own, highest key first, and a
// name stored twice appears twice.
std::optional<QStringList> ListSoftware(const QString& dbPath, const QString& controllerName,
                                        const QString& productTitle) {
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadWrite);
    if (!db) return std::nullopt;
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    sql::Statement list = db.prepare(kListQuery);
    if (!list) return std::nullopt;
    list.bindTextStatic(1, controller);
    list.bindTextStatic(2, title);
    QStringList names;
    while (list.step() == sql::Step::Row) {
        // Column 0 is the release key, by which the query sorts; the name is column 1.
        const QString name = fromDb(list.columnText(1));
        if (listable(name)) names.append(name);
    }
    return names;
}

// Gives either the row or the error text to show. Only the first row is read, and the query sorts
// by key downwards, so if releases 4 and 9 share a version name, release 9 is returned.
std::variant<PackageRow, QString> FetchPackage(const QString& dbPath, const QString& controllerName,
                                               const QString& productTitle,
                                               const QString& versionName) {
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadWrite);
    if (!db) return QString::fromLatin1(kOpenDatabaseFail);
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    const QByteArray name = versionName.toLatin1();
    sql::Statement query = db.prepare(kPackageQuery);
    if (!query) return QString::fromLatin1(kSqlParseError);
    // The numbers follow the question marks in kPackageQuery from left to right: controller,
    // product, version name.
    query.bindTextStatic(1, controller);
    query.bindTextStatic(2, title);
    query.bindTextStatic(3, name);
    switch (query.step()) {
        case sql::Step::Row:
            return PackageRow{fromDb(query.columnText(0)), query.columnBlob(1)};
        // Done on the very first step means that no release matched all three texts.
        case sql::Step::Done:
            return QString::fromLatin1(kProgramNotFound);
        case sql::Step::Error:
            break;
    }
    return QString::fromLatin1(kExecuteQueryFail);
}

// Runs four queries in turn over one connection and stops at the first failure. What was read
// until then stays in the summary beside the error, so a file without a controller table still
// reports its version and products.
DatabaseSummary SummariseDatabase(const QString& path) {
    DatabaseSummary summary;
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite, &error);
    if (!db) {
        summary.error = QStringLiteral("cannot open %1: %2").arg(path, error);
        return summary;
    }
    auto failed = [&](const char* what) {
        summary.error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), db.lastError());
        return summary;
    };

    // A missing dbversion table is an error, but an empty one is not: the step then gives Done,
    // neither branch is taken and databaseVersion stays unset.
    if (sql::Statement version = db.prepare(kVersionQuery); !version) {
        return failed("no dbversion table");
    } else if (const sql::Step step = version.step(); step == sql::Step::Row) {
        summary.databaseVersion = fromDb(version.columnText(0));
    } else if (step == sql::Step::Error) {
        return failed("reading dbversion");
    }

    sql::Statement products = db.prepare("select title from splash order by key");
    if (!products) return failed("no splash table");
    sql::Step step;
    // The last step is kept after the loop, because both Done and Error end it and only Error is a
    // failure. The two loops below work the same way.
    while ((step = products.step()) == sql::Step::Row) {
        summary.products.append(fromDb(products.columnText(0)));
    }
    if (step == sql::Step::Error) return failed("reading splash");

    // The left join keeps a controller even when its splash_key matches no product.
    sql::Statement controllers = db.prepare(
        "select b.name,c.title from controller b left join splash c on b.splash_key=c.key "
        "order by b.key");
    if (!controllers) return failed("no controller table");
    while ((step = controllers.step()) == sql::Step::Row) {
        summary.controllers.push_back(
            {fromDb(controllers.columnText(0)), fromDb(controllers.columnText(1))});
    }
    if (step == sql::Step::Error) return failed("reading controller");

    // length() has SQLite report the package size, so the packages themselves are not copied out.
    // The left joins also keep releases whose controller or product row is missing, which the
    // where clauses of the list and package queries drop.
    sql::Statement releases = db.prepare(
        "select a.key,c.title,b.name,a.version,a.bootloader_version,length(a.bootloader) "
        "from software a left join controller b on a.controller_key=b.key left join splash c "
        "on b.splash_key=c.key order by a.key desc");
    if (!releases) return failed("no software table");
    while ((step = releases.step()) == sql::Step::Row) {
        summary.releases.push_back({releases.columnInt64(0), fromDb(releases.columnText(1)),
                                    fromDb(releases.columnText(2)), fromDb(releases.columnText(3)),
                                    fromDb(releases.columnText(4)), releases.columnInt64(5)});
    }
    if (step == sql::Step::Error) return failed("reading software");
    return summary;
}

namespace {

// The tool reads every text of the database as Latin-1; a character beyond it would be stored as
// "?" and the release could never be found under the name the user gave.
QString outsideLatin1(const char* what, const QString& text) {
    for (const QChar c : text) {
        // "é" (U+00E9) passes, "€" (U+20AC) is refused. An empty text passes too.
        if (c.unicode() > 0xFF) {
            return QStringLiteral("the %1 \"%2\" has characters outside Latin-1; not stored")
                .arg(QLatin1String(what), text);
        }
    }
    return QString();
}

}  // namespace

// Returns an empty string on success, otherwise the reason.
QString CreateFirmwareDatabase(const QString& path, const QString& databaseVersion) {
    if (QString e = outsideLatin1("database version", databaseVersion); !e.isEmpty()) return e;
    // This must come before the open: the clean-up below deletes whatever is at path, and that
    // must not be a file that was there before.
    if (QFileInfo::exists(path)) return QStringLiteral("%1 already exists").arg(path);
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWriteCreate, &error);
    if (!db) return QStringLiteral("cannot create %1: %2").arg(path, error);
    // A half-made file would block the next attempt ("already exists"), so it goes.
    auto fail = [&](const QString& what) {
        // The reason is put together first because the error text comes from the connection, which
        // is closed before the file is removed.
        const QString reason = QStringLiteral("%1: %2").arg(what, db.lastError());
        db.close();
        QFile::remove(path);
        return reason;
    };
    // The transaction opened here runs until the commit below, so the tables and the version
    // arrive together. An "integer primary key" column is SQLite's own row id, which lets
    // AddRelease leave out the key and have it assigned.
    if (!db.exec("begin;"
                 "create table splash(key integer primary key, title text);"
                 "create table controller(key integer primary key, name text, "
                 "splash_key integer);"
                 "create table software(key integer primary key, controller_key integer, "
                 "version text, bootloader blob, bootloader_version text);"
                 "create table dbversion(name text);")) {
        return fail(QStringLiteral("cannot create the tables"));
    }
    // An empty version stores no row, and readers then find no version at all.
    if (!databaseVersion.isEmpty()) {
        bool stored = false;
        // The statement lives only inside this if, so it is gone before fail closes the connection
        // or the commit runs.
        if (sql::Statement insert = db.prepare("insert into dbversion(name) values(?)")) {
            stored =
                insert.bindText(1, databaseVersion.toLatin1()) && insert.step() == sql::Step::Done;
        }
        if (!stored) return fail(QStringLiteral("cannot store the database version"));
    }
    if (!db.exec("commit")) return fail(QStringLiteral("cannot commit"));
    return QString();
}

namespace {

// Key of the first row matching the lookup, inserting one with the insert statement when none.
std::optional<qint64> findOrInsert(sql::Connection& db, const char* lookupSql,
                                   const char* insertSql, const QByteArray& text,
                                   std::optional<qint64> parent) {
    {
        // The inner block ends the lookup statement before the insert is prepared. Lookup and
        // insert must number their parameters alike: the text is 1 and the parent key, when there
        // is one, is 2.
        sql::Statement lookup = db.prepare(lookupSql);
        if (!lookup || !lookup.bindText(1, text)) return std::nullopt;
        if (parent && !lookup.bindInt64(2, *parent)) return std::nullopt;
        const sql::Step step = lookup.step();
        if (step == sql::Step::Row) return lookup.columnInt64(0);
        if (step == sql::Step::Error) return std::nullopt;
    }
    sql::Statement insert = db.prepare(insertSql);
    if (!insert || !insert.bindText(1, text)) return std::nullopt;
    if (parent && !insert.bindInt64(2, *parent)) return std::nullopt;
    if (insert.step() != sql::Step::Done) return std::nullopt;
    // The row id is the new row's key, since both tables declare key as integer primary key.
    return db.lastInsertRowId();
}

}  // namespace

// Stores the product, the controller and the release in one transaction. A return before the
// commit drops the connection, and SQLite then rolls back, so a release that fails leaves no new
// product or controller behind. Returns an empty string on success.
QString AddRelease(const QString& path, const ReleaseSpec& release) {
    for (const auto& [what, text] : {std::pair{"title", &release.productTitle},
                                     std::pair{"controller", &release.controllerName},
                                     std::pair{"version", &release.versionText},
                                     std::pair{"version name", &release.versionName}}) {
        // Checked before the file is opened, so a refused text leaves the database untouched.
        if (QString e = outsideLatin1(what, *text); !e.isEmpty()) return e;
    }
    if (!QFileInfo::exists(path)) return QStringLiteral("%1 does not exist").arg(path);
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite, &error);
    if (!db) return QStringLiteral("cannot open %1: %2").arg(path, error);
    if (!db.exec("begin")) return QStringLiteral("cannot write: %1").arg(db.lastError());

    const auto productKey = findOrInsert(
        db, "select key from splash where title=? order by key limit 1",
        "insert into splash(title) values(?)", release.productTitle.toLatin1(), std::nullopt);
    if (!productKey) return QStringLiteral("cannot store the product: %1").arg(db.lastError());
    // The lookup includes the product key, so the same controller name under another product gets
    // a row of its own.
    const auto controllerKey = findOrInsert(
        db, "select key from controller where name=? and splash_key=? order by key limit 1",
        "insert into controller(name, splash_key) values(?, ?)", release.controllerName.toLatin1(),
        productKey);
    if (!controllerKey) {
        return QStringLiteral("cannot store the controller: %1").arg(db.lastError());
    }

    // Without a given key SQLite normally assigns one above the highest in use, so the new release
    // comes first in the queries that sort by key downwards. A version name already present is not
    // replaced; the new row simply wins in FetchPackage.
    sql::Statement insert = db.prepare(
        "insert into software(controller_key, version, bootloader, bootloader_version) "
        "values(?, ?, ?, ?)");
    if (!insert || !insert.bindInt64(1, *controllerKey) ||
        !insert.bindText(2, release.versionText.toLatin1()) ||
        !insert.bindBlob(3, release.package) ||
        !insert.bindText(4, release.versionName.toLatin1()) || insert.step() != sql::Step::Done) {
        return QStringLiteral("cannot store the release: %1").arg(db.lastError());
    }
    // Ends the insert so that it is no longer active when the transaction commits.
    insert.finalize();
    if (!db.exec("commit")) return QStringLiteral("cannot commit: %1").arg(db.lastError());
    return QString();
}

}  // namespace velmora
