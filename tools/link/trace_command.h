#pragma once
// velmora-link trace show FILE: a frame trace, or a support report that carries one, as readable
// frames. The command itself is RunTrace (commands.h).

#include <QString>

#include "link/trace.h"

namespace velmora {

// A pause between two reports at least this long is marked: the link's receive timeout, so a
// marked gap is a wait that ran out.
inline constexpr uint32_t kTraceGapMs = 150;

// One report in words: "DATA_IMAGE_1 block 3, 16 bytes, checksum good".
QString DescribeTraceFrame(const TraceLine& line, bool* badChecksum = nullptr);

}  // namespace velmora
