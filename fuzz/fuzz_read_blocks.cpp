// Feeds arbitrary input reports to the receiving side of a block read: every write of the host is
// answered with the next report cut from the input (first byte its length, then its bytes).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/adaptor.h"
#include "link/protocol.h"

namespace {

using namespace velmora;

// Turns the input into a queue of reports and hands out devices that share one position in it
// through next_, so a device checked out later goes on where the earlier one stopped.
class ScriptedBackend final : public HidBackend {
public:
    ScriptedBackend(Clock& clock, const uint8_t* data, size_t size) : clock_(clock) {
        size_t i = 0;
        // A zero length byte yields an empty report and still moves i on, so the loop ends: 02 01
        // AA 00 becomes {01, AA} and {}.
        while (i < size) {
            const size_t n = std::min<size_t>(data[i++], size - i);
            reports_.emplace_back(data + i, data + i + n);
            i += n;
        }
    }
    std::vector<HidDeviceInfo> enumerate() override {
        return {{"fuzz", kAdaptorVendorId, kAdaptorProductId, QStringLiteral("fuzz")}};
    }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo&) override {
        return std::make_unique<Device>(*this);
    }
    void setOnDeviceChange(std::function<void()>) override {}
    void start() override {}

private:
    class Device final : public HidDevice {
    public:
        explicit Device(ScriptedBackend& b) : b_(b) {}
        bool hasReadWriteAccess() const override { return true; }
        size_t outputReportByteLength() const override { return kReportSize; }
        // What is written does not matter; each write with a handler set uses up one report. The
        // answer is posted rather than delivered inside the write, and the closure holds copies of
        // handler and report, so it does not need the device later. Once the reports run out,
        // writes still succeed but nothing answers.
        bool writeReport(const uint8_t*, size_t) override {
            if (b_.next_ < b_.reports_.size() && handler_) {
                auto report = b_.reports_[b_.next_++];
                auto handler = handler_;
                b_.clock_.post(1, [handler, report] {
                    // The first byte goes out as the report ID and the rest as data: {01, AA}
                    // arrives as ID 1 with one byte, AA.
                    handler(report.empty() ? 0 : report[0],
                            report.empty() ? nullptr : report.data() + 1,
                            report.empty() ? 0 : report.size() - 1);
                });
            }
            return true;
        }
        void setOnData(ReportHandler handler) override { handler_ = std::move(handler); }

    private:
        ScriptedBackend& b_;
        ReportHandler handler_;
    };
    Clock& clock_;
    std::vector<std::vector<uint8_t>> reports_;
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared first so that it is destroyed last: the backend keeps a reference to it.
    FakeClock clock;
    ScriptedBackend backend(clock, data, size);
    NoBusyLamp busy;
    AdaptorAccess adaptor(backend, clock);
    LinkProtocol link(adaptor, clock, busy);
    adaptor.enumerateAdaptors();
    link.noteEscAnswers();
    const LinkHold held = link.hold();
    std::vector<uint8_t> dest(kReadBufferSize);
    link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest.data());
    return 0;
}
