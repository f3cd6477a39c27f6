#pragma once
// The record of one ESC session's state: the link's flags plus what was read from the ESC and the
// files. Each session owns its own; nothing of it is global.

#include <QString>
#include <array>
#include <cstdint>

#include "link/link_state.h"
#include "settings/settings.h"

namespace velmora {

struct AppState : LinkState {
    // Identity texts hold the ESC's single bytes as Latin-1 characters, so they round-trip exactly.
    QString productTitle = QStringLiteral("AIRPLANE");
    QString controllerName;
    QString firmwareVersion;
    SettingsArea settingsBlock{};
    QString messageKey;
    QString databasePath;  // full path of the chosen firmware database
    QString databaseVersion;
    bool firstActivation = true;
};

}  // namespace velmora
