#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr uint16_t kCrcPolynomial = 0x1021;

std::array<uint16_t, 256> BuildCrc16Table(uint16_t polynomial);
uint16_t Crc16(const uint8_t* data, size_t count);

}  // namespace velmora
