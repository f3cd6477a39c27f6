#pragma once
// Progress of a long operation as weighted steps, each of which may hand a child progress down:
// an upgrade declares its releases, a release its two images weighted by their bytes, and the
// block writer counts the bytes the ESC acknowledged. The root tells its listener after every
// change; what the listener shows is up to the face.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Asked by a long write between its blocks whether to stop there. A face sets it (the command
// line on the user's second interrupt); nothing else stops a write part way.
class StopRequest {
public:
    virtual ~StopRequest() = default;
    virtual bool stopRequested() const = 0;
};

// Where the block writer counts acknowledged bytes.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void advance(uint64_t units) = 0;
    // Asked before each block: true when the writer is to stop here, before sending it; the sink
    // then remembers that the write stopped on request.
    virtual bool stopHere() { return false; }
};

class Progress final : public ProgressSink {
public:
    using Listener = std::function<void(const Progress& root)>;
    explicit Progress(Listener listener = {}) : listener_(std::move(listener)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Declares the next step of this level with its weight (bytes, or any unit shared by the
    // level's steps) and a name the faces may show.
    void addStep(uint64_t weight, QString name = {});
    // The current step's own progress; its share of the step's weight counts here.
    Progress& child();
    // The current step is complete; the next one begins.
    void stepDone();
    // Counts units of a level without steps, up to total (leaves only).
    void setTotal(uint64_t total);
    void advance(uint64_t units) override;
    // The request a write through this progress, or any level below, asks; set on the root.
    void setStopRequest(const StopRequest* stop) { stop_ = stop; }
    bool stopRequested() const;
    bool stopHere() override;
    // Whether a write stopped here on request (through stopHere).
    bool stoppedOnRequest() const { return stopped_; }

    // In this level's units: weights of the steps, or the total of a leaf.
    uint64_t total() const;
    uint64_t done() const;
    // 0-based index of the current step, and the number declared.
    int step() const { return current_; }
    int steps() const { return static_cast<int>(steps_.size()); }
    QString stepName() const;
    // The current step's child, when one was handed out.
    const Progress* current() const { return child_.get(); }
    // The innermost level now running (this one when it has no child).
    const Progress& innermost() const;

private:
    struct Step {
        uint64_t weight;
        QString name;
    };
    void changed();
    Listener listener_;
    Progress* parent_ = nullptr;
    std::vector<Step> steps_;
    int current_ = 0;
    uint64_t total_ = 0;
    uint64_t done_ = 0;  // a leaf's units
    std::unique_ptr<Progress> child_;
    const StopRequest* stop_ = nullptr;
    bool stopped_ = false;
};

}  // namespace velmora
