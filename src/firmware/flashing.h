#pragma once
// Writing one firmware release into the ESC: fetch, decode (both digests), then two stages, each
// opened by its own connect handshake.

#include "link/context.h"

namespace velmora {

// "" on success, otherwise the reason ("USB Error", "Program not found.", "Return Error.", ...).
QString ProgramFirmware(LinkContext& ctx, const QString& versionName);

}  // namespace velmora
