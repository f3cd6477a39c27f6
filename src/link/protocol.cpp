/*
 * Runs the exchanges with the ESC through the adaptor: connecting, sending numbered blocks and
 * reading them back. In both directions a block of fewer than 16 bytes, possibly empty, ends the
 * transfer, and each block must be acknowledged before the next. The block loops go on only while
 * the link is held, so the caller takes the hold first. When their failures run out they clear
 * escConnected_, which also makes later SendCommand calls try just once.
 */
#include "link/protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {

bool IsSettingsCapable(const QString& productTitle) {
    return productTitle == QLatin1String("AIRPLANE") ||
           productTitle == QLatin1String("AIRPLANE_PID");
}

// The quotient is the index of the closing short block: 32 bytes go out as full blocks 0 and 1 and
// an empty block 2, so index 2 must fit.
bool FitsBlockIndexes(size_t length) { return length / kBlockSize <= kMaxBlockIndex; }

bool LinkProtocol::SendCommand(uint8_t code) {
    if (!adaptor_.adaptorPresent()) return false;
    Frame frame = BuildCommandFrame(code, frameHead_, frameTail_);
    // Without a connection there is a single try; the retries below are for an ESC that is known
    // to answer.
    if (!escConnected_) return adaptor_.SendFrame(frame.data(), frame.size());

    const uint32_t t0 = clock_.ticks();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (elapsedSince(clock_, t0) > kWriteRetryWindow) return false;
        if (adaptor_.SendFrame(frame.data(), frame.size())) return true;
        // t0 is not renewed: only the first retry waits.
        waitUntilElapsed(clock_, t0, kAttemptSpacing);
    }
    return false;
}

// Reads four bytes of frame, so the caller's buffer must hold at least that many.
int LinkProtocol::compareAck(const uint8_t* frame, uint8_t code) const {
    return IsShortFrame(std::span<const uint8_t>(frame, 4), code, frameHead_, frameTail_)
               ? kAckExpected
               : kAckOther;
}

// Listens once, where WaitAck listens again after silence.
int LinkProtocol::ProbeAck(uint8_t code) {
    if (!adaptor_.adaptorPresent()) return kAckNone;
    std::array<uint8_t, kReadBufferSize> buffer{};
    if (!adaptor_.ReceiveFrame(buffer.data(), kReceiveTimeout, frameHead_)) return kAckNone;
    return compareAck(buffer.data(), code);
}

int LinkProtocol::WaitAck(uint8_t code) {
    if (!adaptor_.adaptorPresent()) return kAckNone;
    std::array<uint8_t, kReadBufferSize> buffer{};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint32_t t = clock_.ticks();
        buffer.fill(0);
        if (adaptor_.ReceiveFrame(buffer.data(), kReceiveTimeout, frameHead_))
            return compareAck(buffer.data(), code);
        // Measured from the start of the attempt, so a receive that fails early still leaves the
        // full spacing before the next.
        waitUntilElapsed(clock_, t, kAttemptSpacing);
    }
    return kAckNone;
}

HandshakeResult LinkProtocol::Handshake(const HandshakeRules& rules) {
    using Needs = HandshakeRules::Needs;
    const bool needSession = rules.needs != Needs::Connection;
    const bool needConnection = rules.needs != Needs::Session;
    for (int refused = 0;;) {
        if (rules.pauseBefore > 0) PumpDelay(clock_, rules.pauseBefore);
        // Checked after the pause, because posted functions run during it and may change what the
        // handshake relies on.
        if (refused >= kAttempts || (needSession && !held_) || (needConnection && !escConnected_)) {
            return {HandshakeEnd::GaveUp, refused};
        }
        if (rules.ready && !rules.ready()) return {HandshakeEnd::NotReady, refused};
        if (!SendCommand(LinkCode::CMD_CONNECT)) return {HandshakeEnd::NotSent, refused};
        if (WaitAck(LinkCode::ACK_CONNECT) == kAckExpected)
            return {HandshakeEnd::Connected, refused};
        // Silence and a wrong answer count alike. A command that could not be sent ends the
        // handshake at once instead.
        ++refused;
    }
}

bool LinkProtocol::WriteBlocks(uint8_t code, const uint8_t* data, size_t length,
                               uint32_t settleTime, ProgressSink* progress) {
    // Block indexes are 16 bits: a longer transfer would wrap to index 0 and overwrite its start.
    if (!FitsBlockIndexes(length)) return false;
    size_t block = 0;
    int failures = 0;
    bool result = false;
    bool firstAttempt = true;
    uint32_t attemptStart = clock_.ticks();
    for (;;) {
        PumpDelay(clock_, kBlockPause);
        clock_.pumpEvents();
        // Looked at after the pause and the pump, both of which run posted functions. Losing the
        // hold or the connection ends the write just as too many failures do.
        if (failures >= kAttempts || !escConnected_ || !held_) {
            escConnected_ = false;
            break;
        }
        // Only between blocks, once the last one was acknowledged: a block being retried is
        // finished (or given up) first.
        if (firstAttempt && progress && progress->stopHere()) break;
        if (failures > 0) waitUntilElapsed(clock_, attemptStart, kAttemptSpacing);
        attemptStart = clock_.ticks();
        busy_.busyToggled();
        const size_t offset = kBlockSize * block;
        // With length 20, block 0 carries 16 bytes and block 1 the last 4. With length 32, block 2
        // starts at the end and carries none.
        const size_t n = length > offset ? std::min(length - offset, kBlockSize) : 0;
        if (firstAttempt && progress) progress->advance(n);
        firstAttempt = false;
        Frame frame = BuildDataFrame(code, static_cast<uint16_t>(block),
                                     std::span<const uint8_t>(n ? data + offset : nullptr, n),
                                     frameHead_, frameTail_);
        if (!adaptor_.SendFrame(frame.data(), frame.size())) {
            // block stays as it is, so the next pass sends the same block again under the same
            // index.
            ++failures;
            continue;
        }
        if (WaitAck(LinkCode::ACK_GOOD) != kAckExpected) {
            ++failures;
            continue;
        }
        // The acknowledged short block is the end of the transfer. The settle time is waited only
        // here, after success.
        if (n < kBlockSize) {
            result = true;
            if (settleTime > 0) PumpDelay(clock_, settleTime);
            break;
        }
        // The limit applies to each block separately; an acknowledged block clears the count.
        failures = 0;
        ++block;
        firstAttempt = true;
    }
    busy_.busyEnded();
    return result;
}

// Blocks are gathered in a local buffer and copied to dest only after the closing short block, so
// a failed read leaves dest untouched. The caller must give dest room for the whole transfer, as
// its size is not passed in.
bool LinkProtocol::ReadBlocks(uint8_t code, uint8_t* dest) {
    size_t expected = 0;
    int failures = 0;
    bool result = false;
    std::array<uint8_t, kReadBufferSize> assembly{};
    std::array<uint8_t, kReadBufferSize> frame{};
    // A 65-byte input report; the rest of the buffer stays zero.
    constexpr size_t kReportPayloadSize = 65;
    const Frame ackBad =
        BuildShortFrame(static_cast<uint8_t>(LinkCode::ACK_BAD), frameHead_, frameTail_);
    enum class Step { Request, Receive, Done } step = Step::Request;
    while (step != Step::Done) {
        if (step == Step::Request) {
            // The count is not renewed by a request: an ESC answering every request with ACK_BAD
            // would otherwise be asked for ever.
            if (failures >= kAttempts) {
                escConnected_ = false;
                break;
            }
            if (!held_ || !SendCommand(code)) break;
            step = Step::Receive;
        }
        clock_.pumpEvents();
        if (failures >= kAttempts || !held_) {
            escConnected_ = false;
            break;
        }
        busy_.busyToggled();
        frame.fill(0);
        if (!adaptor_.ReceiveFrame(frame.data(), kReceiveTimeout, frameHead_)) {
            ++failures;
            // After silence the loop listens again without repeating the request; only an ACK_BAD
            // from the ESC leads to a new one.
            continue;
        }
        if (std::equal(ackBad.begin(), ackBad.end(), frame.begin())) {
            ++failures;
            step = Step::Request;
            continue;
        }
        // A block announcing more than 16 data bytes fails its checks and counts as a bad block.
        const size_t n = frame[2];
        auto block = ParseDataFrame(std::span<const uint8_t>(frame.data(), kReportPayloadSize),
                                    frameHead_, frameTail_);
        // The index must be the very next one, so a block that is sent again after it was accepted
        // is answered with ACK_BAD and not stored twice.
        const bool good = block && block->code == code && block->index == expected;
        // An ESC sending more than the assembly buffer holds is broken: the read fails.
        if (good && kBlockSize * expected + n > assembly.size()) break;
        uint8_t answer;
        if (good) {
            // Only failures in a row count towards the limit.
            failures = 0;
            if (n) std::memcpy(assembly.data() + kBlockSize * expected, block->data.data(), n);
            ++expected;
            answer = static_cast<uint8_t>(LinkCode::ACK_GOOD);
        } else {
            ++failures;
            answer = static_cast<uint8_t>(LinkCode::ACK_BAD);
        }
        // Sent for good and bad blocks alike, and before the end is tested, so the closing block
        // is acknowledged too. If the answer cannot be sent, the read fails even when the data is
        // complete.
        if (!SendCommand(answer)) break;
        if (good && n < kBlockSize) {
            // Only what arrived: the rest of dest keeps its bytes (the settings record's tail is
            // sent back as it was).
            std::memcpy(dest, assembly.data(), kBlockSize * (expected - 1) + n);
            result = true;
            break;
        }
    }
    busy_.busyEnded();
    return result;
}

}  // namespace velmora
