#pragma once
// Small owning wrappers for a SQLite connection and statement. Every connection and statement lives
// only inside the operation that opened it; the destructors finalise and close on every path.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sql {

enum class OpenMode {
    ReadWrite,        // the firmware database: must exist, is never created
    ReadWriteCreate,  // the package builder
};

// Result of sqlite3_step.
enum class Step { Row, Done, Error };

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }

    // Binds without copying: the bytes must stay unchanged until the statement is finalised.
    bool bindTextStatic(int index, QByteArrayView text);
    // Binds a copy (the builder's parameters are temporaries).
    bool bindText(int index, QByteArrayView text);
    bool bindBlob(int index, QByteArrayView bytes);
    bool bindInt64(int index, int64_t value);
    bool bindNull(int index);

    Step step();

    // Column text as the bytes stored (an SQL NULL gives empty bytes).
    QByteArray columnText(int column);
    // Blob with its byte count; the copy outlives the statement.
    QByteArray columnBlob(int column);
    int64_t columnInt64(int column);
    bool columnIsNull(int column);

    void finalize();

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // path is converted to UTF-8. No busy wait: a locked file fails at once instead of hanging the
    // caller. An empty Connection means the open failed; error (if given) receives the reason.
    static Connection open(const QString& path, OpenMode mode, QString* error = nullptr);

    explicit operator bool() const { return db_ != nullptr; }

    // Compiles one statement from the exact bytes of sql (its byte length is passed along).
    // An empty Statement means the compilation failed.
    Statement prepare(QByteArrayView sql);

    // Runs statements without results; false on the first failure.
    bool exec(const char* sql);

    QString lastError() const;
    int64_t lastInsertRowId() const;
    void close();

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

}  // namespace velmora::sql
