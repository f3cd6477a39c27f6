#pragma once
// velmora-esc-sim --replay: the ESC's side of a trace behind the virtual adaptor.

#include <QString>

#include "sim/trace_replay.h"

namespace velmora {

struct ReplayOptions {
    QString tracePath;
    QString socketPath;
    ReplayPace pace = ReplayPace::Recorded;
    bool verbose = false;
};

// Serves until the whole trace was played and the tool has gone, until the tool has gone after a
// difference, or until the application quits (a signal). Exit code 0 when every line of the trace
// was played and the tool sent nothing else, 1 otherwise.
int RunReplay(const ReplayOptions& options);

}  // namespace velmora
