#include "core/settings_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "base/file_io.h"
#include "settings/settings.h"

namespace velmora {

namespace {

constexpr qint64 kMaxBackupBytes = 1 << 20;
// Sequence numbers have at most this many digits; a folder that used them up gets no more.
constexpr qint64 kMaxSequence = 999999999;
// Two programs saving for the same kind of ESC at once each take the next free number.
constexpr int kNameAttempts = 100;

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
};

// This ESC's backups: regular files (no links) named by BackupSettings, newest first.
std::vector<OwnBackup> ListOwnBackups(const QString& folder, const QString& prefix) {
    const QRegularExpression name(QStringLiteral("^%1(\\d{1,9})\\+\\d{8}-\\d{6}\\.json$")
                                      .arg(QRegularExpression::escape(prefix)));
    std::vector<OwnBackup> own;
    const QDir dir(folder);
    for (const QString& entry :
         dir.entryList({prefix + u'*'}, QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        const auto m = name.match(entry);
        if (m.hasMatch()) own.push_back({m.captured(1).toLongLong(), dir.filePath(entry)});
    }
    std::sort(own.begin(), own.end(),
              [](const OwnBackup& a, const OwnBackup& b) { return a.sequence > b.sequence; });
    return own;
}

}  // namespace

QString DefaultSettingsBackupFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmora-usb-link/settings");
}

SettingsFile SettingsFromBlock(const AppState& state) {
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
    const QString prefix = BackupNamePrefix(file.productTitle, file.controllerName);
    const QByteArray bytes = SettingsFileBytes(file);
    const std::vector<OwnBackup> before = ListOwnBackups(folder, prefix);
    if (!before.empty()) {
        const FileRead newest = ReadRegularFile(before.front().path, kMaxBackupBytes);
        if (newest.ok() && newest.bytes == bytes)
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
        return {Outcome::Failed, {}, QStringLiteral("no free file name in %1").arg(folder)};
    if (QString error = WriteFileAtomically(path, bytes); !error.isEmpty()) {
        QFile::remove(path);
        return {Outcome::Failed, {}, error};
    }

    int kept = 1;  // the file just written
    for (const OwnBackup& old : ListOwnBackups(folder, prefix)) {
        if (old.path == path) continue;
        if (kept < kBackupsKeptPerEsc) {
            ++kept;
        } else {
            QFile::remove(old.path);
        }
    }
    return {Outcome::Written, path, {}};
}

}  // namespace velmora
