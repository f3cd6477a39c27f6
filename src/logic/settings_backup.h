#pragma once
// Settings saved automatically before an upgrade or a factory reset, so the user can put them back
// with Load Settings. One folder in the user's data folder; the newest few files per ESC are kept.

#include <QDateTime>
#include <QString>
#include <optional>

#include "base/state.h"
#include "settings/settings_file.h"

namespace velmora {

inline constexpr int kBackupsKeptPerEsc = 5;

// $XDG_DATA_HOME/velmora-usb-link/settings (~/.local/share/... when unset).
QString DefaultSettingsBackupFolder();

// The settings the ESC holds, from the settings record; nullopt when a value is outside its box's
// items (an ESC that sent something this tool cannot show cannot be restored from a file either).
std::optional<SettingsFile> SettingsFromBlock(const AppState& state);

struct SettingsBackup {
    QString path;   // the file written; empty on failure
    QString error;  // why nothing was written
};

// Writes the file as <title>_<controller>_<yyyyMMdd-hhmmss>.json into folder (created when
// missing), never replacing an existing file, then removes this ESC's older backups beyond
// kBackupsKeptPerEsc. Only files named like backups are ever removed.
SettingsBackup BackupSettings(const QString& folder, const SettingsFile& file,
                              const QDateTime& now);

}  // namespace velmora
