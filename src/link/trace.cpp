#include "link/trace.h"

#include <QRegularExpression>
#include <algorithm>

#include "base/file_io.h"
#include "link/frames.h"

namespace velmora {

namespace {

class TracingDevice final : public HidDevice {
public:
    TracingDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<FrameTrace> trace)
        : inner_(std::move(inner)), trace_(std::move(trace)) {}

    bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
    QString heldBy() const override { return inner_->heldBy(); }
    size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
    bool writeReport(const uint8_t* report, size_t count) override {
        const bool ok = inner_->writeReport(report, count);
        // Only what reached the device; a refused write is the caller's failure to report.
        if (ok && count > 0)
            trace_->record(TraceDirection::Send, report[0], report + 1, count - 1, count);
        return ok;
    }
    void setOnData(ReportHandler handler) override {
        if (!handler) {
            inner_->setOnData({});
            return;
        }
        inner_->setOnData([trace = trace_, handler = std::move(handler)](
                              uint8_t id, const uint8_t* data, size_t size) {
            trace->record(TraceDirection::Receive, id, data, size, size);
            handler(id, data, size);
        });
    }
    void setThreadSleepTime(int ms) override { inner_->setThreadSleepTime(ms); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::shared_ptr<FrameTrace> trace_;
};

}  // namespace

FrameTrace::FrameTrace(Clock& clock) : clock_(clock), start_(clock.ticks()) {}

void FrameTrace::record(TraceDirection direction, uint8_t reportId, const uint8_t* data,
                        size_t size, size_t length) {
    size_t shown = size;
    while (shown > 0 && data[shown - 1] == 0) --shown;
    QString line =
        QStringLiteral("%1 %2 id=%3 len=%4:")
            .arg(elapsedSince(clock_, start_))
            .arg(direction == TraceDirection::Send ? QLatin1String("send") : QLatin1String("recv"))
            .arg(reportId)
            .arg(length);
    // Firmware leaves its package only to go to the ESC: a trace shows the frame around an image
    // block (code, length, index, checksum) but not the image bytes themselves.
    size_t withheldFrom = 0, withheldTo = 0;
    if (shown >= 5 && data[0] == kFrameHead &&
        (data[1] == static_cast<uint8_t>(LinkCode::DATA_IMAGE_1) ||
         data[1] == static_cast<uint8_t>(LinkCode::DATA_IMAGE_2))) {
        withheldFrom = 5;
        withheldTo = std::min<size_t>(5 + data[2], shown);
    }
    for (size_t i = 0; i < shown; ++i) {
        line += i >= withheldFrom && i < withheldTo ? QStringLiteral(" **")
                                                    : QString::asprintf(" %02X", data[i]);
    }
    lines_ << line;
}

QString FrameTrace::save(const QString& path) const {
    const QByteArray text = lines_.isEmpty() ? QByteArray() : (lines_.join('\n') + '\n').toUtf8();
    if (QString e = WriteFileAtomically(path, text); !e.isEmpty()) {
        return QStringLiteral("trace not written: ") + e;
    }
    return {};
}

std::optional<TraceLine> ParseTraceLine(const QString& line) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d+) (send|recv) id=(\\d+) len=(\\d+):((?: [0-9A-F]{2}| \\*\\*)*)$"));
    const auto m = form.match(line);
    if (!m.hasMatch()) return std::nullopt;
    TraceLine t;
    t.ms = m.captured(1).toUInt();
    t.direction =
        m.captured(2) == QLatin1String("send") ? TraceDirection::Send : TraceDirection::Receive;
    const uint id = m.captured(3).toUInt();
    if (id > 255) return std::nullopt;
    t.reportId = static_cast<uint8_t>(id);
    t.length = m.captured(4).toULongLong();
    for (const QString& hex : m.captured(5).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool withheld = hex == QLatin1String("**");
        t.withheld.push_back(withheld);
        t.bytes.push_back(withheld ? 0 : static_cast<uint8_t>(hex.toUInt(nullptr, 16)));
    }
    return t;
}

TracingHidBackend::TracingHidBackend(std::unique_ptr<HidBackend> inner,
                                     std::shared_ptr<FrameTrace> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

std::vector<HidDeviceInfo> TracingHidBackend::enumerate() { return inner_->enumerate(); }

std::unique_ptr<HidDevice> TracingHidBackend::checkOut(const HidDeviceInfo& info) {
    auto device = inner_->checkOut(info);
    if (!device) return nullptr;
    return std::make_unique<TracingDevice>(std::move(device), trace_);
}

void TracingHidBackend::setOnDeviceChange(std::function<void()> handler) {
    inner_->setOnDeviceChange(std::move(handler));
}

void TracingHidBackend::start() { inner_->start(); }

}  // namespace velmora
