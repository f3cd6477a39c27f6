#include "firmware/catalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include "firmware/sqlite.h"

namespace velmora {
namespace {

QString fromDb(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// Version names ending in these marks stay in the database but are never offered.
bool listable(const QString& name) {
    return !name.isEmpty() && !name.endsWith(QLatin1Char('@')) && !name.endsWith(QLatin1Char('$'));
}

}  // namespace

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
    bool anyFile = false;
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (!name.endsWith(QLatin1String(kDatabaseFileSuffix), Qt::CaseInsensitive)) continue;
        anyFile = true;
        const QString path = dir.filePath(name);
        sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite);
        if (!db)
            return Error{ErrorCode::OpenFailed, QString::fromLatin1(kOpenDatabaseFail), {path}};

        sql::Statement splash = db.prepare(kSplashQuery);
        if (!splash) {
            return Error{ErrorCode::NotADatabase, QString::fromLatin1(kNoEscDataText), {path}};
        }
        splash.bindTextStatic(1, title);
        if (splash.step() != sql::Step::Row) continue;  // closes this file before the next
        splash.finalize();

        ChosenDatabase chosen{path, std::nullopt};
        sql::Statement version = db.prepare(kVersionQuery);
        if (version && version.step() == sql::Step::Row) {
            chosen.version = fromDb(version.columnText(0));
        }
        return chosen;
    }
    if (!anyFile) return noFile;
    return Error{ErrorCode::ProductNotListed,
                 QStringLiteral("no database lists %1").arg(productTitle),
                 {exeDir}};
}

Result<ChosenDatabase> FindFirmwareDatabase(const QStringList& folders,
                                            const QString& productTitle) {
    bool anyFile = false;
    for (const QString& folder : folders) {
        auto found = FindFirmwareDatabase(folder, productTitle);
        if (found) return found;
        switch (found.error().code) {
            case ErrorCode::ProductNotListed:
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
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/velmora-usb-link/");
}

QStringList DatabaseFolders(const QString& exeDir) {
    QStringList folders{exeDir};
    const QString user = UserDatabaseFolder();
    if (QDir::cleanPath(QFileInfo(user).absoluteFilePath()) !=
        QDir::cleanPath(QFileInfo(exeDir).absoluteFilePath())) {
        folders.append(user);
    }
    return folders;
}

QString CheckFirmwareDatabaseFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("%1 does not exist").arg(path);
    // Checked before SQLite opens it: a FIFO would block the open.
    if (!info.isFile()) return QStringLiteral("%1 is not a regular file").arg(path);
    if (!info.isReadable()) return QStringLiteral("%1 cannot be read").arg(path);
    if (info.size() > kMaxDatabaseBytes) {
        return QStringLiteral("%1 is larger than %2 MiB; no firmware database is that large")
            .arg(path)
            .arg(kMaxDatabaseBytes / (1024 * 1024));
    }
    if (ListSoftware(path, QString(), QString())) return QString();
    return QStringLiteral("%1 cannot be opened as a firmware database").arg(path);
}

std::optional<QString> ReadDatabaseVersion(const QString& path) {
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite);
    if (!db) return std::nullopt;
    sql::Statement version = db.prepare(kVersionQuery);
    if (!version || version.step() != sql::Step::Row) return std::nullopt;
    return fromDb(version.columnText(0));
}

Result<QStringList> ListSoftware(const QString& dbPath, const QString& controllerName,
                                 const QString& productTitle) {
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadWrite);
    if (!db) return Error{ErrorCode::OpenFailed, QString::fromLatin1(kOpenDatabaseFail), {dbPath}};
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    sql::Statement list = db.prepare(kListQuery);
    if (!list) return Error{ErrorCode::NotADatabase, QString::fromLatin1(kSqlParseError), {dbPath}};
    list.bindTextStatic(1, controller);
    list.bindTextStatic(2, title);
    QStringList names;
    while (list.step() == sql::Step::Row) {
        const QString name = fromDb(list.columnText(1));
        if (listable(name)) names.append(name);
    }
    return names;
}

Result<PackageRow> FetchPackage(const QString& dbPath, const QString& controllerName,
                                const QString& productTitle, const QString& versionName) {
    auto fail = [&](ErrorCode code, const char* text) {
        return Error{code, QString::fromLatin1(text), {dbPath}};
    };
    sql::Connection db = sql::Connection::open(dbPath, sql::OpenMode::ReadWrite);
    if (!db) return fail(ErrorCode::OpenFailed, kOpenDatabaseFail);
    const QByteArray controller = controllerName.toLatin1();
    const QByteArray title = productTitle.toLatin1();
    const QByteArray name = versionName.toLatin1();
    sql::Statement query = db.prepare(kPackageQuery);
    if (!query) return fail(ErrorCode::NotADatabase, kSqlParseError);
    query.bindTextStatic(1, controller);
    query.bindTextStatic(2, title);
    query.bindTextStatic(3, name);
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

Result<DatabaseSummary> SummariseDatabase(const QString& path) {
    DatabaseSummary summary;
    QString error;
    sql::Connection db = sql::Connection::open(path, sql::OpenMode::ReadWrite, &error);
    if (!db) {
        return Error{ErrorCode::OpenFailed, QStringLiteral("cannot open %1: %2").arg(path, error)};
    }
    auto failed = [&](ErrorCode code, const char* what) {
        return Error{
            code, QStringLiteral("%1: %2").arg(QString::fromLatin1(what), db.lastError()), {path}};
    };

    if (sql::Statement version = db.prepare(kVersionQuery); !version) {
        return failed(ErrorCode::NotADatabase, "no dbversion table");
    } else if (const sql::Step step = version.step(); step == sql::Step::Row) {
        summary.databaseVersion = fromDb(version.columnText(0));
    } else if (step == sql::Step::Error) {
        return failed(ErrorCode::QueryFailed, "reading dbversion");
    }

    sql::Statement products = db.prepare("select title from splash order by key");
    if (!products) return failed(ErrorCode::NotADatabase, "no splash table");
    sql::Step step;
    while ((step = products.step()) == sql::Step::Row) {
        summary.products.append(fromDb(products.columnText(0)));
    }
    if (step == sql::Step::Error) return failed(ErrorCode::QueryFailed, "reading splash");

    sql::Statement controllers = db.prepare(
        "select b.name,c.title from controller b left join splash c on b.splash_key=c.key "
        "order by b.key");
    if (!controllers) return failed(ErrorCode::NotADatabase, "no controller table");
    while ((step = controllers.step()) == sql::Step::Row) {
        summary.controllers.push_back(
            {fromDb(controllers.columnText(0)), fromDb(controllers.columnText(1))});
    }
    if (step == sql::Step::Error) return failed(ErrorCode::QueryFailed, "reading controller");

    sql::Statement releases = db.prepare(
        "select a.key,c.title,b.name,a.version,a.bootloader_version,length(a.bootloader) "
        "from software a left join controller b on a.controller_key=b.key left join splash c "
        "on b.splash_key=c.key order by a.key desc");
    if (!releases) return failed(ErrorCode::NotADatabase, "no software table");
    while ((step = releases.step()) == sql::Step::Row) {
        summary.releases.push_back({releases.columnInt64(0), fromDb(releases.columnText(1)),
                                    fromDb(releases.columnText(2)), fromDb(releases.columnText(3)),
                                    fromDb(releases.columnText(4)), releases.columnInt64(5)});
    }
    if (step == sql::Step::Error) return failed(ErrorCode::QueryFailed, "reading software");
    return summary;
}

}  // namespace velmora
