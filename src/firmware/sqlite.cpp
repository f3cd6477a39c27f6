#include "firmware/sqlite.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <utility>

namespace velmora::sql {

struct Connection::Budget {
    int64_t steps = 0;
    bool spent = false;
};

namespace {

constexpr int kStepsPerCheck = 1000;

int countSteps(void* context) {
    auto* budget = static_cast<Connection::Budget*>(context);
    budget->steps += kStepsPerCheck;
    if (budget->steps > kStepBudget) budget->spent = true;
    return budget->spent ? 1 : 0;  // non-zero interrupts the running statement
}

// The bounds every connection gets, and for a reader those that keep a file's own SQL from running.
void applyBounds(sqlite3* db, Connection::Budget* budget, OpenMode mode) {
    sqlite3_busy_timeout(db, 0);
    sqlite3_progress_handler(db, kStepsPerCheck, countSteps, budget);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
    if (mode != OpenMode::ReadOnly) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxReadValueBytes);
}

// A side file with content the database depends on; reading without it would show stale data.
bool holdsContent(const QString& file) {
    const QFileInfo info(file);
    return info.exists() && (!info.isFile() || info.size() > 0);
}

// The file's header names the write-ahead log as its journal (format versions 2). Only a regular
// file is looked at: opening a FIFO would block.
bool inWriteAheadLogMode(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith(QByteArrayView("SQLite format 3\0", 16)) &&
           (header[18] == 2 || header[19] == 2);
}

}  // namespace

QByteArray FileUri(const QString& path, const char* options) {
    QString absolute = QFileInfo(path).absoluteFilePath();
    // An empty authority keeps a path that starts with "//" from being read as a host name.
    QByteArray uri = "file://";
    if (!absolute.startsWith(QLatin1Char('/'))) uri += '/';  // a drive letter
    uri += QUrl::toPercentEncoding(absolute, "/:");
    if (options != nullptr && *options != '\0') uri += QByteArray("?") + options;
    return uri;
}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        finalize();
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

bool Statement::bindTextStatic(int index, QByteArrayView text) {
    // A zero-length view may carry a null pointer, which SQLite would bind as NULL, not as ''.
    const char* data = text.isEmpty() ? "" : text.data();
    return sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_STATIC) ==
           SQLITE_OK;
}

bool Statement::bindText(int index, QByteArrayView text) {
    const char* data = text.isEmpty() ? "" : text.data();
    return sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool Statement::bindBlob(int index, QByteArrayView bytes) {
    // A zero-length blob, not NULL, so the builder stores an empty package faithfully.
    return sqlite3_bind_blob(stmt_, index, bytes.isEmpty() ? "" : bytes.data(),
                             static_cast<int>(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindInt64(int index, int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

bool Statement::bindNull(int index) { return sqlite3_bind_null(stmt_, index) == SQLITE_OK; }

Step Statement::step() {
    if (stmt_ == nullptr) return Step::Error;
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return Step::Row;
        case SQLITE_DONE:
            return Step::Done;
        default:
            return Step::Error;
    }
}

QByteArray Statement::columnText(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr ? QByteArray() : QByteArray(text, size);
}

QByteArray Statement::columnBlob(int column) {
    // The pointer first, then the count, as SQLite asks; the pointer is used before finalising.
    const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return blob == nullptr || size <= 0 ? QByteArray() : QByteArray(blob, size);
}

int64_t Statement::columnInt64(int column) { return sqlite3_column_int64(stmt_, column); }

bool Statement::columnIsNull(int column) {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::finalize() {
    if (stmt_ != nullptr) sqlite3_finalize(std::exchange(stmt_, nullptr));
}

Connection::Connection(sqlite3* db, std::unique_ptr<Budget> budget)
    : db_(db), budget_(std::move(budget)) {}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), budget_(std::move(other.budget_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        budget_ = std::move(other.budget_);
    }
    return *this;
}

Connection Connection::open(const QString& path, OpenMode mode, QString* error) {
    // Always the URI form: SQLite may be built to read any name starting with "file:" as one.
    const char* options = mode == OpenMode::ReadOnly    ? "mode=ro"
                          : mode == OpenMode::ReadWrite ? "mode=rw"
                                                        : "mode=rwc";
    int flags = SQLITE_OPEN_URI;
    flags |= mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;

    auto attempt = [&](const char* uriOptions) -> Connection {
        auto budget = std::make_unique<Budget>();
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(FileUri(path, uriOptions).constData(), &db, flags, nullptr);
        Connection connection(db, std::move(budget));  // closes what SQLite returns even on failure
        if (rc != SQLITE_OK) {
            if (error != nullptr) {
                *error = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
            }
            return Connection();
        }
        applyBounds(db, connection.budget_.get(), mode);
        return connection;
    };
    // A write-ahead-log database is read through its "-wal" and "-shm" side files, which a reader
    // makes when they are missing and cannot remove again, and cannot make in a folder the user
    // may not write to. With no log holding content the file alone is the whole database, read
    // as the unchanging file it then is.
    if (mode == OpenMode::ReadOnly && inWriteAheadLogMode(path) &&
        !holdsContent(path + QStringLiteral("-wal")))
        options = "mode=ro&immutable=1";
    return attempt(options);
}

Statement Connection::prepare(QByteArrayView sql) {
    if (db_ == nullptr) return Statement();
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    Statement statement(stmt);
    if (rc != SQLITE_OK) return Statement();
    return statement;
}

bool Connection::exec(const char* sql) {
    return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString Connection::lastError() const {
    return db_ != nullptr ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

int64_t Connection::lastInsertRowId() const {
    return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

bool Connection::budgetSpent() const { return budget_ != nullptr && budget_->spent; }

void Connection::close() {
    // The budget outlives the handle: SQLite may still call the progress handler while closing.
    if (db_ != nullptr) sqlite3_close(std::exchange(db_, nullptr));
}

}  // namespace velmora::sql
