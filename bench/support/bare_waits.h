#pragma once
// What sleeping alone costs on this host: the CPU share of wall time of bare waits on a real clock
// with nothing posted, the way the protocol's pauses wait. A transfer sleeps through two pauses per
// block, so this is the part of a "CPU while flashing" figure that no work of ours makes; on a
// virtual machine each wake-up can cost tens of microseconds.

#include <QElapsedTimer>

#include "cpu_time.h"
#include "link/clock.h"

inline double BareWaitsCpuShare(int waits, uint32_t ms) {
    velmora::RealClock clock;
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    for (int i = 0; i < waits; ++i) velmora::PumpDelay(clock, ms);
    return (CpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
}
