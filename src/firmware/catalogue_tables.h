#pragma once
// Whether a database file's tables can serve the catalogue's queries, checked before any of them
// runs. A file from outside could put a view or a virtual table under a table's name, and a view
// may compute without end; only ordinary tables holding stored columns are read.

#include <QString>
#include <initializer_list>
#include <optional>

#include "base/error.h"

namespace velmora {

namespace sql {
class Connection;
}

// One table a query reads, with the columns it names.
struct TableNeed {
    const char* table;
    std::initializer_list<const char*> columns;
};

// nullopt when every table exists as an ordinary table with the columns, none of them computed.
// Otherwise NotADatabase with the reason as text ("the table software is a view"), or QueryFailed
// when the file took more than its step budget to read.
std::optional<Error> CheckTables(sql::Connection& db, std::initializer_list<TableNeed> needs);

// The reason of a statement that failed on db, telling a spent step budget apart.
Error StatementFailure(const sql::Connection& db);

inline constexpr char kTookTooLong[] = "it took too long to read";

}  // namespace velmora
