#pragma once
// Work that the window's first picture does not need, run just after it.

#include <QObject>
#include <functional>

namespace velmora {

// Calls back once, just after the first paint of the watched window (from the event loop, so the
// painting is done), or fallbackMs after construction when no paint comes. Destroying the watch
// first cancels the call.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QObject* window, int fallbackMs, std::function<void()> then,
                    QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();
    std::function<void()> then_;
};

}  // namespace velmora
