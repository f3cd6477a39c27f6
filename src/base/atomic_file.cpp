#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

QString WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // QSaveFile would write through a link to its target; the user's file is replaced only here.
    if (info.isSymLink())
        return QStringLiteral("%1 is a symbolic link; it was left as it is").arg(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        return QStringLiteral("cannot write %1").arg(path);
    }
    // Read back: a file system that lost the data must not pass for a saved file.
    QFile check(path);
    if (!check.open(QIODevice::ReadOnly) || check.read(bytes.size() + 1) != bytes) {
        return QStringLiteral("%1 reads back differently than written").arg(path);
    }
    return QString();
}

}  // namespace velmora
