#pragma once
// The ESC's side of a recorded trace, played back: each report the tool sends is checked against
// the next one the trace holds (image bytes hidden in the trace match anything), and the reports
// the adaptor delivered after it are answered with the recorded gaps. A report the trace does not
// hold ends the answers, so the tool then fails as it would with a silent ESC.

#include <QString>
#include <QStringList>
#include <span>
#include <vector>

#include "link/trace.h"
#include "sim/socket_adaptor.h"

namespace velmora {

enum class ReplayPace { Recorded, Fast };

// The longest pause played: a trace may hold hours where the user walked away, or a time that
// jumped; the tool's own waits are far shorter, so longer pauses change nothing it sees.
inline constexpr uint32_t kMaxReplayPauseMs = 10000;

class TraceReplay {
public:
    struct Entry {
        TraceLine line;
        int lineNumber = 0;  // in the file, for messages
    };
    TraceReplay(std::vector<Entry> entries, ReplayPace pace);

    // Reads the trace lines of a trace file or a support report; "" or why not (also when it
    // holds none, or a line no report makes). A cut last line is left out and a line out of order
    // is played at once; each adds a warning. From a trace of several adaptors, the lines of the
    // adaptor named (its stable name, as the lines are marked); it must be named then.
    static QString load(const QString& path, std::vector<Entry>& entries, QStringList& warnings,
                        const QString& adaptor = {});

    // What the adaptor delivered before the tool's first report: played when the tool connects.
    std::vector<DeviceStep> opening();
    // One packet from the tool (report ID first). What to play in answer; nothing once the tool
    // has sent a report the trace does not hold.
    std::vector<DeviceStep> receive(std::span<const uint8_t> packet);

    // Every line of the trace has been matched or handed out to be played.
    bool finished() const { return next_ == entries_.size(); }
    // "" while the tool sent what the trace holds; otherwise the first difference, e.g.
    // "report 37 differs: sent A5 08 ..., trace has A5 05 ...".
    const QString& difference() const { return difference_; }
    int reportsMatched() const { return matched_; }
    int reportsInTrace() const { return sendsInTrace_; }

private:
    std::vector<DeviceStep> answersFrom(uint32_t sinceMs);
    uint32_t pause(uint32_t recordedMs) const;

    std::vector<Entry> entries_;
    ReplayPace pace_;
    size_t next_ = 0;
    int matched_ = 0;
    int sendsInTrace_ = 0;
    bool opened_ = false;
    QString difference_;
};

}  // namespace velmora
