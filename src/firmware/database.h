#pragma once
// The firmware database: a SQLite "*.db3" file beside the executable holding products (splash),
// controllers, releases (software) with their encrypted packages, and the database's own version
// name. The program only reads it; every connection is opened and closed inside one operation.
//
// Texts read from or bound to the database are single bytes carried as Latin-1 QStrings, like the
// ESC's identity texts, so a version text reaches the package key byte for byte. Paths go to
// SQLite in UTF-8.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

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

inline constexpr char kDatabaseFilePattern[] = "*.db3";
// Status line text when a matching file is no firmware database.
inline constexpr char kNoEscDataText[] = "no ESC data found at DB!";

inline constexpr char kOpenDatabaseFail[] = "Open Database Fail.";
inline constexpr char kSqlParseError[] = "SQL parse Error.";
inline constexpr char kProgramNotFound[] = "Program not found.";
inline constexpr char kExecuteQueryFail[] = "Execute Query Fail.";

struct DatabaseSearch {
    enum class Outcome {
        NoMatch,         // no "*.db3" entry at all, or no product title: nothing changes
        Chosen,          // path is the chosen database
        NoneHoldsTitle,  // every match was tried; none lists the title
        OpenFailed,      // path could not be opened; the search stopped there
        NotADatabase,    // path's splash query did not compile: show kNoEscDataText
    };
    Outcome outcome = Outcome::NoMatch;
    QString path;
    // Chosen only: the first dbversion name, nullopt when the version query failed or gave no row.
    std::optional<QString> version;
};

// Tries the "*.db3" entries of exeDir (hidden ones too) in the order the directory gives them,
// without sorting, and chooses the first whose splash table lists productTitle. Only one
// connection is open at a time. Except for NoMatch the caller empties the database version label
// first and, when a version came back, shows it.
DatabaseSearch FindFirmwareDatabase(const QString& exeDir, const QString& productTitle);

// The version names offered for the controller and product, highest release key first, leaving
// out empty names and names ending in "@" or "$". nullopt when the database cannot be opened or
// the list query does not compile (the caller keeps its previous list, lamp and buttons).
// The caller passes the identity texts already trimmed.
std::optional<QStringList> ListSoftware(const QString& dbPath, const QString& controllerName,
                                        const QString& productTitle);

struct PackageRow {
    QString version;     // software.version: shown in the progress text and part of the key
    QByteArray package;  // software.bootloader
};

// The newest release with the version name, or the status text kOpenDatabaseFail,
// kSqlParseError, kProgramNotFound or kExecuteQueryFail.
std::variant<PackageRow, QString> FetchPackage(const QString& dbPath, const QString& controllerName,
                                               const QString& productTitle,
                                               const QString& versionName);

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
    QString error;  // empty on success
    std::optional<QString> databaseVersion;
    QStringList products;
    std::vector<Controller> controllers;
    std::vector<Release> releases;  // highest key first, as the lists show them
};
DatabaseSummary SummariseDatabase(const QString& path);

// Building databases (velmora-fwpack, tests, demos). Both return an empty text on success,
// otherwise the reason.
//
// Creates a new file with the four tables; an existing file is refused. An empty
// databaseVersion leaves the dbversion table empty.
QString CreateFirmwareDatabase(const QString& path, const QString& databaseVersion);

struct ReleaseSpec {
    QString productTitle;
    QString controllerName;
    QString versionText;  // software.version (also the package key's suffix)
    QString versionName;  // software.bootloader_version
    QByteArray package;   // already encrypted (BuildPackage)
};
// Adds one release, creating the product and controller rows when they are not there yet.
QString AddRelease(const QString& path, const ReleaseSpec& release);

}  // namespace velmora
