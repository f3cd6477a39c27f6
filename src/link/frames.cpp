/*
 * Builds and checks the three frame layouts. Each checksum covers the bytes from the head up to
 * the checksum itself and is stored low byte first. The builders return frames that own their
 * bytes, while ParseDataFrame returns a view, so the bytes it was given must outlive its result.
 */
#include "link/frames.h"

#include "link/crc16.h"

namespace velmora {

namespace {
void AppendCrc(Frame& f) {
    uint16_t crc = Crc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
}
}  // namespace

Frame BuildShortFrame(uint8_t code, uint8_t head, uint8_t tail) {
    // The third byte lets the receiver check the code without a checksum: code 2 is followed by
    // 253.
    return {head, code, static_cast<uint8_t>(255 - code), tail};
}

Frame BuildLongFrame(uint8_t code, uint8_t head, uint8_t tail) {
    Frame f{head, code, 0, 0, 0};
    AppendCrc(f);
    f.push_back(tail);
    return f;
}

Frame BuildDataFrame(uint8_t code, uint16_t index, std::span<const uint8_t> data, uint8_t head,
                     uint8_t tail) {
    Frame f{head, code, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(index & 0xFF),
            static_cast<uint8_t>(index >> 8)};
    f.insert(f.end(), data.begin(), data.end());
    AppendCrc(f);
    f.push_back(tail);
    return f;
}

Frame BuildCommandFrame(uint8_t code, uint8_t head, uint8_t tail) {
    return code <= 3 ? BuildShortFrame(code, head, tail) : BuildLongFrame(code, head, tail);
}

bool IsShortFrame(std::span<const uint8_t> b, uint8_t code, uint8_t head, uint8_t tail) {
    // The size is tested first, so the indexing after it stays in range; bytes beyond the fourth
    // are ignored.
    return b.size() >= 4 && b[0] == head && b[1] == code && b[2] == static_cast<uint8_t>(255 - code) &&
           b[3] == tail;
}

bool IsLongFrame(std::span<const uint8_t> b, uint8_t head, uint8_t tail) {
    if (b.size() < kLongFrameSize || b[0] != head || b[7] != tail) return false;
    uint16_t crc = Crc16(b.data(), 5);
    return b[5] == (crc & 0xFF) && b[6] == (crc >> 8);
}

std::optional<DataBlock> ParseDataFrame(std::span<const uint8_t> b, uint8_t head, uint8_t tail) {
    if (b.size() < 8 || b[0] != head) return std::nullopt;
    size_t n = b[2];
    // n comes from the frame, so it is bounded before it serves as an offset. A full block of 16
    // needs 24 bytes; surplus bytes, such as a report's padding, are ignored.
    if (n > kBlockSize || b.size() < 8 + n) return std::nullopt;
    uint16_t crc = Crc16(b.data(), 5 + n);
    if (b[5 + n] != (crc & 0xFF) || b[6 + n] != (crc >> 8) || b[7 + n] != tail) return std::nullopt;
    return DataBlock{b[1], static_cast<uint16_t>(b[3] | (b[4] << 8)), b.subspan(5, n)};
}

uint8_t ReportIdForLength(size_t frameLength) {
    switch (frameLength) {
        case 4: return 1;
        case 8: return 2;
        case 9: return 3;
        default: return 4;
    }
}

}  // namespace velmora
