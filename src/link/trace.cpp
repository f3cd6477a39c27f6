/*
 * Turns the reports to and from an adaptor, and its disappearance, into trace lines kept in a
 * file, in a memory ring, or in both. The tracing backend wraps each device it checks out, and the
 * wrapper passes every call on while reporting writes and replies to a shared FrameTrace. There a
 * report is first cut and masked into a TraceLine, then written as text and, when a ring is set,
 * packed into a fixed-size Record that lines() later unpacks. One mutex in FrameTrace guards file,
 * ring and marks, since writers and reader threads record at the same time. Nothing is stored
 * until writeTo() or keepRecent() has been called.
 */
#include "link/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "link/adaptor_hub.h"
#include "link/frames.h"

namespace velmora {

namespace {

// The trace reader matches this text literally, so a changed wording would no longer read back.
constexpr char kGoneText[] = "adaptor gone";

class TracingDevice final : public HidDevice {
public:
    TracingDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<FrameTrace> trace, QString mark)
        : inner_(std::move(inner)), trace_(std::move(trace)), mark_(std::move(mark)) {}

    bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
    QString heldBy() const override { return inner_->heldBy(); }
    size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
    bool failed() const override { return inner_->failed(); }
    // An empty write is passed on but not recorded: it has no report ID to read, and count - 1
    // would wrap around to a huge size.
    bool writeReport(const uint8_t* report, size_t count) override {
        // A reply that a reader thread gets while the write returns is recorded after it, so a
        // trace never shows an answer before its question (a replay would not match it).
        const std::lock_guard lock(*order_);
        const bool ok = inner_->writeReport(report, count);
        // A refused write is kept too: it shows where the adaptor went away.
        if (count > 0)
            trace_->record(ok ? TraceDirection::Send : TraceDirection::SendFailed, report[0],
                           report + 1, count - 1, count, mark_);
        return ok;
    }
    void setOnData(ReportHandler handler) override {
        // An empty handler is passed on as empty. Wrapped in the lambda it would look like a real
        // handler, and calling it on the next report would throw.
        if (!handler) {
            inner_->setOnData({});
            return;
        }
        // The lambda holds copies and shared pointers, not this wrapper, so the reader thread
        // needs no member of it while a report is delivered.
        inner_->setOnData(
            [trace = trace_, mark = mark_, order = order_, handler = std::move(handler)](
                uint8_t id, const uint8_t* data, size_t size) {
                {
                    // Released before the handler runs, so a handler on the reader thread that
                    // waits for another thread's write does not block that write.
                    const std::lock_guard lock(*order);
                    trace->record(TraceDirection::Receive, id, data, size, size, mark);
                }
                handler(id, data, size);
            });
    }
    void setThreadSleepTime(int ms) override { inner_->setThreadSleepTime(ms); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::shared_ptr<FrameTrace> trace_;
    QString mark_;
    // Recursive: a backend may hand a reply over within the write, on the writing thread.
    std::shared_ptr<std::recursive_mutex> order_ = std::make_shared<std::recursive_mutex>();
};

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

// The masking is done here, ahead of both the file and the ring, so neither gets to see image
// bytes.
TraceLine MakeTraceLine(uint32_t ms, TraceDirection direction, uint8_t reportId,
                        const uint8_t* data, size_t size, size_t length) {
    TraceLine t;
    t.ms = ms;
    t.direction = direction;
    t.reportId = reportId;
    t.length = length;
    // The cap comes before the padding cut: of a 100-byte report the first 64 bytes are looked at,
    // and zeros at their end go too. A report of zeros only ends with nothing shown.
    size_t shown = std::min(size, kTraceShownBytes);
    while (shown > 0 && data[shown - 1] == 0) --shown;
    // Firmware leaves its package only to go to the ESC: a trace shows the frame around an image
    // block (code, length, index, checksum) but not the image bytes themselves.
    size_t withheldFrom = 0, withheldTo = 0;
    // The image data starts at index 5, so with fewer than five bytes shown there is none to
    // withhold, and data[0] to data[2] can be read.
    if (shown >= 5 && data[0] == kFrameHead &&
        (data[1] == static_cast<uint8_t>(LinkCode::DATA_IMAGE_1) ||
         data[1] == static_cast<uint8_t>(LinkCode::DATA_IMAGE_2))) {
        withheldFrom = 5;
        // The third byte is the data length: with 2, indexes 5 and 6 are withheld and the checksum
        // from 7 on stays visible. The bound to shown matters when zeros at the end were cut or
        // the length byte claims more than the report holds.
        withheldTo = std::min<size_t>(5 + data[2], shown);
    }
    for (size_t i = 0; i < shown; ++i) {
        const bool withheld = i >= withheldFrom && i < withheldTo;
        t.bytes.push_back(withheld ? 0 : data[i]);
        t.withheld.push_back(withheld);
    }
    return t;
}

QString TraceBytesText(const TraceLine& line) {
    QString text;
    for (size_t i = 0; i < line.bytes.size(); ++i) {
        if (i > 0) text += QLatin1Char(' ');
        // A line whose withheld list is shorter than its bytes shows the rest as they are.
        text += i < line.withheld.size() && line.withheld[i]
                    ? QStringLiteral("**")
                    : QString::asprintf("%02X", line.bytes[i]);
    }
    return text;
}

// Works on UTF-8 bytes, and a space is escaped as well: "a b]" becomes "a%20b%5D". The closing
// bracket and the space after it therefore end a mark without doubt.
QString TraceMarkText(const QString& adaptor) {
    QString text;
    for (const char c : adaptor.toUtf8()) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%' && c != ']') {
            text += QLatin1Char(c);
        } else {
            text += QString::asprintf("%%%02X", byte);
        }
    }
    // Cut at a whole escape: the reader takes what the writer wrote.
    if (text.size() > kMaxTraceMarkChars) {
        qsizetype cut = kMaxTraceMarkChars;
        // A literal '%' was itself escaped, so each '%' here starts three characters. With the
        // limit of 160, an escape at 158 would end at 161 and is dropped whole, while one at 157
        // ends at 160 and stays.
        const qsizetype escape = text.lastIndexOf(QLatin1Char('%'), cut - 1);
        if (escape >= 0 && escape + 3 > cut) cut = escape;
        text.truncate(cut);
    }
    return text;
}

QString FormatTraceLine(const TraceLine& line) {
    // Put together, not with arg(): a mark's escapes ("%01") would read as placeholders.
    QString text = QString::number(line.ms);
    if (!line.adaptor.isEmpty())
        text += QStringLiteral(" [") + TraceMarkText(line.adaptor) + QLatin1Char(']');
    if (line.direction == TraceDirection::AdaptorGone)
        return text + QLatin1Char(' ') + QLatin1String(kGoneText);
    const char* direction = line.direction == TraceDirection::Send      ? " send"
                            : line.direction == TraceDirection::Receive ? " recv"
                                                                        : " fail";
    text += QLatin1String(direction) +
            QStringLiteral(" id=%1 len=%2:").arg(line.reportId).arg(line.length);
    // A report with nothing but zeros ends at the colon; len still tells its size.
    if (!line.bytes.empty()) text += QLatin1Char(' ') + TraceBytesText(line);
    return text;
}

// Times in the trace count from this construction, not from the first report or from writeTo().
FrameTrace::FrameTrace(Clock& clock) : clock_(clock), start_(clock.ticks()) {}

// The reason for lost lines is dropped here; whoever wants it calls finish() first.
FrameTrace::~FrameTrace() { finish(); }

// Discards what was kept so far, and 0 turns the ring off. The marks stay, as they are only ever
// added to.
void FrameTrace::keepRecent(size_t reports) {
    std::lock_guard lock(mutex_);
    capacity_ = reports;
    ring_.clear();
    ring_.shrink_to_fit();
    ring_.reserve(reports);  // address space only; pages are touched as reports come
    oldest_ = 0;
}

size_t FrameTrace::recentBound() const {
    std::lock_guard lock(mutex_);
    return capacity_ * sizeof(Record);
}

size_t FrameTrace::recentCount() const {
    std::lock_guard lock(mutex_);
    return ring_.size();
}

// The earlier file is closed first, so after a refusal there is no file at all and lines go to the
// ring only.
QString FrameTrace::writeTo(const QString& path) {
    std::lock_guard lock(mutex_);
    closeFile();
    fileError_.clear();
    // The final component is never followed, and a FIFO or a device is refused before anything
    // is written to it; only a regular file is truncated.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ELOOP)
            return QStringLiteral("trace not written: %1 is a symbolic link").arg(path);
        // A FIFO nobody reads, or a socket.
        if (errno == ENXIO)
            return QStringLiteral("trace not written: %1 is not a regular file").arg(path);
        return QStringLiteral("trace not written: %1: %2").arg(path, ErrnoText());
    }
    // Checks the descriptor already open, not the path, so a file swapped in under the same name
    // makes no difference.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("trace not written: %1 is not a regular file").arg(path);
    }
    // Clearing the flags takes O_NONBLOCK off again; it was only needed so that the open could not
    // hang on a FIFO.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        // Taken before close(), which may change errno.
        const QString e = ErrnoText();
        ::close(fd);
        return QStringLiteral("trace not written: %1: %2").arg(path, e);
    }
    fd_ = fd;
    return {};
}

void FrameTrace::closeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

QString FrameTrace::finish() {
    std::lock_guard lock(mutex_);
    closeFile();
    return fileError_;
}

// The caller holds mutex_. After the first error the file stays closed and later lines are
// skipped, which keeps that first error for finish().
void FrameTrace::write(const QString& line) {
    if (fd_ < 0) return;
    // One write per line, straight to the system: a run that is killed keeps every line so far.
    const QByteArray bytes = line.toLatin1() + '\n';
    const char* p = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fileError_ = QStringLiteral("trace incomplete: %1").arg(ErrnoText());
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // The system may take only part of a line: with 12 of 30 bytes written, the loop goes on
        // with the other 18.
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// With a capacity of 3 the fourth record overwrites slot 0 and oldest_ becomes 1, so the order
// from oldest to newest is 1, 2, 0.
void FrameTrace::keep(const Record& record) {
    if (capacity_ == 0) return;
    if (ring_.size() < capacity_) {
        ring_.push_back(record);
    } else {
        ring_[oldest_] = record;
        oldest_ = (oldest_ + 1) % capacity_;
    }
}

// Marks are numbered from 1 because 0 means none, and 255 is the last number a Record can hold. An
// entry must not be removed or moved, as kept records refer to it by position.
uint8_t FrameTrace::markIndex(const QString& adaptor) {
    if (adaptor.isEmpty()) return 0;
    const auto found = std::find(marks_.begin(), marks_.end(), adaptor);
    if (found != marks_.end()) return static_cast<uint8_t>(found - marks_.begin() + 1);
    // More adaptors than a process ever has: their lines keep no mark in the ring.
    if (marks_.size() >= UINT8_MAX) return 0;
    marks_.push_back(adaptor);
    return static_cast<uint8_t>(marks_.size());
}

TraceLine FrameTrace::lineOf(const Record& r) const {
    TraceLine t;
    if (r.mark > 0) t.adaptor = marks_[r.mark - 1];
    t.ms = r.ms;
    t.direction = static_cast<TraceDirection>(r.direction);
    t.reportId = r.reportId;
    t.length = r.length;
    for (size_t i = 0; i < r.shown; ++i) {
        const bool withheld = i >= r.withheldFrom && i < r.withheldTo;
        t.bytes.push_back(r.bytes[i]);
        t.withheld.push_back(withheld);
    }
    return t;
}

void FrameTrace::record(TraceDirection direction, uint8_t reportId, const uint8_t* data,
                        size_t size, size_t length, const QString& adaptor) {
    // The time is read under the lock too, so that lines land in the order of their times.
    std::lock_guard lock(mutex_);
    TraceLine line =
        MakeTraceLine(elapsedSince(clock_, start_), direction, reportId, data, size, length);
    line.adaptor = adaptor;
    write(FormatTraceLine(line));
    if (capacity_ == 0) return;
    Record r;
    r.mark = markIndex(adaptor);
    r.ms = line.ms;
    r.length = static_cast<uint16_t>(std::min<size_t>(length, UINT16_MAX));
    r.direction = static_cast<uint8_t>(direction);
    r.reportId = reportId;
    r.shown = static_cast<uint8_t>(line.bytes.size());
    // The withheld bytes form one run, so two indexes are enough: a run at 5 and 6 gives 5 and 7.
    // With none withheld both searches stop at the end and the range is empty.
    const auto first = std::find(line.withheld.begin(), line.withheld.end(), true);
    const auto last = std::find(first, line.withheld.end(), false);
    r.withheldFrom = static_cast<uint8_t>(first - line.withheld.begin());
    r.withheldTo = static_cast<uint8_t>(last - line.withheld.begin());
    std::copy(line.bytes.begin(), line.bytes.end(), r.bytes.begin());
    keep(r);
}

void FrameTrace::recordAdaptorGone(const QString& adaptor) {
    std::lock_guard lock(mutex_);
    TraceLine line;
    line.ms = elapsedSince(clock_, start_);
    line.direction = TraceDirection::AdaptorGone;
    line.adaptor = adaptor;
    write(FormatTraceLine(line));
    if (capacity_ == 0) return;
    // The fields left at their defaults give a record with no bytes, and the line's text ignores
    // them.
    Record r;
    r.mark = markIndex(adaptor);
    r.ms = line.ms;
    r.direction = static_cast<uint8_t>(TraceDirection::AdaptorGone);
    keep(r);
}

QStringList FrameTrace::lines() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    out.reserve(static_cast<qsizetype>(ring_.size()));
    for (size_t i = 0; i < ring_.size(); ++i) {
        // Until the ring is full oldest_ is 0 and this is plain order. An empty ring never gets
        // here, so the modulo has no zero divisor.
        out << FormatTraceLine(lineOf(ring_[(oldest_ + i) % ring_.size()]));
    }
    return out;
}

TracingHidBackend::TracingHidBackend(std::unique_ptr<HidBackend> inner,
                                     std::shared_ptr<FrameTrace> trace, TraceMarks marks)
    : inner_(std::move(inner)), trace_(std::move(trace)), marks_(marks) {}

// An adaptor's loss is noticed only by comparing two calls, by path: after a and b, a list of b
// and c records a as gone. The first call has nothing to compare with and records nothing.
std::vector<HidDeviceInfo> TracingHidBackend::enumerate() {
    std::vector<HidDeviceInfo> devices = inner_->enumerate();
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, QString>> listed;
    for (const auto& d : devices) {
        if (IsUsbLinkAdaptor(d)) listed.emplace_back(d.path, markOf(d));
    }
    for (const auto& before : listed_) {
        const bool stays = std::any_of(listed.begin(), listed.end(),
                                       [&](const auto& now) { return now.first == before.first; });
        if (!stays) {
            trace_->recordAdaptorGone(before.second);
            // Without marks one line says it; with them, each adaptor gone has its own.
            if (marks_ == TraceMarks::None) break;
        }
    }
    listed_ = std::move(listed);
    return devices;
}

QString TracingHidBackend::markOf(const HidDeviceInfo& info) const {
    return marks_ == TraceMarks::ByAdaptor ? StableAdaptorName(info) : QString();
}

// The mark is fixed at check-out and goes with every report of this device; without marks it is
// empty and no brackets are written.
std::unique_ptr<HidDevice> TracingHidBackend::checkOut(const HidDeviceInfo& info) {
    auto device = inner_->checkOut(info);
    if (!device) return nullptr;
    return std::make_unique<TracingDevice>(std::move(device), trace_, markOf(info));
}

void TracingHidBackend::setOnDeviceChange(std::function<void()> handler) {
    inner_->setOnDeviceChange(std::move(handler));
}

void TracingHidBackend::start() { inner_->start(); }

}  // namespace velmora
