#include "gui/logo_picture.h"

#include <cstdio>

#include "base/file_io.h"

namespace velmora {

std::optional<QPixmap> ReadLogoPicture(const QString& path) {
    // Named by the language file: a FIFO or a device there must not keep the window from opening.
    const FileRead file = ReadRegularFile(path, kMaxLogoBytes);
    if (file.status == FileRead::Status::Missing) return std::nullopt;
    QPixmap picture;
    if (file.ok() && picture.loadFromData(file.bytes)) return picture;
    QString why;
    if (!file.ok()) {
        why = file.error(path);
        if (file.status == FileRead::Status::TooLarge) {
            why += QStringLiteral(" (over %1 bytes)").arg(kMaxLogoBytes);
        }
    } else {
        why = QStringLiteral("%1 is no picture this program can read").arg(path);
    }
    std::fprintf(stderr, "velmora-usb-link: the built-in logo stays: %s\n", qPrintable(why));
    return std::nullopt;
}

}  // namespace velmora
