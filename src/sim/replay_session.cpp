#include "sim/replay_session.h"

namespace velmora {

ReplaySession::ReplaySession(std::vector<TraceReplay::Entry> entries, ReplayPace pace,
                             QString socketPath, Clock& clock)
    : replay_(std::move(entries), pace), clock_(clock), server_(std::move(socketPath), clock) {
    server_.script = [this](std::span<const uint8_t> packet) {
        const bool differed = !replay_.difference().isEmpty();
        std::vector<DeviceStep> steps = replay_.receive(packet);
        if (!replay_.difference().isEmpty()) {
            if (!differed && onDifference) onDifference(replay_.difference());
        } else if (onMatch) {
            onMatch(replay_.reportsMatched());
        }
        return steps;
    };
    server_.onConnect = [this] {
        ++connects_;
        toolLeft_ = false;
        server_.play(replay_.opening());
    };
    // Only the tool closes a connection on its own: the replay's unplug closes them silently.
    server_.onDisconnect = [this] {
        if (server_.connectionCount() == 0) toolLeft_ = true;
        check();
    };
    server_.onUnplug = [this] {
        if (onUnplug) onUnplug();
    };
    server_.onStepPlayed = [this] {
        const bool plugged = server_.listening();
        if (plugged && !plugged_) {
            // Put back because the trace shows the tool writing again: a tool that does not come
            // back has gone.
            clock_.post(kReplayToolReturnMs,
                        [this, alive = std::weak_ptr<bool>(alive_), before = connects_] {
                            if (alive.expired()) return;
                            if (connects_ == before && server_.connectionCount() == 0)
                                toolLeft_ = true;
                            check();
                        });
        }
        plugged_ = plugged;
        check();
    };
}

QString ReplaySession::listen() {
    QString error = server_.listen();
    plugged_ = error.isEmpty();
    return error;
}

void ReplaySession::check() {
    if (over_ || server_.connectionCount() > 0 || server_.pendingSteps() > 0) return;
    const bool traceOver = replay_.finished() || !replay_.difference().isEmpty();
    // Unplugged with nothing left to put it back (it could not listen again): no tool can come.
    if (!traceOver && !toolLeft_ && server_.listening()) return;
    over_ = true;
    if (onOver) onOver();
}

}  // namespace velmora
