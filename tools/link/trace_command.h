#pragma once
// velmora-link trace show FILE: a frame trace, or a support report that carries one, as readable
// frames.

#include <QStringList>
#include <QTextStream>

#include "link/trace.h"

namespace velmora {

// A pause between two reports at least this long is marked: the link's receive timeout, so a
// marked gap is a wait that ran out.
inline constexpr uint32_t kTraceGapMs = 150;

// One report in words: "DATA_IMAGE_1 block 3, 16 bytes, checksum good".
QString DescribeTraceFrame(const TraceLine& line);

// args: what follows "trace". Exit code 0, 1 (unreadable or no trace lines) or 2 (usage).
int RunTraceCommand(const QStringList& args, QTextStream& out, QTextStream& err);

}  // namespace velmora
