#include "core/settings_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "link/adaptor_lock.h"
#include "settings/settings.h"

namespace velmora {

namespace {

constexpr qint64 kMaxBackupBytes = 1 << 20;
// Sequence numbers have six digits; a folder that used them up gets no more.
constexpr qint64 kMaxSequence = 999999;
// Two programs saving for the same kind of ESC at once each take the next free number.
constexpr int kNameAttempts = 100;
// A backup this young is never removed: the run that made it, or a run at the same time, may still
// be about to name it to the user.
constexpr qint64 kKeptYoungerThanSecs = 24 * 60 * 60;
// Another run holds the folder's lock for moments only; a run that cannot have it soon goes on
// without trimming rather than hold up the change the user asked for.
constexpr int kLockWaitMs = 1000;
constexpr int kLockRetryMs = 20;

// Letters, digits, '.', '-' and '_' stay; every other byte of the UTF-8 text becomes %XX, and so
// does a leading '.', which would hide the file. Reversible, and free of '+' and '/'.
QString EscapeNamePart(const QString& text) {
    QString out;
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || (c == '.' && i > 0);
        out += plain
                   ? QString(QLatin1Char(c))
                   : QStringLiteral("%%1").arg(uint(uint8_t(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

struct OwnBackup {
    qint64 sequence;
    QString path;
    QDateTime modified;
};

// This ESC's backups: regular files (no links) named by BackupSettings, highest number first. A
// count of other than six digits is not one of ours.
std::vector<OwnBackup> ListOwnBackups(const QString& folder, const QString& prefix) {
    const QRegularExpression name(QStringLiteral("^%1(\\d{6})\\+\\d{8}-\\d{6}\\.json$")
                                      .arg(QRegularExpression::escape(prefix)));
    std::vector<OwnBackup> own;
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList({prefix + u'*'}, QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        const auto m = name.match(entry.fileName());
        if (m.hasMatch())
            own.push_back({m.captured(1).toLongLong(), entry.filePath(), entry.lastModified()});
    }
    std::sort(own.begin(), own.end(),
              [](const OwnBackup& a, const OwnBackup& b) { return a.sequence > b.sequence; });
    return own;
}

// The backups folder's lock: held while a run names, writes and trims. Not held when another run
// keeps it beyond a short wait, or when the lock file is not a plain file of ours (a link is never
// followed).
AdaptorLock LockFolder(const QString& folder) {
    const std::string path =
        QFile::encodeName(QDir(folder).filePath(QLatin1String(kBackupsLockName))).toStdString();
    QDeadlineTimer deadline(kLockWaitMs);
    for (;;) {
        AdaptorLock lock = AdaptorLock::Acquire(path, CreateLockFile::Yes);
        if (lock.held() || lock.heldBy().isEmpty() || deadline.hasExpired()) return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMs));
    }
}

// Makes a backup count as written now, so that no run trims it for a day. False when it is gone or
// not a plain file any more.
bool TouchBackup(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    const bool touched =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::futimens(fd, nullptr) == 0;
    ::close(fd);
    return touched;
}

// Beyond the highest kBackupsKeptPerEsc, removes what is older than a day, never the one just
// written. Runs under the folder's lock.
void TrimOldBackups(const QString& folder, const QString& prefix, const QString& justWritten) {
    const QDateTime youngSince = QDateTime::currentDateTimeUtc().addSecs(-kKeptYoungerThanSecs);
    const std::vector<OwnBackup> own = ListOwnBackups(folder, prefix);
    for (size_t i = kBackupsKeptPerEsc; i < own.size(); ++i) {
        const OwnBackup& old = own[i];
        // A time in the future (a clock put back) counts as young.
        if (old.path == justWritten || !old.modified.isValid() || old.modified > youngSince)
            continue;
        QFile::remove(old.path);
    }
}

QString NoFreeName(const QString& folder, const std::vector<OwnBackup>& own) {
    if (own.empty() || own.front().sequence < kMaxSequence)
        return QStringLiteral("no free file name in %1").arg(folder);
    return QStringLiteral("no free file name in %1: %2 holds the highest number there is")
        .arg(folder, QDir::toNativeSeparators(own.front().path));
}

}  // namespace

QString DefaultSettingsBackupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora-usb-link/settings");
}

SettingsFile SettingsFromBlock(const EscModel& state) {
    SettingsRecord record{};
    std::copy_n(state.settingsBlock.begin(), record.size(), record.begin());
    return SettingsFileOfRecord(state.productTitle, state.controllerName, state.firmwareVersion,
                                record);
}

QString BackupNamePrefix(const QString& productTitle, const QString& controllerName) {
    return EscapeNamePart(productTitle) + u'+' + EscapeNamePart(controllerName) + u'+';
}

SettingsBackup BackupSettings(const QString& folder, const SettingsFile& file,
                              const QDateTime& now) {
    using Outcome = SettingsBackup::Outcome;
    if (!QDir().mkpath(folder))
        return {Outcome::Failed, {}, QStringLiteral("cannot create %1").arg(folder)};
    const AdaptorLock lock = LockFolder(folder);
    const QString prefix = BackupNamePrefix(file.productTitle, file.controllerName);
    const QByteArray bytes = SettingsFileBytes(file);
    const std::vector<OwnBackup> before = ListOwnBackups(folder, prefix);
    // Named again only under the lock: touched, it is safe from every run's trimming for a day.
    if (lock.held() && !before.empty()) {
        const FileRead newest = ReadRegularFile(before.front().path, kMaxBackupBytes);
        if (newest.ok() && newest.bytes == bytes && TouchBackup(before.front().path))
            return {Outcome::SameAsNewest, before.front().path, {}};
    }

    // The name is taken with an exclusive create, so a file (or link) of that name is never
    // replaced; the content then replaces that empty file atomically.
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    qint64 sequence = before.empty() ? 1 : before.front().sequence + 1;
    QString path;
    for (int attempt = 0; attempt < kNameAttempts && sequence <= kMaxSequence;
         ++attempt, ++sequence) {
        const QString candidate = QDir(folder).filePath(
            prefix + QStringLiteral("%1").arg(sequence, 6, 10, QLatin1Char('0')) + u'+' + stamp +
            QStringLiteral(".json"));
        QFile reserve(candidate);
        if (reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            path = candidate;
            break;
        }
        if (!QFileInfo(candidate).exists() && !QFileInfo(candidate).isSymLink()) {
            return {Outcome::Failed,
                    {},
                    QStringLiteral("%1: %2").arg(candidate, reserve.errorString())};
        }
    }
    if (path.isEmpty())
        return {Outcome::Failed, {}, NoFreeName(folder, ListOwnBackups(folder, prefix))};
    if (QString error = WriteFileAtomically(path, bytes); !error.isEmpty()) {
        QFile::remove(path);
        return {Outcome::Failed, {}, error};
    }
    if (lock.held()) TrimOldBackups(folder, prefix, path);
    return {Outcome::Written, path, {}};
}

}  // namespace velmora
