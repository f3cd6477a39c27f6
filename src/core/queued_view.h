#pragma once
// The window seen from a session's worker thread. Every call the presenter makes is copied, with
// its data, into the window thread's queue and drawn there; the worker never waits for a drawing.
// A question is the one call that waits: the worker blocks until the user has answered on the
// window's thread. Dialogs of several workers take their turn, one at a time, and once the window
// closes every question still waiting, and every later one, is answered No.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/call_queue.h"
#include "core/view.h"

namespace velmora {

// The window thread's side: what workers queued for the window, drained on its thread.
class WindowQueue {
public:
    // waker: asks the window's thread to call drain() soon; called on a worker's thread, it
    // carries no data.
    explicit WindowQueue(std::function<void()> waker) : calls_(std::move(waker)) {}

    // Safe from any thread.
    void draw(std::function<void()> call) { calls_.push(std::move(call)); }
    // A modal dialog: shown when no other dialog of the queue is open, else after it closes.
    // cancel runs instead once the window is closing. Safe from any thread.
    void dialog(std::function<void()> show, std::function<void()> cancel);

    // On the window's thread: runs what was queued. Drawings run at once, also while a dialog is
    // open (a dialog's own event loop drains too); dialogs wait their turn.
    void drain();
    // On the window's thread, when it closes: dialogs not yet shown are cancelled, and so is every
    // later one.
    void close();
    // Calls queued and not yet drained.
    bool pending() const { return !calls_.empty(); }
    bool closing() const {
        const std::lock_guard lock(closeMutex_);
        return closing_;
    }

private:
    struct Dialog {
        std::function<void()> show, cancel;
    };
    void showWaitingDialogs();
    CallQueue calls_;
    // Only touched on the window's thread.
    std::deque<Dialog> waiting_;
    bool dialogOpen_ = false;
    // A dialog is queued under this lock or cancelled at once, so none slips past close().
    mutable std::mutex closeMutex_;
    bool closing_ = false;
};

// The presenter's view on a worker: each call goes to window through queue. The supervisor's
// timer is not the window's: it runs on the worker (startTimer and stopTimer are called there).
class QueuedView final : public MainView {
public:
    QueuedView(MainView& window, WindowQueue& queue, std::function<void(bool)> timer)
        : window_(window), queue_(queue), timer_(std::move(timer)) {}

    void setBusyLamp(Lamp lamp) override {
        draw([lamp](MainView& w) { w.setBusyLamp(lamp); });
    }
    void applyCaptions(const WindowCaptions& c) override {
        draw([c](MainView& w) { w.applyCaptions(c); });
    }
    void loadLogo(const QString& path) override {
        draw([path](MainView& w) { w.loadLogo(path); });
    }
    void setWindowFacts(const WindowFacts& f) override {
        draw([f](MainView& w) { w.setWindowFacts(f); });
    }
    void setEscLamp(Lamp lamp) override {
        draw([lamp](MainView& w) { w.setEscLamp(lamp); });
    }
    void setStatusLine(const QString& t) override {
        draw([t](MainView& w) { w.setStatusLine(t); });
    }
    void showInfoDialog(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override;
    void setItemText(SettingBox box, int index, const QString& text) override {
        draw([=](MainView& w) { w.setItemText(box, index, text); });
    }
    void setSelectedIndex(SettingBox box, int index) override {
        draw([=](MainView& w) { w.setSelectedIndex(box, index); });
    }
    void setSettingUnapplied(SettingBox box, const QString& held) override {
        draw([=](MainView& w) { w.setSettingUnapplied(box, held); });
    }
    void setSettingEnabled(SettingBox box, bool on) override {
        draw([=](MainView& w) { w.setSettingEnabled(box, on); });
    }
    void setButtonEnabled(Button b, bool on) override {
        draw([=](MainView& w) { w.setButtonEnabled(b, on); });
    }
    void clearSoftware() override {
        draw([](MainView& w) { w.clearSoftware(); });
    }
    void addSoftware(const QString& v) override {
        draw([v](MainView& w) { w.addSoftware(v); });
    }
    void setSoftwareIndex(int i) override {
        draw([i](MainView& w) { w.setSoftwareIndex(i); });
    }
    void setSoftwareEnabled(bool on) override {
        draw([on](MainView& w) { w.setSoftwareEnabled(on); });
    }
    void removeDeviceItemsAfterFirst() override {
        draw([](MainView& w) { w.removeDeviceItemsAfterFirst(); });
    }
    void addDeviceItem(const QString& c) override {
        draw([c](MainView& w) { w.addDeviceItem(c); });
    }
    void setVersionLabel(const QString& t) override {
        draw([t](MainView& w) { w.setVersionLabel(t); });
    }
    void setWindowEnabled(bool on) override {
        draw([on](MainView& w) { w.setWindowEnabled(on); });
    }
    void setBusyCursor(bool on) override {
        draw([on](MainView& w) { w.setBusyCursor(on); });
    }
    void setSupervisorTimer(bool enabled) override { timer_(enabled); }
    void setProgressMaximum(int m) override {
        draw([m](MainView& w) { w.setProgressMaximum(m); });
    }
    void setProgressPosition(int p) override {
        draw([p](MainView& w) { w.setProgressPosition(p); });
    }
    void setProgressVisible(bool on) override {
        draw([on](MainView& w) { w.setProgressVisible(on); });
    }
    void setProgressStage(int stage, int stages, int step, int steps) override {
        draw([=](MainView& w) { w.setProgressStage(stage, stages, step, steps); });
    }
    void setGuidance(Guidance g, const QString& t) override {
        draw([g, t](MainView& w) { w.setGuidance(g, t); });
    }
    void setInstalledSoftware(int i) override {
        draw([i](MainView& w) { w.setInstalledSoftware(i); });
    }
    void setSoftwareWays(const QStringList& ways) override {
        draw([ways](MainView& w) { w.setSoftwareWays(ways); });
    }
    void writeSupportReport(const QString& path, const SupportReportFacts& facts) override {
        draw([path, facts](MainView& w) { w.writeSupportReport(path, facts); });
    }

private:
    // Copies of the data only: nothing of the presenter's is shared with the window's thread.
    template <typename Fn>
    void draw(Fn&& fn) {
        queue_.draw([&w = window_, fn = std::forward<Fn>(fn)] { fn(w); });
    }
    MainView& window_;
    WindowQueue& queue_;
    std::function<void(bool)> timer_;
};

}  // namespace velmora
