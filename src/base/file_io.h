#pragma once
// Bounded reading and safe writing of the user's files. Reads take regular files only (a FIFO or a
// device could block or never end) and never more than a cap. Writes go to a temporary file beside
// the target that is checked, flushed to disk and renamed over it, so a failed write leaves the old
// file as it was; a target that is a symlink or not a regular file is refused.

#include <QByteArray>
#include <QString>

namespace velmora {

struct FileRead {
    enum class Status { Ok, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes;  // the whole file when Ok
    bool ok() const { return status == Status::Ok; }
    // "" when Ok, otherwise why, naming the path.
    QString error(const QString& path) const;
};

// Follows symlinks (a user may link a file into place); what is opened must be a regular file.
FileRead ReadRegularFile(const QString& path, qint64 maxBytes);

// Writes bytes to path whole or not at all: a crash or a full disk leaves the old file as it was.
// The folder is made when missing; the new file keeps the permissions of the one it replaces.
// Returns "" on success, otherwise the reason.
QString WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velmora
