#include "replay.h"

#include <QCoreApplication>
#include <cstdio>

#include "link/clock.h"

namespace velmora {

int RunReplay(const ReplayOptions& options) {
    std::vector<TraceReplay::Entry> entries;
    if (QString e = TraceReplay::load(options.tracePath, entries); !e.isEmpty()) {
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(e));
        return 1;
    }
    TraceReplay replay(std::move(entries), options.pace);
    RealClock clock;
    SocketAdaptorServer server(options.socketPath, clock);
    bool reported = false;
    auto quitWhenDone = [&] {
        const bool over = replay.finished() || !replay.difference().isEmpty();
        if (over && server.connectionCount() == 0 && server.pendingSteps() == 0)
            QCoreApplication::quit();
    };
    server.script = [&](std::span<const uint8_t> packet) {
        std::vector<DeviceStep> steps = replay.receive(packet);
        if (!replay.difference().isEmpty() && !reported) {
            reported = true;
            std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(replay.difference()));
        } else if (options.verbose && replay.difference().isEmpty()) {
            std::fprintf(stderr, "report %d matches\n", replay.reportsMatched());
        }
        return steps;
    };
    server.onConnect = [&] { server.play(replay.opening()); };
    server.onDisconnect = quitWhenDone;
    server.onStepPlayed = quitWhenDone;
    if (options.verbose)
        server.onUnplug = [] { std::fputs("adaptor gone, as recorded\n", stderr); };
    if (QString error = server.listen(); !error.isEmpty()) {
        std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening on %s, replaying %d reports\n", qPrintable(options.socketPath),
                replay.reportsInTrace());
    std::fflush(stdout);
    QCoreApplication::exec();
    const bool whole = replay.finished() && replay.difference().isEmpty();
    if (whole) {
        std::printf("trace played whole: %d reports\n", replay.reportsMatched());
    } else {
        std::printf("trace not played whole: %d of %d reports matched\n", replay.reportsMatched(),
                    replay.reportsInTrace());
    }
    std::fflush(stdout);
    return whole ? 0 : 1;
}

}  // namespace velmora
