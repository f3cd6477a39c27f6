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
    QString adaptor{};  // from a trace of several adaptors, the one whose ESC to play
};

// Serves until the tool has gone and nothing is left to play (after the whole trace, after a
// difference, or when the tool left before the trace's end), or until the application quits (a
// signal). Exit code 0 when every line of the trace was played and the tool sent nothing else, 1
// otherwise. Recorded pauses are played up to kMaxReplayPauseMs each.
int RunReplay(const ReplayOptions& options);

}  // namespace velmora
