// Prints how long a fixed loop of arithmetic takes on this host now, in milliseconds of CPU time.
// CPU-bound figures (the fuzz rate) move with the host: a virtual machine's host can run several
// times slower for minutes, and this loop shows when it does. Idle figures do not follow it: they
// are paid in wake-ups, whose cost moves on its own.

#include <cstdint>
#include <cstdio>

#include "cpu_time.h"

int main() {
    const double start = CpuSeconds();
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < (1 << 26); ++i) {  // xorshift: nothing for the compiler to fold away
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    const double ms = (CpuSeconds() - start) * 1e3;
    std::printf("%.0f ms (checksum %llu)\n", ms, static_cast<unsigned long long>(x & 0xFF));
    return 0;
}
