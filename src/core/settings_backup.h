#pragma once
// Settings saved automatically before an upgrade or a factory reset, so the user can put them back
// with Load Settings. One folder in the user's data folder; the newest few files per ESC are kept.

#include <QDateTime>
#include <QString>

#include "core/esc_model.h"
#include "settings/settings_file.h"

namespace velmora {

inline constexpr int kBackupsKeptPerEsc = 5;

// $XDG_DATA_HOME/velmora-usb-link/settings (~/.local/share/... when unset).
QString DefaultSettingsBackupFolder();

// The settings the ESC holds: the record as last read, with the item each box shows for it (-1
// for a byte beyond its box's items, which the record keeps exactly).
SettingsFile SettingsFromBlock(const EscModel& state);

// The start of every backup name of one ESC. Title and controller come from the ESC; each is
// escaped so that it holds no '+' and no path separator, so two ESCs never share a prefix.
QString BackupNamePrefix(const QString& productTitle, const QString& controllerName);

struct SettingsBackup {
    enum class Outcome { Written, SameAsNewest, Failed };
    Outcome outcome = Outcome::Failed;
    QString path;   // the file that holds the settings: the new one, or the newest identical one
    QString error;  // why nothing was written
};

// The lock file in the backups folder that runs saving at the same time share (flock).
inline constexpr char kBackupsLockName[] = ".lock";

// Writes the file as <prefix><sequence>+<yyyyMMdd-HHmmss>.json into folder (created when missing),
// never replacing an existing file, unless this ESC's newest backup holds the same already. The
// six-digit sequence number counts this ESC's backups. Under the folder's lock, the backups beyond
// the kBackupsKeptPerEsc highest are removed unless younger than a day (by modification time), and
// never the one just written, so a backup another run has just named stays; a run that cannot
// have the lock within a moment trims nothing. The stamp is only for the reader: clocks jump. Only
// regular files named like this ESC's backups are ever removed.
SettingsBackup BackupSettings(const QString& folder, const SettingsFile& file,
                              const QDateTime& now);

// What the save before a change came to, and whether the change may go ahead.
struct SettingsBackupStep {
    // False: the settings could not be saved and the user (or the command line) chose to stop;
    // nothing may be written to the ESC.
    bool goAhead = true;
    QString path;  // the file holding the settings from before; empty when there is none
    QString note;  // for the user: where they are and how to restore them, or why not saved
};

// What happens to a change when its settings cannot be saved first.
enum class SettingsBackupMode { AskWhenItFails, StopWhenItFails, None };

}  // namespace velmora
