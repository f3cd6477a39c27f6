#pragma once
// Link frames, built and checked as pure functions: the host protocol and the simulated ESC share
// them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

enum class LinkCode : uint8_t {
    CMD_CONNECT = 0,
    ACK_CONNECT = 1,
    ACK_GOOD = 2,
    ACK_BAD = 3,
    DATA_IMAGE_2 = 4,
    CMD_READ_IDENTITY = 7,
    DATA_SETTINGS = 8,
    CMD_READ_SETTINGS = 9,
    CMD_RESTORE_DEFAULTS = 10,
    DATA_IMAGE_1 = 12,
};

inline constexpr uint8_t kFrameHead = 0xA5;
inline constexpr uint8_t kFrameTail = 0x5A;
inline constexpr size_t kBlockSize = 16;
inline constexpr size_t kShortFrameSize = 4;
inline constexpr size_t kLongFrameSize = 8;
inline constexpr size_t kMaxFrameSize = 8 + kBlockSize;

using Frame = std::vector<uint8_t>;

// A5, code, ~code, 5A.
Frame BuildShortFrame(uint8_t code, uint8_t head = kFrameHead, uint8_t tail = kFrameTail);
// A5, code, 0, 0, 0, crc lo, crc hi, 5A.
Frame BuildLongFrame(uint8_t code, uint8_t head = kFrameHead, uint8_t tail = kFrameTail);
// A5, code, n, index lo, index hi, data..., crc lo, crc hi, 5A. data.size() is n (0 to 16).
Frame BuildDataFrame(uint8_t code, uint16_t index, std::span<const uint8_t> data,
                     uint8_t head = kFrameHead, uint8_t tail = kFrameTail);
// Short frame for codes 0 to 3, long frame above.
Frame BuildCommandFrame(uint8_t code, uint8_t head = kFrameHead, uint8_t tail = kFrameTail);

// True when the first four bytes are the short frame of code.
bool IsShortFrame(std::span<const uint8_t> bytes, uint8_t code, uint8_t head = kFrameHead,
                  uint8_t tail = kFrameTail);
// True when bytes hold a well-formed long frame; its code is then bytes[1].
bool IsLongFrame(std::span<const uint8_t> bytes, uint8_t head = kFrameHead,
                 uint8_t tail = kFrameTail);

struct DataBlock {
    uint8_t code;
    uint16_t index;
    std::span<const uint8_t> data;  // points into the checked bytes
};
// Checks head, announced length (at most 16), checksum and tail. The code and index are left to the
// caller. Never reads past bytes.size().
std::optional<DataBlock> ParseDataFrame(std::span<const uint8_t> bytes, uint8_t head = kFrameHead,
                                        uint8_t tail = kFrameTail);

// HID report ID for a frame of this length: 4 -> 1, 8 -> 2, 9 -> 3, else 4.
uint8_t ReportIdForLength(size_t frameLength);

}  // namespace velmora
