// firmware list, firmware verify, db: what a firmware database offers, and whether a release in it
// decodes.

#include <QCryptographicHash>
#include <QJsonArray>
#include <variant>

#include "commands.h"
#include "firmware/catalogue.h"
#include "firmware/package.h"

namespace velmora {

namespace {

// The hash as 64 lower-case hex digits.
QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// With 1.9 and 2.0 offered, asking for 2.1 for "this ESC" gives "version 2.1 is not offered for
// this ESC; offered: 1.9, 2.0".
QString NotOfferedText(const QString& version, const QString& forWhat, const QStringList& offered) {
    return offered.isEmpty()
               ? QStringLiteral("version %1 is not offered for %2; none is").arg(version, forWhat)
               : QStringLiteral("version %1 is not offered for %2; offered: %3")
                     .arg(version, forWhat, offered.join(QStringLiteral(", ")));
}

// Call it once the ESC is identified and loadDatabase() has run: the text names the ESC, and
// database() decides between the general guidance and a text that names the given file.
QString NoFirmwareText(EscSession& s) {
    const EscModel& state = s.esc();
    if (s.database().isEmpty()) return s.guidance(Guidance::Unsupported);
    return s.session()
        .lang()
        .text(QStringLiteral("guide_db_lists_nothing"),
              QStringLiteral("ESC %1 (%2, %3) answers, but %4 lists no firmware for it"))
        .arg(state.controllerName, state.productTitle, state.firmwareVersion, s.database());
}

// When nothing at all is offered, the reason from NoFirmwareText takes the place of a list.
QString NotOfferedForEsc(EscSession& s, const QString& version) {
    const QStringList& offered = s.session().offeredVersions();
    if (offered.isEmpty()) {
        return QStringLiteral("version %1 is not offered for this ESC: %2")
            .arg(version, NoFirmwareText(s));
    }
    return NotOfferedText(version, QStringLiteral("this ESC"), offered);
}

// Returns the problem, or an empty text when there is none. An empty path passes unchecked,
// because it stands for the search.
QString CheckDatabaseOption(const QString& db) {
    // The window's check: a regular file (a FIFO would block SQLite's open) that can serve
    // every query within the reading bounds.
    return db.isEmpty() ? QString() : CheckFirmwareDatabaseFile(db);
}

int RunFirmwareList(CommandContext& call) {
    const QString& db = call.args.db;
    // Checked before the session is made, so an unusable file ends the command without an adaptor
    // being touched.
    if (QString e = CheckDatabaseOption(db); !e.isEmpty())
        return call.output.fail(Failure::BadFile, e);
    EscSession s(call);
    // The order matters: the ESC is identified first, then the database is loaded, and only then
    // are the offered versions asked for. The settings are not needed, so only the identity is
    // read.
    if (CliError e = s.connect(EscSession::Read::Identity); e.failed()) return call.output.fail(e);
    s.loadDatabase(db);
    const QStringList versions = s.session().offeredVersions();
    if (versions.isEmpty()) return call.output.fail(Failure::UnsupportedEsc, NoFirmwareText(s));
    QJsonObject o = IdentityJson(s.esc());
    // Taken from the model and not from db, which is empty when the search chose the file.
    o["database"] = s.esc().databasePath;
    o["versions"] = QJsonArray::fromStringList(versions);
    QString text;
    // Escaped for the text form only; the JSON array holds the versions as they are.
    for (const QString& v : versions) text += PlainText(v) + QLatin1Char('\n');
    call.output.result(o, text);
    return kExitOk;
}

// Works on the file alone, without a session or an adaptor. No ESC is there to supply the title
// and controller, so both must be given as options.
int RunFirmwareVerify(CommandContext& call) {
    const Arguments& a = call.args;
    if (a.db.isEmpty() || a.title.isEmpty() || a.controller.isEmpty()) {
        return call.usage(QStringLiteral("firmware verify needs --db, --title and --controller"));
    }
    if (QString e = CheckDatabaseOption(a.db); !e.isEmpty())
        return call.output.fail(Failure::BadFile, e);
    // The caller must have made sure that there is an operand: first() may not be called on an
    // empty list.
    const QString& version = call.operands.first();
    auto row = FetchPackage(a.db, a.controller, a.title, version);
    // Only a missing release is reported as NotOffered, together with the versions that are there;
    // every other error of the fetch ends as BadFile below.
    if (!row && row.error().code == ErrorCode::ReleaseNotFound) {
        const auto listed = ListSoftware(a.db, a.controller, a.title);
        // The list only serves the message. If it cannot be read, an empty one is used and the
        // failure stays NotOffered.
        const QStringList offered = listed ? *listed : QStringList();
        return call.output.fail(
            Failure::NotOffered,
            NotOfferedText(version, QStringLiteral("%1 / %2").arg(a.title, a.controller), offered),
            QJsonObject{{"offered", QJsonArray::fromStringList(offered)}});
    }
    if (!row) return call.output.fail(Failure::BadFile, row.error().text);
    const auto& release = *row;
    // Decoding is the check itself: a package that does not decode fails as BadFile. The sizes and
    // hashes below are those of the decoded images, not of the stored package.
    const auto decoded = DecodePackage(release.package, release.version);
    if (!decoded) return call.output.fail(Failure::BadFile, decoded.error().text);
    const auto& images = *decoded;
    const QString sha1 = Sha256(images.image1), sha2 = Sha256(images.image2);
    // Named as the user asked for it; the stored version text stays in the JSON, as it was.
    call.output.result(
        QJsonObject{{"version", release.version},
                    {"name", version},
                    {"image1", QJsonObject{{"bytes", images.image1.size()}, {"sha256", sha1}}},
                    {"image2", QJsonObject{{"bytes", images.image2.size()}, {"sha256", sha2}}}},
        QStringLiteral("Version: %1\n"
                       "Image 1: %2 bytes, SHA-256 %3\n"
                       "Image 2: %4 bytes, SHA-256 %5\n")
            .arg(PlainText(version), QString::number(images.image1.size()), sha1,
                 QString::number(images.image2.size()), sha2));
    return kExitOk;
}

// Needs no ESC, only the file named by the operand. Each loop fills the JSON and the text side by
// side, with values left as they are in the JSON and escaped in the text.
int RunDatabaseSummary(CommandContext& call) {
    const auto found = SummariseDatabase(call.operands.first());
    if (!found) return call.output.fail(Failure::BadFile, found.error().text);
    const auto& summary = *found;
    // A database without a version is no failure; both forms then show an empty one.
    const QString version = summary.databaseVersion.value_or(QString());
    QJsonArray releases;
    QString releaseLines;
    for (const auto& r : summary.releases) {
        releases << QJsonObject{{"product", r.product},
                                {"controller", r.controller},
                                {"version", r.versionText},
                                {"name", r.versionName},
                                {"packageBytes", r.packageBytes}};
        // Product Alpha, controller C1, name 2.0 and version text 0200 give "  Alpha / C1: 2.0
        // (version 0200)".
        releaseLines += QStringLiteral("  %1 / %2: %3 (version %4)\n")
                            .arg(PlainText(r.product), PlainText(r.controller),
                                 PlainText(r.versionName), PlainText(r.versionText));
    }
    QJsonArray controllers;
    QString controllerLines;
    for (const auto& c : summary.controllers) {
        controllers << QJsonObject{{"name", c.name}, {"product", c.product}};
        controllerLines +=
            QStringLiteral("  %1 (%2)\n").arg(PlainText(c.name), PlainText(c.product));
    }
    // controllerLines and releaseLines go in as they are, since their values were escaped one by
    // one. Escaping them again would turn their line breaks into \x0a and double the backslashes.
    call.output.result(
        QJsonObject{{"databaseVersion", version},
                    {"products", QJsonArray::fromStringList(summary.products)},
                    {"controllers", controllers},
                    {"releases", releases}},
        QStringLiteral("Database version: %1\n"
                       "Products: %2\n"
                       "Controllers:\n%3"
                       "Releases:\n%4")
            .arg(PlainText(version), PlainText(summary.products.join(QStringLiteral(", "))),
                 controllerLines, releaseLines));
    return kExitOk;
}

}  // namespace velmora
