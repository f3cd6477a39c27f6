#pragma once
// What a session knows of its ESC: what was read from it and what the database offers it. Only
// the session writes it; the faces read it through Session::model().

#include <QString>
#include <QStringList>

#include "settings/settings.h"

namespace velmora {

struct EscModel {
    // Identity texts hold the ESC's single bytes as Latin-1 characters, so they round-trip exactly.
    QString productTitle = QStringLiteral("AIRPLANE");
    QString controllerName;
    QString firmwareVersion;
    // The settings record as last read or written.
    SettingsArea settingsBlock{};
    QString databasePath;  // full path of the database in use
    QString databaseVersion;
    // The versions the database offers the ESC, as last listed.
    QStringList offered;
    // Identified and offered a version by the database (the window's lamp is lit).
    bool listed = false;
    // The settings record holds what the ESC sent.
    bool settingsRead = false;
};

}  // namespace velmora
