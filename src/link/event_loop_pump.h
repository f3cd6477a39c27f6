#pragma once
// Runs a RealClock's posted functions from the Qt event loop of the thread that creates the pump,
// while that thread is not waiting on the clock itself: for a thread that runs a Qt event loop and
// a session at once (the window's thread until sessions have workers of their own). The clock
// keeps its functions in its own queue; Qt only carries the nudge to look.

#include <QObject>
#include <QTimer>
#include <atomic>

#include "link/clock.h"

namespace velmora {

class EventLoopPump {
public:
    explicit EventLoopPump(RealClock& clock);
    ~EventLoopPump();
    EventLoopPump(const EventLoopPump&) = delete;
    EventLoopPump& operator=(const EventLoopPump&) = delete;

private:
    void pump();

    RealClock& clock_;
    QObject context_;
    QTimer due_;  // fires when the first posted function falls due
    std::atomic<bool> nudged_{false};
};

}  // namespace velmora
