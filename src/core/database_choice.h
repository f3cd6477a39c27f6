#pragma once
// The firmware database the user chose in the window (File > Open Firmware Database...), kept
// across starts in the user's config folder, never beside the program.

#include <QString>

namespace velmora {

// $XDG_CONFIG_HOME/velmora-usb-link/firmware-database (~/.config when unset): one line, the
// chosen file's absolute path in UTF-8.
QString RememberedDatabaseFile();
// The path remembered there; empty when nothing is remembered or the file cannot be read.
QString ReadRememberedDatabase(const QString& memoryFile);
// Stores path whole or not at all. "" on success, otherwise the reason.
QString RememberDatabase(const QString& memoryFile, const QString& path);

}  // namespace velmora
