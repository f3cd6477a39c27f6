#pragma once
// A frame trace for support: every report sent to and received from the adaptor, one line each,
// with a monotonic timestamp in milliseconds:
//
//   1234 send id=1 len=65: A5 00 FF 5A
//   1240 recv id=1 len=64: A5 01 FE 5A
//   1795 fail id=1 len=65: A5 00 FF 5A
//   1800 adaptor gone
//
// A trace of several adaptors marks each line with the adaptor's stable name after the time:
//
//   1234 [1-1.4] send id=1 len=65: A5 00 FF 5A
//
// In the mark every byte outside printable ASCII, and '%' and ']', is written as %XX (of its
// UTF-8); a trace of one adaptor has no marks, as it always had.
//
// The bytes after the report ID are shown up to the last non-zero one (the rest is padding), at
// most kTraceShownBytes of them; len is the whole count (written report with its ID, received
// payload without it). The data bytes of firmware image blocks are shown as "**": the firmware is
// not to leave the machine in a trace. A write the adaptor refused is a "fail" line and "adaptor
// gone" marks the moment an adaptor left the list, so a replay can take it away at the same point.
//
// The window keeps the recent reports in a bounded ring for its support report; with a file named
// every line also goes to the file as it happens, so a killed run keeps what it did and a long run
// holds nothing in memory.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/hid_backend.h"

namespace velmora {

// SendFailed: a write the adaptor refused (it was gone, or full); shown as "fail".
enum class TraceDirection { Send, Receive, SendFailed, AdaptorGone };

// Reports are 64 bytes after their ID; a longer one (a faulty device) shows its first 64 bytes.
inline constexpr size_t kTraceShownBytes = 64;
// The window's ring: about 80 bytes a report, so some 4 MB at most.
inline constexpr size_t kRecentTraceReports = 50000;

struct TraceLine {
    uint32_t ms = 0;
    TraceDirection direction = TraceDirection::Send;
    uint8_t reportId = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;  // after the report ID, padding cut
    std::vector<bool> withheld;  // per byte: not shown (firmware image data), 0 in bytes
    QString adaptor;             // the adaptor's mark; empty in a trace of one adaptor
};

// The longest mark, as written (escapes included): a socket path is at most 107 bytes.
inline constexpr qsizetype kMaxTraceMarkChars = 160;
// A mark as written between the brackets, and read back; nullopt when it is not one a trace
// writes.
QString TraceMarkText(const QString& adaptor);
std::optional<QString> AdaptorOfTraceMark(const QString& mark);

// The most a trace line may say: a report is its ID and 64 bytes.
inline constexpr size_t kTraceMaxLength = 65;
// What the reader takes at most: far more than the window's ring or a long upgrade writes, and a
// bound on the memory a replay needs.
inline constexpr qint64 kMaxTraceFileBytes = 64 * 1024 * 1024;
inline constexpr int kMaxTraceFileLines = 1000000;

// One line of a trace file; nullopt when it is not one, or not one a report can make.
std::optional<TraceLine> ParseTraceLine(const QString& line);

// What a line of text is to the reader: a trace line, other text (a support report holds more than
// frames), or a line written like a trace line that no report can make.
enum class TraceLineKind { Frame, Other, Invalid };
struct ParsedTraceLine {
    TraceLineKind kind = TraceLineKind::Other;
    TraceLine line;  // Frame
    QString fault;   // Invalid: why, e.g. "len=70 is more than a report holds"
};
ParsedTraceLine ClassifyTraceLine(const QString& text);

// The line as a trace writes it.
QString FormatTraceLine(const TraceLine& line);
// The bytes of a report as a trace shows them: "A5 0C 02 00 00 ** ** AB CD 5A".
QString TraceBytesText(const TraceLine& line);
// A report in the trace's form: padding cut, image data withheld.
TraceLine MakeTraceLine(uint32_t ms, TraceDirection direction, uint8_t reportId,
                        const uint8_t* data, size_t size, size_t length);

// A line of a trace file the reader could not take as it stands. Invalid and Cut lines are not
// handed on; a line OutOfOrder is, after its note.
enum class TraceNoteKind {
    Invalid,     // written like a trace line, but no report makes it
    Cut,         // the last line, without its line end: the writer stopped in it (a full disk)
    OutOfOrder,  // its time is before the previous line's
};
struct TraceNote {
    TraceNoteKind kind = TraceNoteKind::Invalid;
    int lineNumber = 0;
    QString text;  // e.g. "line 12 is cut short (the file ends in it)"
};

using TraceLineHandler = std::function<void(const TraceLine& line, int lineNumber)>;
using TraceNoteHandler = std::function<void(const TraceNote& note)>;

// Reads the trace lines of a file: a trace, or a support report that carries one. Other lines are
// skipped. The file must be regular and within kMaxTraceFileBytes and kMaxTraceFileLines; lines
// longer than any trace line are skipped whole. Calls onLine with each trace line and its line
// number (from 1), and onNote with each line it could not take as it stands. Returns "" or why the
// file could not be read.
QString ReadTraceFile(const QString& path, const TraceLineHandler& onLine,
                      const TraceNoteHandler& onNote = {});

// Picks the lines of one adaptor out of a trace of several: unmarked lines always, marked ones
// only of the adaptor named, or every line when none is named. Notes the adaptors it saw.
class TraceAdaptorPick {
public:
    // Adaptors a message names at most; a trace of more is hand-made.
    static constexpr qsizetype kMaxNamed = 16;
    explicit TraceAdaptorPick(QString adaptor = {}) : adaptor_(std::move(adaptor)) {}
    bool takes(const TraceLine& line);
    // The adaptors the lines were marked with, in the order first seen (kMaxNamed at most).
    const QStringList& adaptors() const { return seen_; }
    enum class Need { Any, OneAdaptor };
    // Once every line was read: why what was picked does not serve (no line of the adaptor named,
    // or OneAdaptor and several are in the trace with none named); "" when it serves.
    QString problem(const QString& path, Need need) const;

private:
    QString adaptor_;
    QStringList seen_;
    bool more_ = false;  // more adaptors than seen_ holds
};

class FrameTrace {
public:
    explicit FrameTrace(Clock& clock);
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // Keeps the latest `reports` reports in memory from now on (the window's support report).
    void keepRecent(size_t reports);
    // Writes every line to path from now on, each as it happens. An existing regular file is
    // replaced; a symlink or anything but a regular file is refused. Returns "" or the reason.
    QString writeTo(const QString& path);
    // Closes the file; returns "" or why lines were lost (the first write error).
    QString finish();

    // adaptor: the line's mark, empty for none.
    void record(TraceDirection direction, uint8_t reportId, const uint8_t* data, size_t size,
                size_t length, const QString& adaptor = {});
    void recordAdaptorGone(const QString& adaptor = {});

    // The kept lines, oldest first.
    QStringList lines() const;
    size_t recentCount() const;
    // Memory the ring may take at most, in bytes.
    size_t recentBound() const;

private:
    struct Record {
        uint32_t ms = 0;
        uint16_t length = 0;
        uint8_t direction = 0;
        uint8_t reportId = 0;
        uint8_t shown = 0;
        uint8_t withheldFrom = 0, withheldTo = 0;
        uint8_t mark = 0;  // 0: none, else marks_[mark - 1]
        std::array<uint8_t, kTraceShownBytes> bytes{};
    };
    // The callers hold mutex_.
    void keep(const Record& record);
    uint8_t markIndex(const QString& adaptor);
    TraceLine lineOf(const Record& record) const;
    void write(const QString& line);
    void closeFile();

    Clock& clock_;
    uint32_t start_;
    // Reports are recorded on the sessions' threads and the devices' reader threads.
    mutable std::mutex mutex_;
    size_t capacity_ = 0;
    std::vector<Record> ring_;
    size_t oldest_ = 0;  // index of the oldest record once the ring is full
    int fd_ = -1;
    QString fileError_;
    std::vector<QString> marks_;  // the adaptors of the ring's lines; a few at most
};

// Whether a traced backend marks each line with its adaptor (a trace of several adaptors).
enum class TraceMarks { None, ByAdaptor };

// A backend whose devices record what they write and what their reader delivers, and which notes
// when an adaptor it listed is gone.
class TracingHidBackend final : public HidBackend {
public:
    TracingHidBackend(std::unique_ptr<HidBackend> inner, std::shared_ptr<FrameTrace> trace,
                      TraceMarks marks = TraceMarks::None);
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override;
    void setOnDeviceChange(std::function<void()> handler) override;
    void start() override;

    HidBackend& inner() { return *inner_; }

private:
    QString markOf(const HidDeviceInfo& info) const;
    std::unique_ptr<HidBackend> inner_;
    std::shared_ptr<FrameTrace> trace_;
    TraceMarks marks_;
    std::mutex mutex_;
    // The adaptors of the last enumeration: path and mark.
    std::vector<std::pair<std::string, QString>> listed_;
};

}  // namespace velmora
