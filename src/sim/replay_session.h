#pragma once
// A trace played on the virtual adaptor: the ESC's side for the tool that connects, and when the
// replay is over. It ends by itself once the tool has gone and nothing is left to play, whether the
// trace was played whole, differed, or the tool left before its end.

#include <QString>
#include <functional>
#include <memory>

#include "link/clock.h"
#include "sim/socket_adaptor.h"
#include "sim/trace_replay.h"

namespace velmora {

// How long a replay waits for the tool to find the adaptor again after putting it back, as the
// trace says the tool did: a few of the tool's looks for it.
inline constexpr uint32_t kReplayToolReturnMs = 10 * kVirtualAdaptorPollMs;

class ReplaySession {
public:
    ReplaySession(std::vector<TraceReplay::Entry> entries, ReplayPace pace, QString socketPath,
                  Clock& clock);
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    // Starts serving; "" or why not.
    QString listen();

    // Called once, when the replay is over.
    std::function<void()> onOver;
    // The first report the trace does not hold.
    std::function<void(const QString& difference)> onDifference;
    // Each report that matched, and each time the adaptor is taken away (for --verbose).
    std::function<void(int reportsMatched)> onMatch;
    std::function<void()> onUnplug;

    bool over() const { return over_; }
    // Every line was played and the tool sent nothing else.
    bool playedWhole() const { return replay_.finished() && replay_.difference().isEmpty(); }
    const TraceReplay& replay() const { return replay_; }

private:
    void check();

    TraceReplay replay_;
    Clock& clock_;
    SocketAdaptorServer server_;
    bool toolLeft_ = false;
    bool plugged_ = false;
    int connects_ = 0;
    bool over_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
