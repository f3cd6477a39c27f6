#include "settings/identity.h"

#include <algorithm>
#include <array>

namespace velmora {

QString DecodeIdentityField(std::span<const uint8_t> field) {
    auto end = std::find(field.begin(), field.end(), 0);
    auto begin = field.begin();
    while (begin != end && *begin <= 0x20) ++begin;
    while (end != begin && *(end - 1) <= 0x20) --end;
    return QString::fromLatin1(reinterpret_cast<const char*>(&*field.begin()) + (begin - field.begin()),
                               end - begin);
}

QString VersionPart(const QString& firmwareVersion) {
    const qsizetype p = firmwareVersion.indexOf(QLatin1Char('.')) + 1;  // 0 when there is none
    return firmwareVersion.mid(1, p + 1);
}

QString ReadDeviceInfo(LinkContext& ctx) {
    ctx.view.setBusyCursor(true);
    std::array<uint8_t, kReadBufferSize> area{};
    QString outcome = QStringLiteral("Get Information Fail.");
    if (ctx.link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, area.data())) {
        std::span<const uint8_t> block(area);
        ctx.state.firmwareVersion = DecodeIdentityField(block.subspan(0, 16));
        ctx.state.controllerName = DecodeIdentityField(block.subspan(16, 16));
        ctx.state.productTitle = DecodeIdentityField(block.subspan(32, 16));
        outcome.clear();
    }
    ctx.view.setBusyCursor(false);
    return outcome;
}

}  // namespace velmora
