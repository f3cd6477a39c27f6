#pragma once
// Writing a small file of the user's whole or not at all.

#include <QByteArray>
#include <QString>

namespace velmora {

// Writes bytes to path through a temporary file in the same folder that then replaces it, so a
// crash or a full disk leaves the old file as it was. The folder is made when missing. A path that
// is a symbolic link, or names something other than a regular file, is refused rather than followed
// or replaced. Returns "" on success, otherwise the reason.
QString WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velmora
