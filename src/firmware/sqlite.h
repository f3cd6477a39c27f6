#pragma once
// Small owning wrappers for a SQLite connection and statement. Every connection and statement lives
// only inside the operation that opened it; the destructors finalise and close on every path.
//
// Every connection works under its own bounds, never the process's: a database file comes from
// outside, and several may be read at once. Its statements share one budget of virtual-machine
// steps (a firmware database's reads take a few dozen per release), which also bounds the
// temporary space a query can fill, since every row written there costs steps. Triggers and
// views in a file never run on the reader's connections.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sql {

enum class OpenMode {
    ReadOnly,         // the firmware database: must exist, is never written
    ReadWrite,        // the package builder adding to its own file
    ReadWriteCreate,  // the package builder making a new file
};

// Steps all statements of one connection may take together before they are stopped.
inline constexpr int64_t kStepBudget = 10'000'000;
// The largest text or blob a reading connection takes: far above any firmware package, far below
// what would strain the memory of the program.
inline constexpr int kMaxReadValueBytes = 32 * 1024 * 1024;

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
    // ReadOnly reads a write-ahead-log database without a log holding content as the unchanging
    // file it is then: no side file is made, and a folder the user may not write to is no bar.
    static Connection open(const QString& path, OpenMode mode, QString* error = nullptr);

    explicit operator bool() const { return db_ != nullptr; }

    // Compiles one statement from the exact bytes of sql (its byte length is passed along).
    // An empty Statement means the compilation failed.
    Statement prepare(QByteArrayView sql);

    // Runs statements without results; false on the first failure.
    bool exec(const char* sql);

    QString lastError() const;
    int64_t lastInsertRowId() const;
    // True once a statement was stopped because the connection had used up kStepBudget; every
    // statement after it fails as well.
    bool budgetSpent() const;
    void close();

    struct Budget;

private:
    Connection(sqlite3* db, std::unique_ptr<Budget> budget);
    sqlite3* db_ = nullptr;
    std::unique_ptr<Budget> budget_;  // on the heap: SQLite keeps its address across moves
};

// The URI SQLite opens for a path: every byte that could end or change the path ("?", "#", "%",
// blanks, bytes above 0x7F) is percent-encoded, so a file name is never read as an option.
QByteArray FileUri(const QString& path, const char* options);

}  // namespace velmora::sql
