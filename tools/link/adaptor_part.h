#pragma once
// One adaptor's part of a command run on several adaptors at once: its session runs on a worker of
// its own, on the hub all parts share, and waits at the gate before its first write until every
// other part has saved its ESC's settings (or ended), so no ESC is written to before all are saved.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/latch.h"
#include "link/adaptor_hub.h"
#include "link/clock.h"
#include "write_signals.h"

namespace velmora {

// How long a part that is ready to write waits for the others to be ready: far beyond a connect,
// a database search and a save, which are bounded each.
inline constexpr uint32_t kWriteGateWaitMs = 120000;

class WriteGate {
public:
    // kind: what the parts write, for the signals' words; stopAsked: set when the signals are
    // disarmed, if a stop was asked for meanwhile.
    WriteGate(size_t parts, EscWrite kind, bool& stopAsked)
        : latch_(parts), kind_(kind), stopAsked_(stopAsked) {}
    // Counts this part in and waits for the others. True: every part is in and the write may go
    // ahead; the signals of a write are armed from now on for all parts.
    bool pass(uint32_t timeoutMs = kWriteGateWaitMs) {
        latch_.countDown();
        if (!latch_.wait(timeoutMs)) return false;
        const std::lock_guard lock(mutex_);
        if (!signals_) signals_.emplace(kind_, stopAsked_);
        return true;
    }
    // Counts a part in that will not write.
    void skip() { latch_.countDown(); }
    // Asked between blocks: a second interrupt arrived since the first part passed.
    const StopRequest* stop() {
        const std::lock_guard lock(mutex_);
        return signals_ ? &*signals_ : nullptr;
    }
    // Once every part has ended: the signals end the program again. On the thread that waits.
    void disarm() {
        const std::lock_guard lock(mutex_);
        signals_.reset();
    }

private:
    Latch latch_;
    EscWrite kind_;
    bool& stopAsked_;
    std::mutex mutex_;
    std::optional<EscWriteSignals> signals_;
};

struct AdaptorPart {
    AdaptorHub& hub;
    Clock& clock;  // the worker's
    WriteGate& gate;
    bool counted = false;  // passed or skipped the gate

    // See WriteGate::pass; once per part.
    bool readyToWrite() {
        counted = true;
        return gate.pass();
    }
    // The part ends without writing (or has written): the others need not wait for it.
    void leave() {
        if (!counted) gate.skip();
        counted = true;
    }
};

}  // namespace velmora
