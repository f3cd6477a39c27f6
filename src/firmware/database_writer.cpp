/*
 * Builds the SQLite firmware database that the reading side queries: one function creates an empty
 * file with its tables, the other adds a release to an existing file. Both check their texts
 * before touching the file, then do their writes inside one transaction on a connection of their
 * own. A release hangs on a controller row and that on a product row, so AddRelease settles the
 * keys from the product downwards and passes each one on. Creation has to come first, because
 * adding refuses a missing file.
 */
#include "firmware/database_writer.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "firmware/sqlite.h"

namespace velmora {
namespace {

// The tool reads every text of the database as Latin-1; a character beyond it would be stored as
// "?" and the release could never be found under the name the user gave.
Result<void> latin1Only(const char* what, const QString& text) {
    // The test goes by UTF-16 unit: U+00E9 passes, U+20AC does not, and a character held as a
    // surrogate pair fails on its first half. An empty text passes.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return Error{ErrorCode::InvalidInput,
                         QStringLiteral("the %1 \"%2\" has characters outside Latin-1; not stored")
                             .arg(QLatin1String(what), text)};
        }
    }
    return {};
}

Error writeFailed(const QString& text) { return Error{ErrorCode::WriteFailed, text}; }

}  // namespace

Result<void> CreateFirmwareDatabase(const QString& path, const QString& databaseVersion) {
    if (auto checked = latin1Only("database version", databaseVersion); !checked) return checked;
    if (QFileInfo::exists(path)) {
        return Error{ErrorCode::AlreadyExists, QStringLiteral("%1 already exists").arg(path)};
    }
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWriteCreate, &error);
    if (!db) {
        return Error{ErrorCode::OpenFailed,
                     QStringLiteral("cannot create %1: %2").arg(path, error)};
    }
    // A half-made file would block the next attempt ("already exists"), so it goes.
    auto fail = [&](const QString& what) {
        // The reason is read while the connection is still open, and the file is removed only
        // after the connection has been closed.
        const QString reason = QStringLiteral("%1: %2").arg(what, db.lastError());
        db.close();
        QFile::remove(path);
        return writeFailed(reason);
    };
    // The transaction begun here stays open until the commit at the end. In SQLite an "integer
    // primary key" column is the rowid itself, so inserts may leave key out and still get one.
    if (!db.exec("begin;"
                 "create table splash(key integer primary key, title text);"
                 "create table controller(key integer primary key, name text, "
                 "splash_key integer);"
                 "create table software(key integer primary key, controller_key integer, "
                 "version text, bootloader blob, bootloader_version text);"
                 "create table dbversion(name text);")) {
        return fail(QStringLiteral("cannot create the tables"));
    }
    if (!databaseVersion.isEmpty()) {
        bool stored = false;
        // The statement lives only inside this if, so it is gone before fail closes the
        // connection; stored carries the result out.
        if (sql::Statement insert = db.prepare("insert into dbversion(name) values(?)")) {
            stored =
                insert.bindText(1, databaseVersion.toLatin1()) && insert.step() == sql::Step::Done;
        }
        if (!stored) return fail(QStringLiteral("cannot store the database version"));
    }
    if (!db.exec("commit")) return fail(QStringLiteral("cannot commit"));
    return {};
}

namespace {

// Key of the first row matching the lookup, inserting one with the insert statement when none.
std::optional<qint64> findOrInsert(sql::Connection& db, const char* lookupSql,
                                   const char* insertSql, const QByteArray& text,
                                   std::optional<qint64> parent) {
    {
        // The lookup has a block of its own so that it ends before the insert is prepared. Without
        // a parent the SQL has one parameter; with one, its key is the second parameter in both
        // statements.
        sql::Statement lookup = db.prepare(lookupSql);
        if (!lookup || !lookup.bindText(1, text)) return std::nullopt;
        if (parent && !lookup.bindInt64(2, *parent)) return std::nullopt;
        const sql::Step step = lookup.step();
        if (step == sql::Step::Row) return lookup.columnInt64(0);
        // Only a lookup that finished without a row goes on to the insert; inserting after an
        // error could duplicate an existing row.
        if (step == sql::Step::Error) return std::nullopt;
    }
    sql::Statement insert = db.prepare(insertSql);
    if (!insert || !insert.bindText(1, text)) return std::nullopt;
    if (parent && !insert.bindInt64(2, *parent)) return std::nullopt;
    if (insert.step() != sql::Step::Done) return std::nullopt;
    // This is the new row's key, because key is the rowid in the tables created above.
    return db.lastInsertRowId();
}

}  // namespace

Result<void> AddRelease(const QString& path, const ReleaseSpec& release) {
    for (const auto& [what, text] : {std::pair{"title", &release.productTitle},
                                     std::pair{"controller", &release.controllerName},
                                     std::pair{"version", &release.versionText},
                                     std::pair{"version name", &release.versionName}}) {
        if (auto checked = latin1Only(what, *text); !checked) return checked;
    }
    if (!QFileInfo::exists(path)) {
        return Error{ErrorCode::OpenFailed, QStringLiteral("%1 does not exist").arg(path)};
    }
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite, &error);
    if (!db) {
        return Error{ErrorCode::OpenFailed, QStringLiteral("cannot open %1: %2").arg(path, error)};
    }
    // Product, controller and release are committed together. A return before the commit leaves
    // the transaction open, and SQLite rolls that back when the connection closes, so no product
    // or controller stays behind without its release.
    if (!db.exec("begin"))
        return writeFailed(QStringLiteral("cannot write: %1").arg(db.lastError()));

    const auto productKey = findOrInsert(
        db, "select key from splash where title=? order by key limit 1",
        "insert into splash(title) values(?)", release.productTitle.toLatin1(), std::nullopt);
    if (!productKey) {
        return writeFailed(QStringLiteral("cannot store the product: %1").arg(db.lastError()));
    }
    // The lookup includes the product's key, so one controller name under two products gives two
    // rows, each with its own releases.
    const auto controllerKey = findOrInsert(
        db, "select key from controller where name=? and splash_key=? order by key limit 1",
        "insert into controller(name, splash_key) values(?, ?)", release.controllerName.toLatin1(),
        productKey);
    if (!controllerKey) {
        return writeFailed(QStringLiteral("cannot store the controller: %1").arg(db.lastError()));
    }

    // Nothing looks for an existing release: adding the same version name twice stores two rows.
    // SQLite normally gives a new row the highest key plus one, and the read queries sort by key
    // downwards, so the later one comes first.
    sql::Statement insert = db.prepare(
        "insert into software(controller_key, version, bootloader, bootloader_version) "
        "values(?, ?, ?, ?)");
    if (!insert || !insert.bindInt64(1, *controllerKey) ||
        !insert.bindText(2, release.versionText.toLatin1()) ||
        !insert.bindBlob(3, release.package) ||
        !insert.bindText(4, release.versionName.toLatin1()) || insert.step() != sql::Step::Done) {
        return writeFailed(QStringLiteral("cannot store the release: %1").arg(db.lastError()));
    }
    insert.finalize();
    if (!db.exec("commit"))
        return writeFailed(QStringLiteral("cannot commit: %1").arg(db.lastError()));
    return {};
}

}  // namespace velmora
