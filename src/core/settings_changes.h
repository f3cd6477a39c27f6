#pragma once
// What a write of the settings would change on the ESC: shown before Apply, Load Settings and
// Defaults in the window, and printed by the command line's --dry-run. A write of values that
// changes nothing is not sent; Defaults always is, and shows only what the host expects.

#include <QStringList>
#include <optional>
#include <vector>

#include "base/lang_table.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

// One setting whose item differs; indexes of the box's items, -1 for none or unknown. The bytes
// themselves say what a value no item shows is; -1 when not known.
struct SettingChange {
    SettingBox box;
    int from = -1;
    int to = -1;
    int fromByte = -1;
    int toByte = -1;
    bool operator==(const SettingChange&) const = default;
};

struct SettingsChanges {
    std::vector<SettingChange> settings;  // in the window's order
    // A whole record goes out (a loaded file) and differs from the ESC's in bytes no box shows.
    bool otherBytes = false;
    bool empty() const { return settings.empty() && !otherBytes; }
};

// The record at the start of a settings area.
SettingsRecord RecordOf(const SettingsArea& area);
// The record a write would send: held with the seven settings set to values (an empty box, -1,
// goes out as 255, as Apply sends it).
SettingsRecord RecordWithValues(SettingsRecord held, const SettingValues& values);
// The factory item of every setting, in box order.
SettingValues FactorySettingValues();

// Which bytes of the record count: the seven settings (Apply, Defaults), or the whole record (a
// loaded file sends its own bytes that no box shows).
enum class RecordScope { Settings, Whole };
// From the record the ESC holds (none: not known, every setting counts as a change) to the one
// that would be sent.
SettingsChanges ChangesBetween(const std::optional<SettingsRecord>& held,
                               const SettingsRecord& wanted, RecordScope scope);

// An item as the user reads it: its text without the factory mark. A byte beyond the items is
// "(unknown value 7)"; -1 (not known) is "(unknown value)".
QString SettingItemName(const LangTable& lang, SettingBox box, int index);

// "Brake: Off → On", one line per change; labels: the settings' captions in box order.
QStringList ChangeLines(const LangTable& lang, const std::array<QString, kSettingBoxCount>& labels,
                        const SettingsChanges& changes);

// What is asked before a write: Apply and Load Settings, or Defaults.
enum class SettingsWrite { Values, FactoryReset };
// Whether a write that the host expects to change nothing goes out all the same: Defaults does,
// since only the ESC knows its factory values.
bool SentWhenNothingChanges(SettingsWrite write);
QString ChangesQuestion(const LangTable& lang, SettingsWrite write, const QStringList& lines);
// What a rehearsal (--dry-run) says: the changes, or that there are none; for Defaults, the changes
// the host expects.
QString RehearsalText(const LangTable& lang, SettingsWrite write, const QStringList& lines);
// Said instead of writing values when nothing would change.
QString NothingToChangeText(const LangTable& lang);

}  // namespace velmora
