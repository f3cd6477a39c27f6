/*
 * Loads a trace, hands its entries to a session on the socket and runs the event loop until the
 * session is over or the application quits. The session reports through callbacks while the loop
 * runs; the exit code is worked out from its state afterwards.
 */
#include "replay.h"

#include <QCoreApplication>
#include <cstdio>

#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "sim/replay_session.h"

namespace velmora {

int RunReplay(const ReplayOptions& options) {
    std::vector<TraceReplay::Entry> entries;
    QStringList warnings;
    // An empty text means success. Warnings do not stop the replay; they are only printed.
    if (QString e = TraceReplay::load(options.tracePath, entries, warnings, options.adaptor); !e.isEmpty()) {
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(e));
        return 1;
    }
    for (const QString& warning : warnings)
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(warning));
    RealClock clock;
    // The device side runs on the event loop; its steps are due through the clock.
    EventLoopPump pump(clock);
    // The entries are moved away here, so later counts come from session.replay().
    ReplaySession session(std::move(entries), options.pace, options.socketPath, clock);
    // Callbacks are set before listen(), so no early event is missed.
    session.onOver = [] { QCoreApplication::quit(); };
    session.onDifference = [](const QString& difference) {
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(difference));
    };
    if (options.verbose) {
        session.onMatch = [](int matched) { std::fprintf(stderr, "report %d matches\n", matched); };
        session.onUnplug = [] { std::fputs("adaptor gone, as recorded\n", stderr); };
    }
    if (QString error = session.listen(); !error.isEmpty()) {
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening on %s, replaying %d reports\n", qPrintable(options.socketPath),
                session.replay().reportsInTrace());
    std::fflush(stdout);
    QCoreApplication::exec();
    const TraceReplay& replay = session.replay();
    // The session's state decides, not what ended the loop: a signal halfway through a trace gives
    // 1.
    if (session.playedWhole()) {
        std::printf("trace played whole: %d reports\n", replay.reportsMatched());
    } else {
        std::printf("trace not played whole: %d of %d reports matched\n", replay.reportsMatched(),
                    replay.reportsInTrace());
    }
    std::fflush(stdout);
    return session.playedWhole() ? 0 : 1;
}

}  // namespace velmora
