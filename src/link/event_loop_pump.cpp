/*
 * Two wake-ups drive the clock from the Qt loop: a queued nudge after a post, and a single-shot
 * timer set again by each pump for the next due function.
 */
#include "link/event_loop_pump.h"

#include <QMetaObject>

namespace velmora {

EventLoopPump::EventLoopPump(RealClock& clock) : clock_(clock) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&due_, &QTimer::timeout, &context_, [this] { pump(); });
    clock_.setOnPosted([this] {
        // One nudge on its way is enough: it looks at the whole queue.
        if (nudged_.exchange(true)) return;
        QMetaObject::invokeMethod(
            &context_, [this] { pump(); }, Qt::QueuedConnection);
    });
    pump();
}

EventLoopPump::~EventLoopPump() { clock_.setOnPosted({}); }

void EventLoopPump::pump() {
    // Cleared before the queue is looked at, so a post that arrives during the pump queues a fresh
    // nudge.
    nudged_ = false;
    clock_.pumpEvents();
    if (const auto in = clock_.nextDueIn()) {
        due_.start(static_cast<int>(*in));
    } else {
        due_.stop();
    }
}

}  // namespace velmora
