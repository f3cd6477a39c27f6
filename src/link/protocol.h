#pragma once
// The host side of the ESC link protocol: commands, acknowledgements, the connect handshake and
// block transfers, with their retry and timing rules. Knows only the adaptor access (the
// transport), the clock and whoever shows that the link is busy. What the link keeps between
// exchanges (the frame bytes, whether the ESC answers, whether an exchange runs) is its own.

#include <QString>
#include <cstdint>
#include <functional>

#include "link/adaptor.h"
#include "link/clock.h"
#include "link/frames.h"
#include "link/link_hold.h"
#include "link/progress.h"

namespace velmora {

enum AckResult : int { kAckExpected = 0, kAckOther = 1, kAckNone = 2 };

inline constexpr uint32_t kReceivePause = 5;
inline constexpr uint32_t kReceiveTimeout = 150;
inline constexpr uint32_t kAttemptSpacing = 150;
inline constexpr int kAttempts = 10;
inline constexpr uint32_t kWriteRetryWindow = 1500;
inline constexpr uint32_t kBlockPause = 5;
inline constexpr size_t kReadBufferSize = 512;

// Whether an ESC of this product title has the settings record (and the factory reset).
bool IsSettingsCapable(const QString& productTitle);

// Told of every block exchanged, so a face can flash its Busy lamp.
class BusyObserver {
public:
    virtual ~BusyObserver() = default;
    virtual void busyToggled() = 0;
    // A transfer ended, well or not.
    virtual void busyEnded() = 0;
};

// For links that show no Busy lamp (benchmarks, fuzzing).
class NoBusyLamp final : public BusyObserver {
public:
    void busyToggled() override {}
    void busyEnded() override {}
};

// The connect handshake that opens an exchange: CMD_CONNECT answered by ACK_CONNECT.
enum class HandshakeEnd {
    Connected,
    NotSent,   // a CMD_CONNECT could not be sent
    NotReady,  // the ready check said no
    GaveUp,    // ten refusals, or the link was lost or given back meanwhile
};
struct HandshakeRules {
    uint32_t pauseBefore = 0;  // ms before each attempt
    // Which of the link's flags must hold before each attempt.
    enum class Needs { Session, Connection, SessionAndConnection } needs = Needs::Session;
    // Asked before each attempt after the flags; empty: always ready.
    std::function<bool()> ready;
};
struct HandshakeResult {
    HandshakeEnd end;
    int refused = 0;  // attempts that got no ACK_CONNECT
};

inline constexpr size_t kMaxBlockIndex = 0xFFFF;
// Whether a transfer of length bytes numbers its blocks (the closing one included) within the
// 16-bit index: at most 1 MiB - 1 bytes.
bool FitsBlockIndexes(size_t length);

class LinkProtocol {
public:
    LinkProtocol(AdaptorAccess& adaptor, Clock& clock, BusyObserver& busy)
        : adaptor_(adaptor), clock_(clock), busy_(busy) {}

    // Takes the link for one exchange (see LinkHold); nothing else may start one meanwhile.
    [[nodiscard]] LinkHold hold() { return LinkHold(held_); }
    // An exchange runs.
    bool held() const { return held_; }
    // The ESC answered its identity: commands to it are retried from now on.
    void noteEscAnswers() { escConnected_ = true; }
    // The ESC is gone or gave up: nothing more is retried or sent in blocks.
    void noteEscLost() { escConnected_ = false; }
    bool escConnected() const { return escConnected_; }
    uint8_t frameHead() const { return frameHead_; }
    uint8_t frameTail() const { return frameTail_; }

    bool SendCommand(uint8_t code);
    int ProbeAck(uint8_t code);
    int WaitAck(uint8_t code);
    // Up to ten connect attempts by the rules.
    HandshakeResult Handshake(const HandshakeRules& rules);
    // A length beyond FitsBlockIndexes sends nothing and returns false. progress, when given,
    // counts each block's bytes once, on its first attempt, and is asked before each block
    // whether to stop there (false is returned then, the ESC still taken as connected).
    bool WriteBlocks(uint8_t code, const uint8_t* data, size_t length, uint32_t settleTime,
                     ProgressSink* progress = nullptr);
    // dest has room for 512 bytes.
    bool ReadBlocks(uint8_t code, uint8_t* dest);

    bool SendCommand(LinkCode code) { return SendCommand(static_cast<uint8_t>(code)); }
    int ProbeAck(LinkCode code) { return ProbeAck(static_cast<uint8_t>(code)); }
    int WaitAck(LinkCode code) { return WaitAck(static_cast<uint8_t>(code)); }
    bool WriteBlocks(LinkCode code, const uint8_t* data, size_t length, uint32_t settleTime,
                     ProgressSink* progress = nullptr) {
        return WriteBlocks(static_cast<uint8_t>(code), data, length, settleTime, progress);
    }
    bool ReadBlocks(LinkCode code, uint8_t* dest) {
        return ReadBlocks(static_cast<uint8_t>(code), dest);
    }

    Clock& clock() { return clock_; }
    AdaptorAccess& adaptor() { return adaptor_; }

private:
    int compareAck(const uint8_t* frame, uint8_t code) const;
    AdaptorAccess& adaptor_;
    Clock& clock_;
    BusyObserver& busy_;
    const uint8_t frameHead_ = kFrameHead;
    const uint8_t frameTail_ = kFrameTail;
    bool escConnected_ = false;
    bool held_ = false;
};

}  // namespace velmora
