// CPU share of the hidapi backend's report reader while an open adaptor sends nothing, as with a
// Ready ESC between two supervisor passes. hidapi is stood in for by a device whose read waits
// in poll() on a pipe that never gets data, the way hidapi's own read waits on the hidraw node, so
// the figure is the reader's wake-ups and not a device's traffic. The demo ESC of the window's
// idle figure has no reader thread, so it does not show this cost. Floor: the same process with no
// device open.

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "hid/hidapi_backend.h"

namespace {

using namespace velmora;

constexpr int kSeconds = 10;
constexpr double kTargetPercent = 0.10;

// One adaptor whose reads wait on a pipe that stays empty.
class QuietAdaptor {
public:
    explicit QuietAdaptor(const QString& lockFolder) : lockFolder_(lockFolder.toStdString()) {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~QuietAdaptor() {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    QuietAdaptor(const QuietAdaptor&) = delete;
    QuietAdaptor& operator=(const QuietAdaptor&) = delete;
    bool ok() const { return fds_[0] >= 0; }

    HidApi api() {
        HidApi api;
        api.init = [] { return 0; };
        api.enumerate = [this](unsigned short, unsigned short) {
            info_ = hid_device_info{};
            info_.path = const_cast<char*>(kPath);
            info_.vendor_id = kAdaptorVendorId;
            info_.product_id = kAdaptorProductId;
            return &info_;
        };
        api.freeEnumeration = [](hid_device_info*) {};
        api.openPath = [this](const char*) { return reinterpret_cast<hid_device*>(this); };
        api.close = [](hid_device*) {};
        api.write = [](hid_device*, const unsigned char*, size_t length) {
            return static_cast<int>(length);
        };
        api.readTimeout = [this](hid_device*, unsigned char*, size_t, int ms) {
            pollfd wait{fds_[0], POLLIN, 0};
            return poll(&wait, 1, ms) > 0 ? -1 : 0;  // the pipe never gets data
        };
        api.lock = [this](const char*) {
            return AdaptorLock::Acquire(lockFolder_ + "/adaptor.lock", CreateLockFile::Yes);
        };
        return api;
    }

private:
    static constexpr char kPath[] = "/dev/hidraw-bench";
    std::string lockFolder_;
    hid_device_info info_{};
    int fds_[2] = {-1, -1};
};

// CPU share of this process over kSeconds of an idle event loop.
double IdlePercent() {
    const double cpu0 = CpuSeconds();
    QTimer::singleShot(kSeconds * 1000, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return 100.0 * (CpuSeconds() - cpu0) / kSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    QuietAdaptor quiet(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    if (!quiet.ok()) return 1;

    const double floor = IdlePercent();

    HidApiBackendOptions options;
    options.watch = PlugWatch::PollingOnly;  // not started: no plug events, no list polling
    HidApiBackend backend(quiet.api(), options);
    const std::vector<HidDeviceInfo> listed = backend.enumerate();
    std::unique_ptr<HidDevice> device = listed.empty() ? nullptr : backend.checkOut(listed.front());
    if (!device || !device->hasReadWriteAccess()) {
        std::printf("hid_reader_idle_cpu: FAILED (the adaptor did not open)\n");
        return 1;
    }
    device->setThreadSleepTime(20);  // as the link sets it
    int reports = 0;
    device->setOnData([&reports](uint8_t, const uint8_t*, size_t) { ++reports; });
    const double reading = IdlePercent();
    device.reset();

    std::printf(
        "hid_reader_idle_cpu: %.3f %% of one core over %d s, open adaptor with no traffic, "
        "floor %.3f %% (no device open) (target <= %.2f %%)\n",
        reading, kSeconds, floor, kTargetPercent);
    return reports == 0 ? 0 : 1;
}
