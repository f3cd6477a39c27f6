#include "core/queued_view.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace velmora {

void WindowQueue::dialog(std::function<void()> show, std::function<void()> cancel) {
    std::unique_lock lock(closeMutex_);
    if (closing_) {
        lock.unlock();
        return cancel();
    }
    calls_.push([this, show = std::move(show), cancel = std::move(cancel)]() mutable {
        if (closing()) return cancel();
        waiting_.push_back({std::move(show), std::move(cancel)});
        showWaitingDialogs();
    });
}

void WindowQueue::showWaitingDialogs() {
    // A drain inside an open dialog's event loop leaves the next dialog for when that one closes.
    if (dialogOpen_) return;
    while (!waiting_.empty()) {
        Dialog next = std::move(waiting_.front());
        waiting_.pop_front();
        if (closing()) {
            next.cancel();
            continue;
        }
        dialogOpen_ = true;
        next.show();
        dialogOpen_ = false;
    }
}

void WindowQueue::drain() { calls_.drain(); }

void WindowQueue::close() {
    {
        const std::lock_guard lock(closeMutex_);
        closing_ = true;
    }
    calls_.drain();  // dialogs queued meanwhile are cancelled, drawings still drawn
    while (!waiting_.empty()) {
        Dialog next = std::move(waiting_.front());
        waiting_.pop_front();
        next.cancel();
    }
}

namespace {

// A question's answer, handed from the window's thread to the worker that waits for it.
struct Answer {
    void give(bool yes) {
        {
            const std::lock_guard lock(mutex);
            if (value) return;
            value = yes;
        }
        given.notify_all();
    }
    bool await() {
        std::unique_lock lock(mutex);
        given.wait(lock, [this] { return value.has_value(); });
        return *value;
    }
    std::mutex mutex;
    std::condition_variable given;
    std::optional<bool> value;
};

}  // namespace

void QueuedView::showInfoDialog(const QString& text) {
    queue_.dialog([&w = window_, text] { w.showInfoDialog(text); }, [] {});
}

void QueuedView::showMessageBox(const QString& text, const QString& caption) {
    queue_.dialog([&w = window_, text, caption] { w.showMessageBox(text, caption); }, [] {});
}

bool QueuedView::askQuestion(const QString& text, const QString& caption) {
    if (queue_.closing()) return false;
    auto answer = std::make_shared<Answer>();
    queue_.dialog(
        [&w = window_, text, caption, answer] { answer->give(w.askQuestion(text, caption)); },
        [answer] { answer->give(false); });
    // Waits for the user, as a modal question always has; the window's close answers No. Asked
    // only before the first byte of a command, never inside a transfer.
    return answer->await();
}

}  // namespace velmora
