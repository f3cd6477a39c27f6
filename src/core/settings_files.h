#pragma once
// Settings files made from and put back into what the window shows, for the window's File menu
// and the command-line tool alike.

#include "core/state.h"
#include "core/view.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

// Where the seven setting bytes of a write come from: the boxes, as Apply sends them, or the record
// as it stands (a restored settings file, so an empty box does not turn into 255).
enum class SettingBytes { FromBoxes, AsInRecord };

// Whether the settings record holds what the ESC sent (a failed read leaves it stale).
enum class RecordRead { Yes, No };

// The boxes' choices, and with a read record the record they would be sent in: bytes 0 to 6, 14
// and 15 as read, an empty box keeping the ESC's own byte when that lies beyond its items.
SettingsFile SettingsFileFromBoxes(const AppState& state, const MainView& view, RecordRead read);

// Shows the file's values in the boxes. A file with a record puts it into the settings record
// and says to send it as it stands; one without is sent from the boxes, as Apply does.
SettingBytes PutSettingsFile(AppState& state, MainView& view, const SettingsFile& file);

}  // namespace velmora
