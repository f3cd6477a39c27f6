#pragma once
// The one record of program state. The window owns an instance (the command-line tool owns its
// own); link, settings and firmware operations take it by reference.

#include <QString>
#include <array>
#include <cstdint>

namespace velmora {

inline constexpr size_t kSettingsBlockSize = 512;
inline constexpr size_t kReportPayloadSize = 65;

struct AppState {
    uint8_t frameHead = 0xA5;
    uint8_t frameTail = 0x5A;
    // Identity texts hold the ESC's single bytes as Latin-1 characters, so they round-trip exactly.
    QString productTitle = QStringLiteral("AIRPLANE");
    QString controllerName;
    QString firmwareVersion;
    bool escConnected = false;
    bool pollBusy = false;
    bool linkSession = false;
    std::array<uint8_t, kSettingsBlockSize> settingsBlock{};
    // One-slot mailbox of the last input report (payload after the report ID).
    std::array<uint8_t, kReportPayloadSize> receiveBuffer{};
    uint16_t receiveLength = 0;
    uint32_t receiveReady = 0;
    QString messageKey;
    QString databasePath;  // full path of the chosen firmware database
    QString databaseVersion;
    bool firstActivation = true;
    QString helpTarget;
};

}  // namespace velmora
