/*
 * Runs a callback once through fire(), which both the first paint and the fallback timer reach;
 * the later of them finds then_ empty.
 */
#include "gui/first_paint.h"

#include <QEvent>
#include <QTimer>

namespace velmora {

FirstPaintWatch::FirstPaintWatch(QObject* window, int fallbackMs, std::function<void()> then,
                                 QObject* parent)
    : QObject(parent), then_(std::move(then)) {
    window->installEventFilter(this);
    QTimer::singleShot(fallbackMs, this, [this] { fire(); });
}

bool FirstPaintWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { fire(); });
    }
    return false;
}

void FirstPaintWatch::fire() {
    if (!then_) return;
    // Emptied before the call, so an event loop run inside the callback cannot start it again.
    auto then = std::move(then_);
    then_ = nullptr;
    then();
}

}  // namespace velmora
