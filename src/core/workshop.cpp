#include "core/workshop.h"

#include <algorithm>
#include <exception>

namespace velmora {

namespace {

// Stands in for the adaptors while none is present: a path no adaptor has, so it never takes one
// that a row's own presenter is about to open.
constexpr char kNoAdaptorYet[] = "-";

}  // namespace

struct Workshop::Member {
    std::string path;  // empty for the stand-in
    std::shared_ptr<MirrorView> mirror;
    // Shared with a batch that reaches the member; stopped when the member goes.
    std::shared_ptr<PresenterThread> thread;
    QString name() const { return mirror->row().adaptor; }
};

Workshop::Workshop(MainView& window, EscListView& list, AdaptorHub& hub, QStringList adaptorNames,
                   QString exeDir, std::function<void()> waker)
    : window_(window),
      list_(list),
      hub_(hub),
      exeDir_(std::move(exeDir)),
      queue_(std::move(waker)),
      batchView_(window, queue_, [](bool) {}),
      runner_(batchView_) {
    for (const QString& name : adaptorNames) choices_.push_back(AdaptorChoice::Path(name));
}

Workshop::~Workshop() {
    stop();
    for (Reaper& r : reapers_) r.thread.join();
}

std::vector<HidDeviceInfo> Workshop::present() {
    std::vector<HidDeviceInfo> found;
    for (HidDeviceInfo& info : hub_.adaptors()) {
        if (!IsUsbLinkAdaptor(info)) continue;
        const bool named = choices_.empty() ||
                           std::any_of(choices_.begin(), choices_.end(),
                                       [&](const AdaptorChoice& c) { return c.admits(info.path); });
        if (named) found.push_back(std::move(info));
    }
    return found;
}

void Workshop::start() {
    lister_.start();
    batchWorker_.start();
    // A device change is passed on from the backend's thread; the list is read on the lister's
    // and followed on the window's.
    changes_ = hub_.subscribe([this] {
        lister_.post([this] { queue_.draw([this, adaptors = present()] { follow(adaptors); }); });
    });
    follow(present());
}

void Workshop::follow(const std::vector<HidDeviceInfo>& adaptors) {
    if (stopped_) return;
    reapFinished();
    const auto listed = [&](const std::string& path) {
        return std::any_of(adaptors.begin(), adaptors.end(),
                           [&](const HidDeviceInfo& a) { return a.path == path; });
    };
    bool changed = false;
    // Gone adaptors leave, but with none left the shown one stays and says so.
    for (size_t i = members_.size(); i-- > 0;) {
        if (listed(members_[i]->path)) continue;
        const bool lastOne = adaptors.empty() && members_.size() == 1;
        if (lastOne) continue;
        retire(i);
        changed = true;
    }
    for (const HidDeviceInfo& a : adaptors) {
        const bool known = std::any_of(members_.begin(), members_.end(),
                                       [&](const auto& m) { return m->path == a.path; });
        if (known) continue;
        add(a.path, StableAdaptorName(a), AdaptorChoice::Path(QString::fromStdString(a.path)));
        changed = true;
    }
    if (members_.empty()) {
        const AdaptorChoice standIn =
            choices_.empty() ? AdaptorChoice::Path(QLatin1String(kNoAdaptorYet)) : choices_.front();
        add(std::string(), QString(), standIn);
        changed = true;
    }
    if (selected_ < 0 || selected_ >= static_cast<int>(members_.size())) {
        // The shown ESC went: the row that took its place, else the last one.
        selected_ = std::min<int>(std::max(selected_, 0), static_cast<int>(members_.size()) - 1);
    }
    for (size_t i = 0; i < members_.size(); ++i) {
        members_[i]->mirror->show(static_cast<int>(i) == selected_);
    }
    if (changed) {
        drawRows();
        redrawFacts();  // a row that went may have kept the window from closing
    }
}

void Workshop::add(const std::string& path, const QString& name, AdaptorChoice choice) {
    auto m = std::make_unique<Member>();
    m->path = path;
    m->mirror = std::make_shared<MirrorView>(window_);
    m->mirror->setAdaptorName(name);
    MirrorView* mirror = m->mirror.get();
    m->mirror->rowMayChange = [this, mirror] { rowChanged(mirror); };
    m->mirror->factsForWindow = [this](const WindowFacts& f) { return factsForWindow(f); };
    m->mirror->factsChanged = [this, mirror] {
        if (!mirror->shown()) redrawFacts();  // the shown one drew its own
    };
    m->thread = std::make_shared<PresenterThread>(*m->mirror, queue_);
    PresenterThread& thread = *m->thread;
    thread.onException = [this](const QString& what) {
        if (onException) onException(what);
    };
    // The ESC's identity is the presenter's to know: read on its worker whenever the Device menu
    // changes, and drawn into the mirror after what the presenter drew before.
    m->mirror->identityMayChange = [this, &thread, weak = std::weak_ptr(m->mirror)] {
        thread.post([this, weak](MainController& c) {
            const EscModel& esc = c.esc();
            const QString identity =
                esc.listed ? QStringLiteral("%1 %2 %3")
                                 .arg(esc.productTitle, esc.controllerName, esc.firmwareVersion)
                           : QString();
            queue_.draw([weak, identity] {
                if (auto mirror = weak.lock()) mirror->setEscIdentity(identity);
            });
        });
    };
    auto controller = std::make_unique<MainController>(thread.view(), thread.clock(), hub_,
                                                       std::move(choice), exeDir_);
    if (configure) configure(*controller);
    thread.start(std::move(controller));
    thread.post([](MainController& c) {
        c.create();
        c.activate();
    });
    members_.push_back(std::move(m));
}

void Workshop::retire(size_t index) {
    std::unique_ptr<Member> m = std::move(members_[index]);
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
    if (static_cast<int>(index) < selected_) --selected_;
    m->mirror->show(false);
    m->mirror->rowMayChange = nullptr;
    m->mirror->identityMayChange = nullptr;
    m->mirror->factsChanged = nullptr;
    m->mirror->factsForWindow = nullptr;
    // Stopping joins the worker, whose call may be a write running to its end or a question
    // waiting for the user: never on the window's thread.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reaper([this, m = std::move(m), done]() mutable {
        m->thread->stop();
        m->thread.reset();
        // The mirror goes after everything the worker queued for it, its dialogs included.
        auto mirror = std::move(m->mirror);
        queue_.dialog([mirror] {}, [this, mirror] { queue_.draw([mirror] {}); });
        mirror.reset();
        m.reset();
        *done = true;
    });
    reapers_.push_back({std::move(reaper), done});
}

void Workshop::reapFinished() {
    for (size_t i = reapers_.size(); i-- > 0;) {
        if (!*reapers_[i].done) continue;
        reapers_[i].thread.join();
        reapers_.erase(reapers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

std::vector<EscRow> Workshop::rows() const {
    std::vector<EscRow> rows;
    for (const auto& m : members_) rows.push_back(m->mirror->row());
    return rows;
}

QStringList Workshop::rowNames() const {
    QStringList names;
    for (const auto& m : members_) names << m->name();
    return names;
}

void Workshop::drawRows() {
    shownRows_ = rows();
    list_.setEscRows(shownRows_, selected_);
}

void Workshop::rowChanged(const MirrorView* mirror) {
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i]->mirror.get() != mirror) continue;
        EscRow row = mirror->row();
        if (i < shownRows_.size() && shownRows_[i] == row) return;
        if (i < shownRows_.size()) shownRows_[i] = row;
        list_.setEscRow(static_cast<int>(i), row);
        return;
    }
}

WindowFacts Workshop::factsForWindow(const WindowFacts& shown) const {
    WindowFacts facts = shown;
    if (facts.close == CloseAction::Refuse) return facts;
    for (const auto& m : members_) {
        const WindowFacts& other = m->mirror->kept().facts;
        if (other.close != CloseAction::Refuse) continue;
        // Closing stops every worker: not while another ESC is being written.
        facts.close = CloseAction::Refuse;
        facts.closeText = other.closeText;
        break;
    }
    return facts;
}

void Workshop::redrawFacts() {
    if (selected_ < 0 || selected_ >= static_cast<int>(members_.size())) return;
    const MirrorView& shown = *members_[static_cast<size_t>(selected_)]->mirror;
    if (!shown.factsDrawn()) return;
    window_.setWindowFacts(factsForWindow(shown.kept().facts));
}

void Workshop::select(int row) {
    if (row < 0 || row >= static_cast<int>(members_.size()) || row == selected_) return;
    if (selected_ >= 0) members_[static_cast<size_t>(selected_)]->mirror->show(false);
    selected_ = row;
    members_[static_cast<size_t>(row)]->mirror->show(true);
}

void Workshop::post(Call call) {
    if (selected_ < 0 || stopped_) return;
    members_[static_cast<size_t>(selected_)]->thread->post(std::move(call));
}

std::vector<BatchMember> Workshop::batchMembers() const {
    std::vector<BatchMember> members;
    for (const auto& m : members_) {
        // A member unplugged during the batch is stopped: what is posted to it then is dropped,
        // and the batch's bounded wait finds it failed.
        members.push_back(
            {m->name(), [thread = m->thread](Call call) { thread->post(std::move(call)); }});
    }
    return members;
}

bool Workshop::runBatch(
    std::function<void(BatchRunner&, const std::vector<BatchMember>&, int)> run) {
    if (stopped_ || members_.size() < 2 || batchRunning_.exchange(true)) return false;
    batchWorker_.post([this, run = std::move(run), members = batchMembers(), at = selected_] {
        try {
            run(runner_, members, at);
        } catch (const std::exception& e) {
            const QString what = QString::fromLocal8Bit(e.what());
            queue_.dialog(
                [this, what] {
                    if (onException) onException(what);
                },
                [] {});
        }
        batchRunning_ = false;
    });
    return true;
}

bool Workshop::applyToOthers() {
    return runBatch(
        [](BatchRunner& r, const std::vector<BatchMember>& m, int at) { r.applyToOthers(m, at); });
}

bool Workshop::upgradeAll() {
    return runBatch(
        [](BatchRunner& r, const std::vector<BatchMember>& m, int at) { r.upgradeAll(m, at); });
}

bool Workshop::copySettingsFrom(int row) {
    if (row == selected_ || row < 0 || row >= static_cast<int>(members_.size())) return false;
    return runBatch([row](BatchRunner& r, const std::vector<BatchMember>& m, int at) {
        r.copySettings(m, at, row);
    });
}

void Workshop::stop() {
    if (stopped_) return;
    stopped_ = true;
    changes_.reset();
    lister_.stop();
    queue_.close();
    // A batch waits on its members with a bound; its worker ends once it has returned.
    batchWorker_.stop();
    for (auto& m : members_) m->thread->stop();
    for (Reaper& r : reapers_) r.thread.join();
    reapers_.clear();
    queue_.drain();
}

}  // namespace velmora
