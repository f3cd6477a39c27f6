// Writes 16 KiB to the simulated ESC in real time and compares the wall time with the floor the
// protocol's own pauses set: per block a 5 ms pause before the attempt and a 5 ms pause before the
// receive, plus the settle time. Also prints CPU time as a share of wall time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

#include "../support/bare_waits.h"
#include "../support/cpu_time.h"
#include "../support/private_home.h"
#include "link/adaptor.h"
#include "link/protocol.h"
#include "sim/sim_backend.h"

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    PrivateHome home;
    if (!home.ok()) return 1;
    RealClock clock;
    SimHidBackend backend(clock);
    NoBusyLamp busy;
    AdaptorAccess adaptor(backend, clock);
    LinkProtocol link(adaptor, clock, busy);
    backend.attachEsc(backend.addDevice());
    adaptor.enumerateAdaptors();
    link.noteEscAnswers();
    const LinkHold held = link.hold();

    constexpr size_t kBytes = 16 * 1024;
    constexpr uint32_t kSettle = 1000;
    std::vector<uint8_t> data(kBytes, 0x5A);
    const double blocks = kBytes / 16 + 1;  // full blocks and the closing empty one
    const double floorSeconds = blocks * 0.010 + kSettle / 1000.0;

    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    const bool ok = link.WriteBlocks(LinkCode::DATA_IMAGE_1, data.data(), data.size(), kSettle);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpu0;

    std::printf("write_blocks_16k: %s, %.3f s wall, ratio %.3f to floor %.3f s (target <= 1.01)\n",
                ok ? "ok" : "FAILED", seconds, seconds / floorSeconds, floorSeconds);
    std::printf("write_blocks_16k_cpu: %.2f %% of wall time (target <= 1 %%)\n",
                100.0 * cpu / seconds);
    std::printf("  the pauses alone: 200 bare waits of %u ms took %.2f %% CPU on this host\n",
                kBlockPause, 100.0 * BareWaitsCpuShare(200, kBlockPause));
    return ok ? 0 : 1;
}
