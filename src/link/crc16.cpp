/*
 * Computes the link checksum a byte at a time from a 256-entry table, which the first Crc16 call
 * builds and later calls share.
 */
#include "link/crc16.h"

namespace velmora {

std::array<uint16_t, 256> BuildCrc16Table(uint16_t polynomial) {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        uint16_t r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            r = ((c ^ r) & 0x8000) ? static_cast<uint16_t>((r << 1) ^ polynomial)
                                   : static_cast<uint16_t>(r << 1);
            c = static_cast<uint16_t>(c << 1);
        }
        table[i] = r;
    }
    return table;
}

uint16_t Crc16(const uint8_t* data, size_t count) {
    // Built once; the polynomial never changes.
    static const std::array<uint16_t, 256> table = BuildCrc16Table(kCrcPolynomial);
    uint16_t r = 0;
    for (size_t i = 0; i < count; ++i) {
        // The register's high byte mixed with the data byte picks the entry, and the low byte
        // moves up. The single byte 0x01 gives table[1], 0x1021; empty input gives 0.
        r = static_cast<uint16_t>(table[((r >> 8) ^ data[i]) & 0xFF] ^ (r << 8));
    }
    return r;
}

}  // namespace velmora
