/*
 * Finds the SQLite firmware database that lists a product, checks whether a given file is usable
 * as one, and reads version names, firmware images and whole summaries out of it. A search through
 * the folders yields a path, and the later reads take that path, so no connection or other state
 * is kept between calls. Each read opens the file read-only and checks the tables and columns it
 * needs before preparing a statement on them. Names are bound and read back as Latin-1. Failures
 * come back as values: an Error with a code the folder search branches on, an empty optional, or a
 * text giving the reason.
 */
#include "firmware/catalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include "firmware/catalogue_tables.h"
#include "firmware/sqlite.h"

namespace velmora {
namespace {

// Latin-1 has a character for each byte, so no name fails to decode, and the toLatin1() with which
// FetchPackage binds a listed name turns it into the same bytes again.
QString fromDb(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// The columns the list query reads, or those the package query reads too.
enum class ReleaseColumns { Listed, Package };

// Returns nullopt when the tables fit, so a caller's "if" is entered on failure.
std::optional<Error> checkReleaseTables(sql::Connection& db, ReleaseColumns columns) {
    if (columns == ReleaseColumns::Listed) {
        return CheckTables(db, {{"software", {"key", "controller_key", "bootloader_version"}},
                                {"controller", {"key", "name", "splash_key"}},
                                {"splash", {"key", "title"}}});
    }
    // Asks for version and bootloader on top of the Listed columns. A file lacking one of them can
    // pass the check in ListSoftware and still be refused by FetchPackage.
    return CheckTables(
        db, {{"software", {"key", "controller_key", "version", "bootloader", "bootloader_version"}},
             {"controller", {"key", "name", "splash_key"}},
             {"splash", {"key", "title"}}});
}

// Both values go into one arg() call, so a "%2" inside the path is not taken for the place of the
// reason.
QString unusableText(const QString& path, const QString& reason) {
    return QStringLiteral("%1 cannot be opened as a firmware database: %2").arg(path, reason);
}

// The first dbversion name, nullopt when the table cannot give one.
std::optional<QString> readVersion(sql::Connection& db) {
    // CheckTables returns an error when something is missing. Here that only means no version is
    // known: a file without dbversion can still be chosen by FindFirmwareDatabase, while
    // SummariseDatabase refuses it.
    if (CheckTables(db, {{"dbversion", {"name"}}})) return std::nullopt;
    sql::Statement version = db.prepare(kVersionQuery);
    if (!version || version.step() != sql::Step::Row) return std::nullopt;
    return fromDb(version.columnText(0));
}

// Version names ending in these marks stay in the database but are never offered.
bool listable(const QString& name) {
    // Only the last character counts: "1.2@" is left out, "1.2@b" is offered. An empty name is
    // left out as well.
    return !name.isEmpty() && !name.endsWith(QLatin1Char('@')) && !name.endsWith(QLatin1Char('$'));
}

}  // namespace

// The first file in directory order whose splash table has the title wins. A file that merely
// lacks the title is passed over, but one that cannot be opened or checked ends the search, even
// if a later file would have matched.
Result<ChosenDatabase> FindFirmwareDatabase(const QString& exeDir, const QString& productTitle) {
    const Error noFile{ErrorCode::NoDatabaseFile, QStringLiteral("no firmware database"), {exeDir}};
    if (productTitle.isEmpty()) return noFile;

    // Every kind of entry, hidden ones included, in the directory's own order. The names are
    // matched here rather than by a name filter, which would compile a regular expression for
    // every search, at every start.
    QDirIterator entries(exeDir,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QByteArray title = productTitle.toLatin1();
    const QDir dir(exeDir);
    // Tells the two kinds of empty result apart: no file with the suffix at all, or files of which
    // none lists the product.
    bool anyFile = false;
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (!name.endsWith(QLatin1String(kDatabaseFileSuffix), Qt::CaseInsensitive)) continue;
        anyFile = true;
        const QString path = dir.filePath(name);
        sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadOnly);
        if (!db)
            return Error{ErrorCode::OpenFailed, QString::fromLatin1(kOpenDatabaseFail), {path}};

        // A splash that is no table, or a file too costly to read, is no firmware database.
        const Error noData{ErrorCode::NotADatabase, QString::fromLatin1(kNoEscDataText), {path}};
        if (CheckTables(db, {{"splash", {"title"}}})) return noData;
        sql::Statement splash = db.prepare(kSplashQuery);
        if (!splash) return noData;
        splash.bindTextStatic(1, title);
        if (splash.step() != sql::Step::Row) {
            // A step that gave no row may also have been cut short by the budget. Without this
            // test such a file would pass for one that does not list the product.
            if (db.budgetSpent()) return noData;
            continue;  // closes this file before the next
        }
        // Only the presence of a row matters, so this statement ends before readVersion runs its
        // own on the same connection.
        splash.finalize();
        return ChosenDatabase{path, readVersion(db)};
    }
    if (!anyFile) return noFile;
    return Error{ErrorCode::ProductNotListed,
                 QStringLiteral("no database lists %1").arg(productTitle),
                 {exeDir}};
}

// Folders are searched in the order given, and the first that lists the product wins, so their
// order is their priority.
Result<ChosenDatabase> FindFirmwareDatabase(const QStringList& folders,
                                            const QString& productTitle) {
    bool anyFile = false;
    for (const QString& folder : folders) {
        auto found = FindFirmwareDatabase(folder, productTitle);
        if (found) return found;
        switch (found.error().code) {
            case ErrorCode::ProductNotListed:
                // Remembered across folders. If the first folder has a database without the
                // product and the second has no database, the codes are ProductNotListed and then
                // NoDatabaseFile, and the result is ProductNotListed for both folders.
                anyFile = true;
                [[fallthrough]];
            case ErrorCode::NoDatabaseFile:
                continue;
            default:
                return found;  // a bad file stops the whole search, as it does in one folder
        }
    }
    if (anyFile) {
        return Error{ErrorCode::ProductNotListed,
                     QStringLiteral("no database lists %1").arg(productTitle), folders};
    }
    return Error{ErrorCode::NoDatabaseFile, QStringLiteral("no firmware database"), folders};
}

QString UserDatabaseFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Used when Qt knows no writable data location.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/velmora-usb-link/");
}

QStringList DatabaseFolders(const QString& exeDir) {
    QStringList folders{exeDir};
    const QString user = UserDatabaseFolder();
    // Cleaning drops a trailing slash, which UserDatabaseFolder's result has, so "/opt/x/" and
    // "/opt/x" count as one folder and are searched once. Symbolic links are not resolved: a link
    // to the same folder counts as another.
    if (QDir::cleanPath(QFileInfo(user).absoluteFilePath()) !=
        QDir::cleanPath(QFileInfo(exeDir).absoluteFilePath())) {
        folders.append(user);
    }
    return folders;
}

// An empty result means the file is usable; otherwise the text says why not.
QString CheckFirmwareDatabaseFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("%1 does not exist").arg(path);
    // Checked before SQLite opens it: a FIFO would block the open.
    if (!info.isFile()) return QStringLiteral("%1 is not a regular file").arg(path);
    if (!info.isReadable()) return QStringLiteral("%1 cannot be read").arg(path);
    // A file of exactly the limit still passes.
    if (info.size() > kMaxDatabaseBytes) {
        return QStringLiteral("%1 is larger than %2 MiB; no firmware database is that large")
            .arg(path)
            .arg(kMaxDatabaseBytes / (1024 * 1024));
    }
    // The tables every later read needs, then a whole listing, as the window will run it.
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadOnly, &error);
    if (!db) return unusableText(path, error);
    // The dbversion table is not asked for, so a file that cannot name its version is still
    // accepted.
    if (const auto unusable = checkReleaseTables(db, ReleaseColumns::Package))
        return unusableText(path, unusable->text);
    // ListSoftware opens a connection of its own, so this one is closed first.
    db.close();
    // Only a failure counts here: the names are dropped, and an empty list passes.
    if (const auto listed = ListSoftware(path, QString(), QString()); !listed)
        return unusableText(path, listed.error().text);
    return QString();
}

// An unopenable file, a missing dbversion table and an empty one all give nullopt; the caller
// cannot tell them apart.
std::optional<QString> ReadDatabaseVersion(const QString& path) {
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadOnly);
    if (!db) return std::nullopt;
    return readVersion(db);
}

// No matching version is a success with an empty list, not an error.
Result<QStringList> ListSoftware(const QString& dbPath, const QString& controllerName,
                                 const QString& productTitle) {
    QString error;
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadOnly, &error);
    if (!db) return Error{ErrorCode::OpenFailed, error, {dbPath}};
    if (auto unusable = checkReleaseTables(db, ReleaseColumns::Listed))
        return std::move(unusable->prefix(dbPath));
    // Both byte arrays are declared before the statement they are bound to, so they are destroyed
    // after it.
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    sql::Statement list = db.prepare(kListQuery);
    if (!list) return StatementFailure(db).prefix(dbPath);
    list.bindTextStatic(1, controller);
    list.bindTextStatic(2, title);
    QStringList names;
    while (list.step() == sql::Step::Row) {
        const QString name = fromDb(list.columnText(1));
        if (listable(name)) names.append(name);
    }
    // Damaged pages end the list where they start; a file that takes too long gives none.
    if (db.budgetSpent()) return StatementFailure(db).prefix(dbPath);
    return names;
}

// Failures carry fixed texts and not SQLite's own reason; the path goes along as a separate value.
// The name is looked up as given, without the end-mark rule that ListSoftware applies.
Result<PackageRow> FetchPackage(const QString& dbPath, const QString& controllerName,
                                const QString& productTitle, const QString& versionName) {
    auto fail = [&](ErrorCode code, const char* text) {
        return Error{code, QString::fromLatin1(text), {dbPath}};
    };
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadOnly);
    if (!db) return fail(ErrorCode::OpenFailed, kOpenDatabaseFail);
    if (const auto unusable = checkReleaseTables(db, ReleaseColumns::Package)) {
        // Only a failed query keeps its code. Any other complaint about the tables is reported
        // like a statement that does not compile, as NotADatabase.
        return unusable->code == ErrorCode::QueryFailed
                   ? fail(ErrorCode::QueryFailed, kExecuteQueryFail)
                   : fail(ErrorCode::NotADatabase, kSqlParseError);
    }
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    const QByteArray name = versionName.toLatin1();
    sql::Statement query = db.prepare(kPackageQuery);
    if (!query) return fail(ErrorCode::NotADatabase, kSqlParseError);
    query.bindTextStatic(1, controller);
    query.bindTextStatic(2, title);
    query.bindTextStatic(3, name);
    // Stepped once, so the first matching row is the package. Done means the query ran and found
    // nothing, which is kept apart from a query that broke off.
    switch (query.step()) {
        case sql::Step::Row:
            return PackageRow{fromDb(query.columnText(0)), query.columnBlob(1)};
        case sql::Step::Done:
            return fail(ErrorCode::ReleaseNotFound, kProgramNotFound);
        case sql::Step::Error:
            break;
    }
    return fail(ErrorCode::QueryFailed, kExecuteQueryFail);
}

// All or nothing: unlike ListSoftware, which keeps the names read before a damaged page, one
// failed read here discards the whole summary.
Result<DatabaseSummary> SummariseDatabase(const QString& path) {
    DatabaseSummary summary;
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadOnly, &error);
    if (!db) {
        return Error{ErrorCode::OpenFailed, QStringLiteral("cannot open %1: %2").arg(path, error)};
    }
    auto failed = [&](const Error& why) { return Error{why.code, unusableText(path, why.text)}; };
    if (auto unusable = checkReleaseTables(db, ReleaseColumns::Package)) return failed(*unusable);
    if (auto unusable = CheckTables(db, {{"dbversion", {"name"}}})) return failed(*unusable);

    // Each read runs to its end or fails the summary; a statement that does not compile is as
    // unusable as one that cannot step.
    auto readAll = [&](const char* sqlText, const auto& takeRow) -> std::optional<Error> {
        sql::Statement query = db.prepare(sqlText);
        if (!query) return StatementFailure(db);
        // Declared outside the loop because its last value tells a finished read from a broken
        // one.
        sql::Step step;
        while ((step = query.step()) == sql::Step::Row) takeRow(query);
        if (step == sql::Step::Error) return StatementFailure(db);
        return std::nullopt;
    };
    // The initialisers run from top to bottom, and all four reads run even when an early one
    // fails. The loop below then reports the first failure in this order.
    const std::optional<Error> unreadable[] = {
        readAll(kVersionQuery,
                [&](sql::Statement& row) {
                    // Later rows are stepped over but ignored, so the version is the first name,
                    // as in readVersion.
                    if (!summary.databaseVersion)
                        summary.databaseVersion = fromDb(row.columnText(0));
                }),
        readAll("select title from splash order by key",
                [&](sql::Statement& row) { summary.products.append(fromDb(row.columnText(0))); }),
        readAll("select b.name,c.title from controller b left join splash c on b.splash_key=c.key "
                "order by b.key",
                [&](sql::Statement& row) {
                    // The left join keeps a controller whose splash_key matches no splash; its
                    // title column is then NULL.
                    summary.controllers.push_back(
                        {fromDb(row.columnText(0)), fromDb(row.columnText(1))});
                }),
        readAll("select a.key,c.title,b.name,a.version,a.bootloader_version,length(a.bootloader) "
                "from software a left join controller b on a.controller_key=b.key left join "
                "splash c on b.splash_key=c.key order by a.key desc",
                [&](sql::Statement& row) {
                    // Highest key first, with versions included that ListSoftware would hold back
                    // for their end mark. The query asks for the length of each image, so the
                    // images themselves are not returned.
                    summary.releases.push_back(
                        {row.columnInt64(0), fromDb(row.columnText(1)), fromDb(row.columnText(2)),
                         fromDb(row.columnText(3)), fromDb(row.columnText(4)), row.columnInt64(5)});
                }),
    };
    for (const auto& why : unreadable) {
        if (why) return failed(*why);
    }
    return summary;
}

}  // namespace velmora
