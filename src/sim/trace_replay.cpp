#include "sim/trace_replay.h"

#include <algorithm>

namespace velmora {

namespace {

// The packet as a trace line, so it reads (and hides image bytes) like the trace.
TraceLine LineOfPacket(std::span<const uint8_t> packet) {
    if (packet.empty()) return {};
    return MakeTraceLine(0, TraceDirection::Send, packet[0], packet.data() + 1, packet.size() - 1,
                         packet.size());
}

bool Matches(std::span<const uint8_t> packet, const TraceLine& recorded) {
    if (packet.empty() || recorded.direction != TraceDirection::Send ||
        packet[0] != recorded.reportId || packet.size() != recorded.length) {
        return false;
    }
    // Compared as the trace shows them: padding cut, at most the shown bytes.
    std::vector<uint8_t> bytes(packet.begin() + 1,
                               packet.begin() + 1 + std::min(packet.size() - 1, kTraceShownBytes));
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    // A trace written by hand may show padding; it matches the padding sent.
    size_t shown = recorded.bytes.size();
    while (shown > 0 && recorded.bytes[shown - 1] == 0 &&
           !(shown - 1 < recorded.withheld.size() && recorded.withheld[shown - 1])) {
        --shown;
    }
    if (bytes.size() != shown) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool hidden = i < recorded.withheld.size() && recorded.withheld[i];
        if (!hidden && bytes[i] != recorded.bytes[i]) return false;
    }
    return true;
}

QString Shown(const TraceLine& line, bool withReportId) {
    const QString bytes = line.bytes.empty() ? QStringLiteral("nothing") : TraceBytesText(line);
    return withReportId
               ? QStringLiteral("id=%1 len=%2: %3").arg(line.reportId).arg(line.length).arg(bytes)
               : bytes;
}

}  // namespace

TraceReplay::TraceReplay(std::vector<Entry> entries, ReplayPace pace)
    : entries_(std::move(entries)), pace_(pace) {
    sendsInTrace_ =
        static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
            return e.line.direction == TraceDirection::Send;
        }));
}

QString TraceReplay::load(const QString& path, std::vector<Entry>& entries, QStringList& warnings,
                          const QString& adaptor) {
    entries.clear();
    warnings.clear();
    QString refused;
    TraceAdaptorPick pick(adaptor);
    const QString error = ReadTraceFile(
        path,
        [&](const TraceLine& line, int number) {
            if (pick.takes(line)) entries.push_back({line, number});
        },
        [&](const TraceNote& note) {
            // A line no report makes: what the tool sent or got there is not known.
            if (note.kind == TraceNoteKind::Invalid) {
                if (refused.isEmpty()) refused = QStringLiteral("%1: %2").arg(path, note.text);
                return;
            }
            warnings << (note.kind == TraceNoteKind::Cut
                             ? note.text + QStringLiteral(": left out")
                             : note.text + QStringLiteral(": played at once"));
        });
    if (!error.isEmpty()) return error;
    if (!refused.isEmpty()) {
        entries.clear();
        return refused;
    }
    // One ESC answers: the lines of two adaptors interleaved are no ESC's.
    if (QString why = pick.problem(path, TraceAdaptorPick::Need::OneAdaptor); !why.isEmpty()) {
        entries.clear();
        return why;
    }
    if (entries.empty()) return QStringLiteral("no trace lines in %1").arg(path);
    return {};
}

uint32_t TraceReplay::pause(uint32_t recordedMs) const {
    return pace_ == ReplayPace::Fast ? 0 : std::min(recordedMs, kMaxReplayPauseMs);
}

std::vector<DeviceStep> TraceReplay::answersFrom(uint32_t sinceMs) {
    std::vector<DeviceStep> steps;
    // When each line is played, from now: the recorded pauses between lines, each bounded, so
    // close lines stay close and their order holds. Kept within what a timer takes.
    uint64_t at = 0;
    uint32_t lastMs = sinceMs;
    bool unplugged = false;
    auto unplug = [&](uint64_t when) {
        if (unplugged) return;
        unplugged = true;
        steps.push_back({DeviceStep::Action::Unplug, static_cast<uint32_t>(when), {}});
    };
    while (next_ < entries_.size() && entries_[next_].line.direction != TraceDirection::Send) {
        const TraceLine& line = entries_[next_].line;
        ++next_;
        const uint64_t before = at;
        // A trace's clock only goes forward; a line out of order is played at once.
        if (line.ms >= lastMs) at = std::min<uint64_t>(at + pause(line.ms - lastMs), INT32_MAX);
        lastMs = line.ms;
        switch (line.direction) {
            case TraceDirection::SendFailed:
                // The adaptor refused this write: it must be gone before the tool writes, right
                // after what came before. The tool's refused writes never reach the replay.
                unplug(before);
                break;
            case TraceDirection::AdaptorGone:
                unplug(at);
                break;
            case TraceDirection::Receive: {
                DeviceStep step;
                step.delayMs = static_cast<uint32_t>(at);
                step.report.push_back(line.reportId);
                step.report.insert(step.report.end(), line.bytes.begin(), line.bytes.end());
                step.report.resize(std::max(step.report.size(), line.length + 1), 0);
                steps.push_back(std::move(step));
                break;
            }
            case TraceDirection::Send:
                break;
        }
    }
    // The tool wrote again after the adaptor went: it is back for the tool to find.
    if (unplugged && next_ < entries_.size())
        steps.push_back({DeviceStep::Action::Plug, static_cast<uint32_t>(at), {}});
    return steps;
}

std::vector<DeviceStep> TraceReplay::opening() {
    if (opened_) return {};
    opened_ = true;
    return answersFrom(0);
}

std::vector<DeviceStep> TraceReplay::receive(std::span<const uint8_t> packet) {
    if (!difference_.isEmpty()) return {};
    opened_ = true;
    const int position = matched_ + 1;
    const TraceLine sent = LineOfPacket(packet);
    if (next_ >= entries_.size()) {
        difference_ = QStringLiteral("report %1 differs: sent %2, the trace has no more reports")
                          .arg(position)
                          .arg(Shown(sent, false));
        return {};
    }
    const Entry& expected = entries_[next_];
    if (!Matches(packet, expected.line)) {
        const bool sameForm =
            sent.reportId == expected.line.reportId && sent.length == expected.line.length;
        difference_ =
            QStringLiteral("report %1 differs: sent %2, trace has %3 (line %4 of the trace)")
                .arg(position)
                .arg(Shown(sent, !sameForm), Shown(expected.line, !sameForm))
                .arg(expected.lineNumber);
        return {};
    }
    ++matched_;
    ++next_;
    return answersFrom(expected.line.ms);
}

}  // namespace velmora
