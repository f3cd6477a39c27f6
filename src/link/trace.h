#pragma once
// A frame trace for support: every report sent to and received from the adaptor, one line each,
// with a monotonic timestamp in milliseconds:
//
//   1234 send id=1 len=65: A5 00 FF 5A
//   1240 recv id=1 len=64: A5 01 FE 5A
//
// The bytes after the report ID are shown up to the last non-zero one (the rest is padding); len
// is the whole count (written report with its ID, received payload without it). The data bytes of
// firmware image blocks are shown as "**": the firmware is not to leave the machine in a trace.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "link/clock.h"
#include "link/hid_backend.h"

namespace velmora {

enum class TraceDirection { Send, Receive };

struct TraceLine {
    uint32_t ms = 0;
    TraceDirection direction = TraceDirection::Send;
    uint8_t reportId = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;  // after the report ID, padding cut
    std::vector<bool> withheld;  // per byte: not shown (firmware image data), 0 in bytes
};

// One line of a trace file; nullopt when it is not one.
std::optional<TraceLine> ParseTraceLine(const QString& line);

class FrameTrace {
public:
    explicit FrameTrace(Clock& clock);
    void record(TraceDirection direction, uint8_t reportId, const uint8_t* data, size_t size,
                size_t length);
    const QStringList& lines() const { return lines_; }
    // Writes the whole trace to path, replacing it atomically; never through a symlink. Returns ""
    // or the reason it failed.
    QString save(const QString& path) const;

private:
    Clock& clock_;
    uint32_t start_;
    QStringList lines_;
};

// A backend whose devices record what they write and what their reader delivers.
class TracingHidBackend final : public HidBackend {
public:
    TracingHidBackend(std::unique_ptr<HidBackend> inner, std::shared_ptr<FrameTrace> trace);
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override;
    void setOnDeviceChange(std::function<void()> handler) override;
    void start() override;

    HidBackend& inner() { return *inner_; }

private:
    std::unique_ptr<HidBackend> inner_;
    std::shared_ptr<FrameTrace> trace_;
};

}  // namespace velmora
