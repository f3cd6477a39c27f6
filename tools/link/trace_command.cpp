#include "trace_command.h"

#include <algorithm>

#include "commands.h"
#include "link/crc16.h"
#include "link/frames.h"

namespace velmora {

namespace {

QString CodeName(uint8_t code) {
    switch (static_cast<LinkCode>(code)) {
        case LinkCode::CMD_CONNECT:
            return QStringLiteral("CMD_CONNECT");
        case LinkCode::ACK_CONNECT:
            return QStringLiteral("ACK_CONNECT");
        case LinkCode::ACK_GOOD:
            return QStringLiteral("ACK_GOOD");
        case LinkCode::ACK_BAD:
            return QStringLiteral("ACK_BAD");
        case LinkCode::DATA_IMAGE_2:
            return QStringLiteral("DATA_IMAGE_2");
        case LinkCode::CMD_READ_IDENTITY:
            return QStringLiteral("CMD_READ_IDENTITY");
        case LinkCode::DATA_SETTINGS:
            return QStringLiteral("DATA_SETTINGS");
        case LinkCode::CMD_READ_SETTINGS:
            return QStringLiteral("CMD_READ_SETTINGS");
        case LinkCode::CMD_RESTORE_DEFAULTS:
            return QStringLiteral("CMD_RESTORE_DEFAULTS");
        case LinkCode::DATA_IMAGE_1:
            return QStringLiteral("DATA_IMAGE_1");
    }
    return QStringLiteral("code %1").arg(code);
}

bool IsDataCode(uint8_t code, TraceDirection direction) {
    switch (static_cast<LinkCode>(code)) {
        case LinkCode::DATA_IMAGE_1:
        case LinkCode::DATA_IMAGE_2:
        case LinkCode::DATA_SETTINGS:
            return true;
        // Read commands go out as long frames and come back as blocks of the same code.
        case LinkCode::CMD_READ_IDENTITY:
        case LinkCode::CMD_READ_SETTINGS:
            return direction == TraceDirection::Receive;
        default:
            return false;
    }
}

QString ChecksumWord(const std::vector<uint8_t>& b, size_t covered) {
    if (b.size() < covered + 3) return QStringLiteral("cut short");
    const uint16_t crc = Crc16(b.data(), covered);
    const bool good = b[covered] == (crc & 0xFF) && b[covered + 1] == (crc >> 8);
    QString word = good ? QStringLiteral("checksum good") : QStringLiteral("checksum bad");
    if (b[covered + 2] != kFrameTail) word += QStringLiteral(", wrong tail");
    return word;
}

}  // namespace

QString DescribeTraceFrame(const TraceLine& line) {
    if (line.direction == TraceDirection::AdaptorGone) return QStringLiteral("adaptor gone");
    const auto& b = line.bytes;
    if (b.empty()) return QStringLiteral("empty report");
    if (b[0] != kFrameHead || b.size() < 4)
        return QStringLiteral("not a link frame: %1").arg(TraceBytesText(line));
    const uint8_t code = b[1];
    const QString name = CodeName(code);
    if (code <= static_cast<uint8_t>(LinkCode::ACK_BAD)) {
        return IsShortFrame(b, code) ? name : name + QStringLiteral(", malformed short frame");
    }
    if (!IsDataCode(code, line.direction)) {
        if (b.size() < kLongFrameSize) return name + QStringLiteral(", cut short");
        return QStringLiteral("%1, %2").arg(name, ChecksumWord(b, 5));
    }
    if (b.size() < 5) return name + QStringLiteral(", cut short");
    const size_t n = b[2];
    const unsigned index = b[3] | (b[4] << 8);
    const bool hidden =
        std::find(line.withheld.begin(), line.withheld.end(), true) != line.withheld.end();
    const QString check = n > kBlockSize ? QStringLiteral("length above 16")
                          : hidden ? QStringLiteral("checksum not checked (image bytes hidden)")
                                   : ChecksumWord(b, 5 + n);
    return QStringLiteral("%1 block %2, %3 bytes, %4").arg(name).arg(index).arg(n).arg(check);
}

int RunTrace(CommandContext& call) {
    const QString& path = call.operands.first();
    QTextStream& out = call.output.out();
    int reports = 0, sent = 0, received = 0, failed = 0, bad = 0, gaps = 0, notes = 0;
    std::optional<uint32_t> previous;
    const auto onLine = [&](const TraceLine& line, int) {
        // A time going back has its note; only a pause forward is a gap.
        if (previous && line.ms >= *previous && line.ms - *previous >= kTraceGapMs) {
            out << QStringLiteral("          ... %1 ms without a report\n")
                       .arg(line.ms - *previous);
            ++gaps;
        }
        previous = line.ms;
        const QString what = DescribeTraceFrame(line);
        const char* dir = line.direction == TraceDirection::Send         ? "send"
                          : line.direction == TraceDirection::Receive    ? "recv"
                          : line.direction == TraceDirection::SendFailed ? "fail"
                                                                         : "    ";
        out << QStringLiteral("%1 ms  %2  %3\n").arg(line.ms, 8).arg(QLatin1String(dir), what);
        if (line.direction == TraceDirection::AdaptorGone) return;
        if (line.direction == TraceDirection::SendFailed) {
            ++failed;
            return;
        }
        ++reports;
        ++(line.direction == TraceDirection::Send ? sent : received);
        if (what.contains(QLatin1String("checksum bad"))) ++bad;
    };
    const auto onNote = [&](const TraceNote& note) {
        out << QStringLiteral("          !!! %1\n").arg(note.text);
        ++notes;
    };
    const QString error = ReadTraceFile(path, onLine, onNote);
    if (!error.isEmpty()) return call.output.fail(Failure::BadFile, error);
    if (!previous)
        return call.output.fail(Failure::BadFile, QStringLiteral("no trace lines in ") + path);
    out << QStringLiteral(
               "%1 reports: %2 sent, %3 received, %7 refused by the adaptor; %4 with a "
               "bad checksum; %5 gaps of %6 ms or more\n")
               .arg(reports)
               .arg(sent)
               .arg(received)
               .arg(bad)
               .arg(gaps)
               .arg(kTraceGapMs)
               .arg(failed);
    if (notes > 0)
        out << QStringLiteral("%1 lines cut short, out of order or not a report's\n").arg(notes);
    return kExitOk;
}

}  // namespace velmora
