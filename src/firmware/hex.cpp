#include "firmware/hex.h"

#include <array>
#include <cstring>

namespace velmora {

namespace {

constexpr int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One look-up per character: images run to megabytes of text.
constexpr auto kDigitTable = [] {
    std::array<int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<int8_t>(digitValue(c));
    return table;
}();

}  // namespace

int HexDigitValue(char c) { return kDigitTable[static_cast<unsigned char>(c)]; }

int HexToBytes(QByteArrayView text, std::span<uint8_t> out) {
    const void* zero = text.isEmpty() ? nullptr : std::memchr(text.data(), 0, text.size());
    const qsizetype len =
        zero != nullptr ? static_cast<const char*>(zero) - text.data() : text.size();
    if (len < 2) return -1;
    if (len % 2 != 0) return -2;
    const qsizetype count = len / 2;
    if (static_cast<size_t>(count) > out.size()) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (qsizetype i = 0; i < count; ++i) {
        const int high = kDigitTable[in[2 * i]];
        const int low = kDigitTable[in[2 * i + 1]];
        if ((high | low) < 0) return -1;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return static_cast<int>(count);
}

QByteArray BytesToHexLines(QByteArrayView bytes, int lineBytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray text;
    const qsizetype lines = lineBytes > 0 ? (bytes.size() + lineBytes - 1) / lineBytes : 0;
    text.reserve(bytes.size() * 2 + lines * 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        text.append(kDigits[b >> 4]);
        text.append(kDigits[b & 0x0F]);
        if (lineBytes > 0 && ((i + 1) % lineBytes == 0 || i + 1 == bytes.size())) {
            text.append("\r\n", 2);
        }
    }
    return text;
}

}  // namespace velmora
