#pragma once
// The ESC's identity: firmware version, controller name and product title, 16 bytes each.

#include <cstdint>
#include <span>

#include "link/context.h"

namespace velmora {

// Cut at the first zero byte, then trim codes up to 0x20 at both ends. Bytes map to Latin-1.
QString DecodeIdentityField(std::span<const uint8_t> field);

// "V1.23" -> "1.23", "V12.345" -> "12.34": from the second character, at most p + 1 characters
// where p is the 1-based position of the first '.' (0 when there is none).
QString VersionPart(const QString& firmwareVersion);

// Reads the identity block; "" on success, "Get Information Fail." otherwise.
QString ReadDeviceInfo(LinkContext& ctx);

}  // namespace velmora
