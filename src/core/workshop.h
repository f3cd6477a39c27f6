#pragma once
// Several ESCs in one window, one per adaptor. Each adaptor present gets a presenter and session
// of its own on a worker of its own (all on one hub, each bound to its adaptor's path), drawing
// into a mirror of the window; the window shows the selected ESC's mirror and a list with one row
// per ESC. With one adaptor there is no list and the window is the single ESC's. Plugging and
// unplugging add and remove rows; when none is left one presenter stays and says so. Batches
// over the ESCs run on a worker of the workshop's own.
//
// Everything here runs on the window's thread unless it says otherwise.

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/batch.h"
#include "core/mirror_view.h"
#include "core/presenter_thread.h"
#include "link/adaptor_hub.h"

namespace velmora {

// The window's list of ESCs, drawn by the workshop.
class EscListView {
public:
    virtual ~EscListView() = default;
    // Every row, in order, and the one shown; fewer than two rows: no list.
    virtual void setEscRows(const std::vector<EscRow>& rows, int selected) = 0;
    // One row changed.
    virtual void setEscRow(int index, const EscRow& row) = 0;
};

class Workshop {
public:
    using Call = std::function<void(MainController&)>;
    // window: the real window; waker: asks the window's thread to drain queue() soon (called on
    // any thread, carrying no data). adaptorNames: only these adaptors (paths or unix:PATH, as
    // given with --adaptor); empty: every adaptor present.
    Workshop(MainView& window, EscListView& list, AdaptorHub& hub, QStringList adaptorNames,
             QString exeDir, std::function<void()> waker);
    // stop(), then waits for the workers of removed rows.
    ~Workshop();
    Workshop(const Workshop&) = delete;
    Workshop& operator=(const Workshop&) = delete;

    // Sets up each new presenter before its creation step (settings backups, the database).
    std::function<void(MainController&)> configure;
    // Shows an exception of a presenter's call, on the window's thread.
    std::function<void(const QString&)> onException;

    // Lists the adaptors present and starts a presenter for each (one when there is none), then
    // follows plugging. Call once.
    void start();
    // What the workers queued for the window: drain it on the window's thread when woken.
    WindowQueue& queue() { return queue_; }
    // The window has closed: questions waiting are answered No, every worker ends once its call
    // has returned (a write runs to its end), and what they drew last is drawn.
    void stop();

    // The user's action, run by the shown ESC's presenter on its worker.
    void post(Call call);
    // The user picks a row: the form shows that ESC.
    void select(int row);
    int selected() const { return selected_; }
    std::vector<EscRow> rows() const;
    // The adaptor's stable name of each row.
    QStringList rowNames() const;

    // Batches over the rows, the shown ESC first of its kind: each runs on the workshop's worker
    // and shows its one question and its summary in the window. One at a time: while one runs,
    // another is ignored (false).
    bool applyToOthers();
    bool upgradeAll();
    bool copySettingsFrom(int row);
    bool batchRunning() const { return batchRunning_; }

private:
    struct Member;
    std::vector<HidDeviceInfo> present();
    // Brings the rows in line with the adaptors present.
    void follow(const std::vector<HidDeviceInfo>& adaptors);
    void add(const std::string& path, const QString& name, AdaptorChoice choice);
    // Takes a member off the window at once; its worker is stopped on a thread of its own.
    void retire(size_t index);
    void rowChanged(const MirrorView* mirror);
    // The shown ESC's facts, refusing the window's close while any ESC is being written.
    WindowFacts factsForWindow(const WindowFacts& shown) const;
    void redrawFacts();
    void drawRows();
    std::vector<BatchMember> batchMembers() const;
    bool runBatch(std::function<void(BatchRunner&, const std::vector<BatchMember>&, int)> run);
    void reapFinished();

    MainView& window_;
    EscListView& list_;
    AdaptorHub& hub_;
    std::vector<AdaptorChoice> choices_;
    QString exeDir_;
    WindowQueue queue_;
    std::vector<std::unique_ptr<Member>> members_;
    std::vector<EscRow> shownRows_;
    int selected_ = -1;
    bool stopped_ = false;

    // Lists the adaptors after a device change, off the window's thread.
    SessionWorker lister_;
    AdaptorHub::Subscription changes_;

    // The batches' worker; its view's questions take turns with the presenters'.
    SessionWorker batchWorker_;
    QueuedView batchView_;
    BatchRunner runner_;
    std::atomic<bool> batchRunning_{false};

    struct Reaper {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Reaper> reapers_;
};

}  // namespace velmora
