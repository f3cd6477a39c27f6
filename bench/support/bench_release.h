#pragma once
// What the flashing benchmarks share: a release of two images of one byte each in a database, and
// a presenter brought to Ready on its simulated ESC.

#include <QByteArray>
#include <QString>
#include <thread>

#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "link/protocol.h"
#include "sim/sim_backend.h"
#include "sim/simulated_esc.h"

namespace velmora {

// Adds release version (name and version text alike) of an AIRPLANE C60 to db: two images of
// imageBytes, filled with fill1 and fill2.
inline bool AddBenchRelease(const QString& db, const char* version, int imageBytes, char fill1,
                            char fill2) {
    const QByteArray image1 = QByteArray(imageBytes, fill1).toHex();
    const QByteArray image2 = QByteArray(imageBytes, fill2).toHex();
    const auto package = BuildPackage(image1, image2, version);
    return package && AddRelease(db, {"AIRPLANE", "C60", version, version, *package}).ok();
}

// Lists the adaptors and runs one supervisor's pass (identify, list, read the settings), with the
// supervisor's timer off; true when the ESC is ready then.
inline bool BringToReady(MainController& controller, HeadlessView& view) {
    controller.create();
    controller.adaptor().enumerateAdaptors();
    view.setSupervisorTimer(false);
    controller.runSupervisorPass();
    return view.esc == Lamp::On;
}

// Simulated adaptors with an ESC of profile each, answering from a thread of their own as real
// adaptors' readers do, until stop().
class ThreadedSimAdaptors {
public:
    ThreadedSimAdaptors(int count, const EscProfile& profile) : backend_(clock_) {
        for (int i = 0; i < count; ++i) backend_.attachEsc(backend_.addDevice(), profile);
        thread_ = std::thread([this] { clock_.run(); });
    }
    ~ThreadedSimAdaptors() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        clock_.stop();
        thread_.join();
    }
    SimHidBackend& backend() { return backend_; }
    std::thread& thread() { return thread_; }

private:
    RealClock clock_;
    SimHidBackend backend_;
    std::thread thread_;
};

// The least time the protocol lets an upgrade of releases take, each of two images of imageBytes:
//   per release, per image: the 50 ms connect pause and the receive pause of ACK_CONNECT, per block
//     (the closing empty one included) the block pause and the receive pause of its ACK_GOOD, and
//     the 1000 ms settle time;
//   after each release, the ESC identified afresh: the probe's receive pause (one CMD_CONNECT
//     answered at once), the identity read (48 bytes: three full blocks and the closing empty one,
//     a receive pause each), then the settings read (the 50 ms connect pause and a receive pause,
//     then 16 bytes: one full block and the closing empty one, a receive pause each).
inline double UpgradeFloorSeconds(int releases, int imageBytes) {
    // The pauses of the firmware write and the settings read that protocol.h does not hold.
    constexpr double kConnectPause = 0.050;
    constexpr double kImageSettle = 1.000;
    // Blocks in a transfer of this many bytes: the full ones and the closing shorter one.
    const auto blocksOf = [](size_t bytes) { return static_cast<double>(bytes / kBlockSize + 1); };
    const double receive = kReceivePause / 1000.0;
    const double block = (kBlockPause + kReceivePause) / 1000.0;
    const double image = kConnectPause + receive + blocksOf(imageBytes) * block + kImageSettle;
    const double probe = receive;
    const double identity = blocksOf(3 * kIdentityFieldSize) * receive;
    const double settings = kConnectPause + receive + blocksOf(kSettingsRecordSize) * receive;
    return releases * (2 * image + probe + identity + settings);
}

}  // namespace velmora
