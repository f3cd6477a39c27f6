#pragma once
// Compact names for frames, so the simulated ESC's exchanges read as one line per step:
// "CONNECT", "GOOD", "BAD" for acknowledgements, "D7#1:16" for a data block (code, index, size),
// a "!crc" suffix for a broken checksum, a "!head " prefix for a wrong head byte, "-" for silence.

#include <string>
#include <vector>

#include "link/frames.h"

namespace velmora::test {

inline std::string Describe(Frame f) {
    std::string prefix;
    if (!f.empty() && f[0] != kFrameHead) {
        prefix = "!head ";
        f[0] = kFrameHead;
    }
    static const char* const kAcks[] = {"CMD_CONNECT", "CONNECT", "GOOD", "BAD"};
    for (uint8_t code = 0; code <= 3; ++code) {
        if (f.size() == kShortFrameSize && IsShortFrame(f, code)) return prefix + kAcks[code];
    }
    if (f.size() >= kLongFrameSize && f[2] <= kBlockSize && f.size() == kLongFrameSize + f[2]) {
        std::string text = prefix + "D" + std::to_string(f[1]) + "#" +
                           std::to_string(f[3] | (f[4] << 8)) + ":" + std::to_string(f[2]);
        return ParseDataFrame(f) ? text : text + "!crc";
    }
    return prefix + "?";
}

inline std::string Describe(const std::vector<Frame>& frames) {
    if (frames.empty()) return "-";
    std::string text;
    for (const Frame& f : frames) text += (text.empty() ? "" : " ") + Describe(f);
    return text;
}

inline Frame Connect() { return BuildShortFrame(0); }
inline Frame Good() { return BuildShortFrame(2); }
inline Frame Bad() { return BuildShortFrame(3); }
inline Frame ReadIdentity() { return BuildLongFrame(7); }
inline Frame ReadSettings() { return BuildLongFrame(9); }
inline Frame Restore() { return BuildLongFrame(10); }
inline Frame Data(LinkCode code, uint16_t index, const std::vector<uint8_t>& bytes) {
    return BuildDataFrame(static_cast<uint8_t>(code), index, bytes);
}

}  // namespace velmora::test
