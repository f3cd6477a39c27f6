#include "firmware/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace velmora::sql {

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

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection Connection::open(const QString& path, OpenMode mode, QString* error) {
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    Connection connection(db);  // closes the handle SQLite may return even on failure
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                   : QString::fromUtf8(sqlite3_errstr(rc));
        }
        return Connection();
    }
    sqlite3_busy_timeout(db, 0);
    return connection;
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

void Connection::close() {
    if (db_ != nullptr) sqlite3_close(std::exchange(db_, nullptr));
}

}  // namespace velmora::sql
