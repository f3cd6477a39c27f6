#include "firmware/catalogue_tables.h"

#include <QSet>

#include "firmware/sqlite.h"

namespace velmora {

namespace {

Error unusable(const QString& reason) { return Error{ErrorCode::NotADatabase, reason}; }

}  // namespace

Error StatementFailure(const sql::Connection& db) {
    if (db.budgetSpent()) return Error{ErrorCode::QueryFailed, QString::fromLatin1(kTookTooLong)};
    return unusable(db.lastError());
}

std::optional<Error> CheckTables(sql::Connection& db, std::initializer_list<TableNeed> needs) {
    // The schema as SQLite parsed it, not as its text reads: a view, a virtual table or a virtual
    // table's shadow table each show as what they are.
    for (const TableNeed& need : needs) {
        const QString table = QString::fromLatin1(need.table);
        sql::Statement kind =
            db.prepare("select type from pragma_table_list(?1) where schema='main'");
        if (!kind || !kind.bindTextStatic(1, need.table)) return StatementFailure(db);
        switch (kind.step()) {
            case sql::Step::Done:
                return unusable(QStringLiteral("it has no table %1").arg(table));
            case sql::Step::Error:
                return StatementFailure(db);
            case sql::Step::Row:
                break;
        }
        const QByteArray type = kind.columnText(0);
        if (type == "view") return unusable(QStringLiteral("the table %1 is a view").arg(table));
        if (type == "virtual")
            return unusable(QStringLiteral("the table %1 is a virtual table").arg(table));
        if (type != "table")
            return unusable(QStringLiteral("the table %1 is no ordinary table").arg(table));

        sql::Statement columns = db.prepare("select name,hidden from pragma_table_xinfo(?1)");
        if (!columns || !columns.bindTextStatic(1, need.table)) return StatementFailure(db);
        QSet<QString> stored;  // column names compare without case, as SQLite compares them
        sql::Step step;
        while ((step = columns.step()) == sql::Step::Row) {
            const QString name = QString::fromLatin1(columns.columnText(0));
            // Computed columns run an expression of the file's for every row read.
            if (columns.columnInt64(1) != 0) {
                return unusable(
                    QStringLiteral("the table %1 has a computed column %2").arg(table, name));
            }
            stored.insert(name.toLower());
        }
        if (step == sql::Step::Error) return StatementFailure(db);
        for (const char* column : need.columns) {
            if (!stored.contains(QString::fromLatin1(column))) {
                return unusable(QStringLiteral("the table %1 has no column %2")
                                    .arg(table, QString::fromLatin1(column)));
            }
        }
    }
    return std::nullopt;
}

}  // namespace velmora
