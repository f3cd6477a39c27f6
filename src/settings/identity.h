#pragma once
// The ESC's identity: firmware version, controller name and product title, 16 bytes each.

#include <QString>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "link/protocol.h"

namespace velmora {

struct EscIdentity {
    // The ESC's single bytes as Latin-1 characters, so they round-trip exactly.
    QString firmwareVersion;
    QString controllerName;
    QString productTitle;
};

// Cut at the first zero byte, then trim codes up to 0x20 at both ends. Bytes map to Latin-1.
QString DecodeIdentityField(std::span<const uint8_t> field);

// Reads the identity block; fails with "Get Information Fail.".
Result<EscIdentity> ReadIdentity(LinkProtocol& link);

}  // namespace velmora
