// libFuzzer target for reading traces: the input is the file (a trace, or a support report that
// carries one), read as the replay reads it and shown as `velmora-link trace show` shows it, also
// for the first adaptor its lines are marked with. Every line handed on must be one a report makes
// and must read back the same once written out, its adaptor's mark too; notes come in line order.

#include <QString>
#include <QTextStream>
#include <cstdint>
#include <cstdlib>

#include "cli.h"
#include "link/clock.h"
#include "link/trace.h"
#include "scratch_file.h"
#include "sim/trace_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const QString path = fuzz::WriteScratch(QStringLiteral("input.trace"), data, size);
    int last = 0;
    QString firstAdaptor;
    const auto inOrder = [&last](int number) {
        if (number <= last) std::abort();
        last = number;
    };
    const QString error = ReadTraceFile(
        path,
        [&](const TraceLine& line, int number) {
            inOrder(number);
            const bool written = line.direction == TraceDirection::Send ||
                                 line.direction == TraceDirection::SendFailed;
            if (line.length > kTraceMaxLength || line.bytes.size() > kTraceShownBytes ||
                line.withheld.size() != line.bytes.size() ||
                line.bytes.size() + (written ? 1 : 0) > std::max<size_t>(line.length, 1)) {
                std::abort();
            }
            const auto again = ParseTraceLine(FormatTraceLine(line));
            if (!again || FormatTraceLine(*again) != FormatTraceLine(line) ||
                again->adaptor != line.adaptor) {
                std::abort();
            }
            if (firstAdaptor.isEmpty()) firstAdaptor = line.adaptor;
        },
        [&](const TraceNote& note) {
            // An out-of-order line is noted before it is handed on, under the same number.
            if (note.kind == TraceNoteKind::OutOfOrder) {
                if (note.lineNumber <= last) std::abort();
            } else {
                inOrder(note.lineNumber);
            }
            if (note.text.isEmpty()) std::abort();
        });
    if (size > static_cast<size_t>(kMaxTraceFileBytes) && error.isEmpty()) std::abort();

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    FakeClock clock;
    CliEnvironment env{clock, [](const QString&) { return nullptr; }, QString(), outStream,
                       errStream};
    const int code = RunCli({QStringLiteral("trace"), QStringLiteral("show"), path}, env);
    if (code != kExitOk && code != kExitFailure) std::abort();
    if (!firstAdaptor.isEmpty()) {
        const int picked = RunCli({QStringLiteral("--adaptor"), firstAdaptor,
                                   QStringLiteral("trace"), QStringLiteral("show"), path},
                                  env);
        if (picked != kExitOk && picked != kExitFailure) std::abort();
        // The replay takes that adaptor's lines and no other's.
        std::vector<TraceReplay::Entry> entries;
        QStringList warnings;
        if (TraceReplay::load(path, entries, warnings, firstAdaptor).isEmpty()) {
            for (const auto& entry : entries) {
                if (!entry.line.adaptor.isEmpty() && entry.line.adaptor != firstAdaptor)
                    std::abort();
            }
        }
    }
    return 0;
}
