#pragma once
// A settings file put back into what the window shows, for the window's File menu.

#include "core/state.h"
#include "core/view.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

// Where the seven setting bytes of a write come from: the boxes, as Apply sends them, or the record
// as it stands (a restored settings file, so an empty box does not turn into 255).
enum class SettingBytes { FromBoxes, AsInRecord };

// A file with a record puts it into the settings record and says to send it as it stands; one
// without is sent from the boxes (which show the file's values), as Apply does.
SettingBytes PutSettingsFile(AppState& state, const SettingsFile& file);

}  // namespace velmora
