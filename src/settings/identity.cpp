/*
 * Reads the identity block from the ESC and decodes its first 48 bytes, 16 for each of three
 * fields, into text; a failed read gives an error and no partial identity.
 */
#include "settings/identity.h"

#include <algorithm>
#include <array>

namespace velmora {

QString DecodeIdentityField(std::span<const uint8_t> field) {
    auto end = std::find(field.begin(), field.end(), 0);
    auto begin = field.begin();
    while (begin != end && *begin <= 0x20) ++begin;
    while (end != begin && *(end - 1) <= 0x20) --end;
    // The length is passed explicitly, so a field that fills its 16 bytes needs no closing zero.
    return QString::fromLatin1(
        reinterpret_cast<const char*>(&*field.begin()) + (begin - field.begin()), end - begin);
}

Result<EscIdentity> ReadIdentity(LinkProtocol& link) {
    std::array<uint8_t, kReadBufferSize> area{};
    if (!link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, area.data()))
        return Error{ErrorCode::LinkFailed, QStringLiteral("Get Information Fail.")};
    std::span<const uint8_t> block(area);
    return EscIdentity{DecodeIdentityField(block.subspan(0, 16)),
                       DecodeIdentityField(block.subspan(16, 16)),
                       DecodeIdentityField(block.subspan(32, 16))};
}

}  // namespace velmora
