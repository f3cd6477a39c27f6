#pragma once
// Signals while velmora-link writes to an ESC. A write cut off part way can leave the ESC unable to
// start, so from the first byte of a write to its end (an upgrade, settings applied, the factory
// reset) a closed terminal (SIGHUP) is ignored, a first SIGINT or SIGTERM only says on the error
// stream what stopping would do while the write goes on, and a second one asks the write to stop
// after the block that runs. Outside a write both end the program as they always did.

#include "link/progress.h"

namespace velmora {

// What runs: a firmware write stops between two blocks; a settings write or a factory reset is a
// few frames that are finished first.
enum class EscWrite { Firmware, Settings };

// Armed for its life; one at a time. The handler only counts and writes a fixed line with write(2);
// the write asks the count between its blocks.
class EscWriteSignals final : public StopRequest {
public:
    // stopAsked is set on the way out when a stop was asked for meanwhile.
    EscWriteSignals(EscWrite kind, bool& stopAsked);
    ~EscWriteSignals() override;
    EscWriteSignals(const EscWriteSignals&) = delete;
    EscWriteSignals& operator=(const EscWriteSignals&) = delete;

    // A second SIGINT or SIGTERM arrived since the object was made.
    bool stopRequested() const override;

private:
    bool& stopAsked_;
};

}  // namespace velmora
