// libFuzzer target for the replay's script: the input is the trace, loaded as the simulator loads
// it, then played to a tool that sends what the trace holds (image bytes made up), then something
// else. The steps are played on virtual time, so nothing waits. Every answer must be a report the
// adaptor can deliver, and every pause between steps within the replay's bound.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/clock.h"
#include "link/hid_backend.h"
#include "scratch_file.h"
#include "sim/trace_replay.h"

namespace {

using namespace velmora;

// Checks one batch of steps and plays it on the clock. Steps come in the order they are played;
// each line of the trace adds at most the bounded pause, so lines: the trace's line count.
void Play(FakeClock& clock, const std::vector<DeviceStep>& steps, size_t lines, int& played) {
    uint32_t previous = 0;
    for (const DeviceStep& step : steps) {
        if (step.delayMs < previous || step.delayMs > lines * uint64_t{kMaxReplayPauseMs})
            std::abort();
        previous = step.delayMs;
        if (step.action == DeviceStep::Action::Send &&
            (step.report.empty() || step.report.size() > kReportSize)) {
            std::abort();
        }
        if (step.action != DeviceStep::Action::Send && !step.report.empty()) std::abort();
        clock.post(step.delayMs, [&played] { ++played; });
    }
    clock.advance(previous);
}

// The report a tool sends for a send line: its ID, the shown bytes, zeros to its length.
std::vector<uint8_t> PacketOf(const TraceLine& line) {
    std::vector<uint8_t> packet{line.reportId};
    for (size_t i = 0; i < line.bytes.size(); ++i)
        packet.push_back(line.withheld[i] ? 0xEE : line.bytes[i]);
    packet.resize(std::max(packet.size(), line.length), 0);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::WriteScratch(QStringLiteral("replay.trace"), data, size);
    std::vector<TraceReplay::Entry> entries;
    QStringList warnings;
    if (!TraceReplay::load(path, entries, warnings).isEmpty()) {
        if (!entries.empty()) std::abort();
        return 0;
    }
    std::vector<std::vector<uint8_t>> sends;
    for (const auto& entry : entries) {
        if (entry.line.direction == TraceDirection::Send) sends.push_back(PacketOf(entry.line));
    }
    FakeClock clock;
    int played = 0;
    for (ReplayPace pace : {ReplayPace::Recorded, ReplayPace::Fast}) {
        TraceReplay replay(entries, pace);
        Play(clock, replay.opening(), entries.size(), played);
        for (const auto& packet : sends)
            Play(clock, replay.receive(packet), entries.size(), played);
        if (!replay.finished() || !replay.difference().isEmpty() ||
            replay.reportsMatched() != static_cast<int>(sends.size())) {
            std::abort();
        }
        // Past the end: named, and nothing answered from then on.
        const std::vector<uint8_t> connect = {1, 0xA5, 0x00, 0xFF, 0x5A};
        if (!replay.receive(connect).empty() || replay.difference().isEmpty()) std::abort();
        if (!replay.receive(connect).empty() || clock.pendingEvents() != 0) std::abort();
    }
    // A tool that sends something no trace holds at once: an empty packet, an oversized one.
    for (const auto& odd : {std::vector<uint8_t>{}, std::vector<uint8_t>(512, 0xA5)}) {
        TraceReplay replay(entries, ReplayPace::Recorded);
        Play(clock, replay.opening(), entries.size(), played);
        if (!replay.receive(odd).empty() || replay.difference().isEmpty()) std::abort();
    }
    return 0;
}
