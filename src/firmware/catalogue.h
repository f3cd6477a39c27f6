#pragma once
// The firmware catalogue: the read side of the database, a SQLite "*.db3" file beside the
// executable holding products (splash), controllers, releases (software) with their encrypted
// packages, and the database's own version name. The program only reads it, read-only; every
// connection is opened and closed inside one operation. Writing lives apart, in database_writer.h.
//
// A file comes from outside and is read with care: before a query runs, the tables it names must
// be ordinary tables with those columns (a view under a table's name could compute for ever), and
// each operation's reading is bounded in steps (see sqlite.h). A file that fails either is treated
// as no firmware database.
//
// Texts read from or bound to the database are single bytes carried as Latin-1 QStrings, like the
// ESC's identity texts, so a version text reaches the package key byte for byte. Paths go to
// SQLite in UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/error.h"

namespace velmora {

// The four SQL texts, sent exactly as written (note the two blanks before "and" in the last).
inline constexpr char kSplashQuery[] = "select * from splash where title=?";
inline constexpr char kVersionQuery[] = "select a.name,'ok' as value from dbversion a";
inline constexpr char kListQuery[] =
    "select a.key,a.bootloader_version from software a left join controller b on "
    "a.controller_key=b.key left join splash c on b.splash_key=c.key where b.name=? and "
    "c.title=? order by a.key desc";
inline constexpr char kPackageQuery[] =
    "select a.version,a.bootloader from software a left join controller b on "
    "a.controller_key=b.key left join splash c on b.splash_key=c.key where b.name=? and "
    "c.title=?  and a.bootloader_version=? order by a.key desc";

// Database files are the folder's entries named "*.db3", the extension in any case.
inline constexpr char kDatabaseFileSuffix[] = ".db3";
// Status line text when a matching file is no firmware database.
inline constexpr char kNoEscDataText[] = "no ESC data found at DB!";

inline constexpr char kOpenDatabaseFail[] = "Open Database Fail.";
inline constexpr char kSqlParseError[] = "SQL parse Error.";
inline constexpr char kProgramNotFound[] = "Program not found.";
inline constexpr char kExecuteQueryFail[] = "Execute Query Fail.";

// The database chosen for a product.
struct ChosenDatabase {
    QString path;
    // The first dbversion name, nullopt when the version query failed or gave no row.
    std::optional<QString> version;
};

// Tries the "*.db3" entries of exeDir (hidden ones too) in the order the directory gives them,
// without sorting, and chooses the first whose splash table lists productTitle. Only one
// connection is open at a time. Errors, by code:
//   NoDatabaseFile    no "*.db3" entry at all, or no product title: nothing changes
//   ProductNotListed  every match was tried; none lists the title
//   OpenFailed        a match could not be opened; the search stopped there
//   NotADatabase      a match's splash table is no usable table, its splash query did not
//                     compile, or it took too long to read; its text is kNoEscDataText
// The last two carry the file's path as their innermost context. Except for NoDatabaseFile the
// caller empties the database version label first and, when a version came back, shows it.
Result<ChosenDatabase> FindFirmwareDatabase(const QString& exeDir, const QString& productTitle);

// The same over several folders in turn, each searched as above. A folder without a "*.db3" entry
// or without one listing the title passes the search on to the next; a file that cannot be opened
// or is no database stops it as it does within a folder. NoDatabaseFile when no folder holds an
// entry, ProductNotListed when entries were found but none lists the title.
Result<ChosenDatabase> FindFirmwareDatabase(const QStringList& folders,
                                            const QString& productTitle);

// The user's own database folder, $XDG_DATA_HOME/velmora-usb-link/ (~/.local/share when unset),
// with its trailing separator. A user who may not write beside the program puts the file here.
QString UserDatabaseFolder();
// Where the search looks, in order: the program's folder first, so an installed database keeps
// winning as it always did; then the user's folder (left out when it is the same folder).
QStringList DatabaseFolders(const QString& exeDir);

// A database file named by the user is checked before it is used: it exists, is a regular file
// (a FIFO would block SQLite's open), is readable, at most kMaxDatabaseBytes, and opens as a
// firmware database (its tables can serve every query, and a whole listing reads within the
// bounds). "" when it may be used, otherwise why not.
inline constexpr qint64 kMaxDatabaseBytes = qint64{512} * 1024 * 1024;
QString CheckFirmwareDatabaseFile(const QString& path);
// The database version name of a file, nullopt when the version query fails or gives no row.
std::optional<QString> ReadDatabaseVersion(const QString& path);

// The version names offered for the controller and product, highest release key first, leaving
// out empty names and names ending in "@" or "$". An error (OpenFailed, NotADatabase) when the
// database cannot be opened, its tables cannot serve the list query or the query does not compile,
// and QueryFailed when it took too long to read (the caller keeps its previous list, lamp and
// buttons). The error's text says why.
// The caller passes the identity texts already trimmed.
Result<QStringList> ListSoftware(const QString& dbPath, const QString& controllerName,
                                 const QString& productTitle);

struct PackageRow {
    QString version;     // software.version: shown in the progress text and part of the key
    QByteArray package;  // software.bootloader
};

// The newest release with the version name, or an error whose text is kOpenDatabaseFail
// (OpenFailed), kSqlParseError (NotADatabase: also tables that cannot serve the query),
// kProgramNotFound (ReleaseNotFound) or kExecuteQueryFail (QueryFailed: also a file that took too
// long to read).
Result<PackageRow> FetchPackage(const QString& dbPath, const QString& controllerName,
                                const QString& productTitle, const QString& versionName);

// Offline overview of a database file for the command-line tool.
struct DatabaseSummary {
    struct Controller {
        QString name;
        QString product;  // empty when its product row is missing
    };
    struct Release {
        qint64 key = 0;
        QString product;
        QString controller;
        QString versionText;  // software.version
        QString versionName;  // software.bootloader_version
        qint64 packageBytes = 0;
    };
    std::optional<QString> databaseVersion;
    QStringList products;
    std::vector<Controller> controllers;
    std::vector<Release> releases;  // highest key first, as the lists show them
};
// The error's text names what could not be read.
Result<DatabaseSummary> SummariseDatabase(const QString& path);

}  // namespace velmora
