#pragma once
// The host side of the ESC link protocol: commands, acknowledgements and block transfers, with
// their retry and timing rules. Knows only the adaptor access, the clock, the state record and the
// Busy lamp / progress bar.

#include <cstdint>

#include "base/state.h"
#include "base/view.h"
#include "link/adaptor.h"
#include "link/clock.h"
#include "link/frames.h"

namespace velmora {

enum AckResult : int { kAckExpected = 0, kAckOther = 1, kAckNone = 2 };

inline constexpr uint32_t kReceivePause = 5;
inline constexpr uint32_t kReceiveTimeout = 150;
inline constexpr uint32_t kAttemptSpacing = 150;
inline constexpr int kAttempts = 10;
inline constexpr uint32_t kWriteRetryWindow = 1500;
inline constexpr uint32_t kBlockPause = 5;
inline constexpr size_t kReadBufferSize = 512;

bool IsSettingsCapable(const QString& productTitle);

inline constexpr size_t kMaxBlockIndex = 0xFFFF;
// Whether a transfer of length bytes numbers its blocks (the closing one included) within the
// 16-bit index: at most 1 MiB - 1 bytes.
bool FitsBlockIndexes(size_t length);

class LinkProtocol {
public:
    LinkProtocol(AdaptorAccess& adaptor, Clock& clock, AppState& state, LinkView& view)
        : adaptor_(adaptor), clock_(clock), state_(state), view_(view) {}

    bool SendCommand(uint8_t code);
    int ProbeAck(uint8_t code);
    int WaitAck(uint8_t code);
    // A length beyond FitsBlockIndexes sends nothing and returns false.
    bool WriteBlocks(uint8_t code, const uint8_t* data, size_t length, uint32_t settleTime);
    // dest has room for 512 bytes.
    bool ReadBlocks(uint8_t code, uint8_t* dest);

    bool SendCommand(LinkCode code) { return SendCommand(static_cast<uint8_t>(code)); }
    int ProbeAck(LinkCode code) { return ProbeAck(static_cast<uint8_t>(code)); }
    int WaitAck(LinkCode code) { return WaitAck(static_cast<uint8_t>(code)); }
    bool WriteBlocks(LinkCode code, const uint8_t* data, size_t length, uint32_t settleTime) {
        return WriteBlocks(static_cast<uint8_t>(code), data, length, settleTime);
    }
    bool ReadBlocks(LinkCode code, uint8_t* dest) {
        return ReadBlocks(static_cast<uint8_t>(code), dest);
    }

    Clock& clock() { return clock_; }
    AdaptorAccess& adaptor() { return adaptor_; }

private:
    void toggleBusyLamp();
    int compareAck(const uint8_t* frame, uint8_t code) const;
    AdaptorAccess& adaptor_;
    Clock& clock_;
    AppState& state_;
    LinkView& view_;
};

}  // namespace velmora
