#pragma once
// Writing one firmware release into the ESC: fetch, decode (both digests), then two stages, each
// opened by its own connect handshake.

#include <QByteArray>

#include "base/error.h"
#include "link/context.h"

namespace velmora {

// A release fetched and decoded, both digests checked: nothing of it has reached the ESC yet.
struct PreparedFirmware {
    QString version;  // the version text stored with the release
    QByteArray image1, image2;
};

// The steps before the first frame: the ready check, the package, its decoding. The reason on
// failure, with nothing sent; its text is the status to show.
Result<PreparedFirmware> PrepareFirmware(LinkContext& ctx, const QString& versionName);
// The two stages; "" when both images were acknowledged, otherwise the reason.
QString WriteFirmware(LinkContext& ctx, const PreparedFirmware& firmware);

// "" on success, otherwise the reason ("USB Error", "Program not found.", "Return Error.", ...).
QString ProgramFirmware(LinkContext& ctx, const QString& versionName);

}  // namespace velmora
