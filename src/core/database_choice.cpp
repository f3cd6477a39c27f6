#include "core/database_choice.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/file_io.h"
#include "core/main_controller.h"
#include "firmware/catalogue.h"

namespace velmora {

namespace {
// A path, not a document: anything longer is not ours.
constexpr qint64 kMaxMemoryBytes = 64 * 1024;
}  // namespace

QString RememberedDatabaseFile() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velmora-usb-link/firmware-database");
}

QString ReadRememberedDatabase(const QString& memoryFile) {
    const FileRead read = ReadRegularFile(memoryFile, kMaxMemoryBytes);
    if (!read.ok()) return QString();
    const QString path = QString::fromUtf8(read.bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
    // Only what we wrote: a relative path would depend on the folder the program starts in.
    return QDir::isAbsolutePath(path) ? path : QString();
}

QString RememberDatabase(const QString& memoryFile, const QString& path) {
    return WriteFileAtomically(memoryFile, path.toUtf8() + '\n');
}

void MainController::restoreChosenDatabase() {
    // A remembered file that is gone or no database any more leaves the search to find one; the
    // start shows no box for it.
    if (!databaseMemory_.isEmpty())
        session_.chooseDatabase(ReadRememberedDatabase(databaseMemory_));
}

void MainController::openFirmwareDatabase(const QString& path) {
    // Chosen during an exchange: the database changes once the link is free, never under it.
    if (linkBusy()) {
        databaseToOpen_ = path;
        return;
    }
    if (QString error = CheckFirmwareDatabaseFile(path); !error.isEmpty()) return tell(error);
    const QString chosen = QFileInfo(path).absoluteFilePath();
    session_.chooseDatabase(chosen);
    session_.loadFirmwareDatabase();
    // An ESC shown with the old database's versions is identified afresh by the next pass, which
    // fills the version list from this one and reads its settings.
    if (session_.link().escConnected()) session_.identifyAgain();
    updateGuidance();
    if (databaseMemory_.isEmpty()) return;
    if (const QString error = RememberDatabase(databaseMemory_, chosen); !error.isEmpty()) {
        tell(lang_
                 .text(QStringLiteral("db_not_remembered"),
                       QStringLiteral("The firmware database is used now, but it could not be "
                                      "remembered for the next start: %1"))
                 .arg(error));
    }
}

}  // namespace velmora
