#pragma once
// The picture the language file names for the logo.

#include <QPixmap>
#include <QString>
#include <optional>

namespace velmora {

// The logo frame is 225 by 60 pixels; no sensible picture for it comes near this.
inline constexpr qint64 kMaxLogoBytes = 1024 * 1024;

// The picture at path, read whole within kMaxLogoBytes; nullopt when it is missing, not a regular
// file, too large or no picture, and then (unless missing) why, on stderr: the user asked for it.
std::optional<QPixmap> ReadLogoPicture(const QString& path);

}  // namespace velmora
