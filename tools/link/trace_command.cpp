/*
 * Reads a recorded link trace and prints it as text lines or as one JSON object. RunTrace gives
 * ReadTraceFile one callback for trace lines and one for notes; the line callback has
 * DescribeTraceFrame put the bytes into words, then prints and counts them. Both callbacks share
 * the counts and the optional JSON writer, whose presence selects the output form. Printing
 * happens during the read, so an error found late comes after frames already written, and the
 * summary or closing members come last.
 */
#include "trace_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>

#include "commands.h"
#include "link/crc16.h"
#include "link/frames.h"

namespace velmora {

namespace {

// The switch has no default, so a byte that matches no enumerator falls through to its decimal
// number, 200 giving "code 200".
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

// Decides which of the two longer layouts DescribeTraceFrame applies. Direction matters because a
// read command and the block answering it carry the same code.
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

// The covered bytes are followed by the checksum, low byte first, and the tail, hence the covered
// + 3. Only a checksum mismatch sets bad; a frame cut short or with a wrong tail is told in words
// alone. bad may be null.
QString ChecksumWord(const std::vector<uint8_t>& b, size_t covered, bool* bad) {
    if (b.size() < covered + 3) return QStringLiteral("cut short");
    const uint16_t crc = Crc16(b.data(), covered);
    const bool good = b[covered] == (crc & 0xFF) && b[covered + 1] == (crc >> 8);
    if (!good && bad) *bad = true;
    QString word = good ? QStringLiteral("checksum good") : QStringLiteral("checksum bad");
    if (b[covered + 2] != kFrameTail) word += QStringLiteral(", wrong tail");
    return word;
}

}  // namespace

// badChecksum is only ever set to true, never cleared, so the caller must start it at false.
QString DescribeTraceFrame(const TraceLine& line, bool* badChecksum) {
    if (line.direction == TraceDirection::AdaptorGone) return QStringLiteral("adaptor gone");
    const auto& b = line.bytes;
    if (b.empty()) return QStringLiteral("empty report");
    if (b[0] != kFrameHead || b.size() < 4)
        return QStringLiteral("not a link frame: %1").arg(TraceBytesText(line));
    const uint8_t code = b[1];
    const QString name = CodeName(code);
    // Compared by number, so an unnamed code at or below ACK_BAD is also judged as a short frame.
    if (code <= static_cast<uint8_t>(LinkCode::ACK_BAD)) {
        return IsShortFrame(b, code) ? name : name + QStringLiteral(", malformed short frame");
    }
    if (!IsDataCode(code, line.direction)) {
        if (b.size() < kLongFrameSize) return name + QStringLiteral(", cut short");
        // Five bytes are covered here, which puts the checksum at offsets 5 and 6 and the tail at
        // 7.
        return QStringLiteral("%1, %2").arg(name, ChecksumWord(b, 5, badChecksum));
    }
    // The check further up guarantees only four bytes, and the block index below reads b[4].
    if (b.size() < 5) return name + QStringLiteral(", cut short");
    const size_t n = b[2];
    // The index is low byte first: b[3] = 2 and b[4] = 1 give 2 + 256 = block 258.
    const unsigned index = b[3] | (b[4] << 8);
    // One withheld byte is enough to skip the checksum, since it can't be computed from bytes the
    // trace doesn't hold. Such a frame is never counted as bad.
    const bool hidden =
        std::find(line.withheld.begin(), line.withheld.end(), true) != line.withheld.end();
    const QString check = n > kBlockSize ? QStringLiteral("length above 16")
                          : hidden ? QStringLiteral("checksum not checked (image bytes hidden)")
                                   : ChecksumWord(b, 5 + n, badChecksum);
    return QStringLiteral("%1 block %2, %3 bytes, %4").arg(name).arg(index).arg(n).arg(check);
}

namespace {

// What the command counts while it reads.
struct TraceCounts {
    // reports is the sum of sent and received; refused sends are counted in failed alone, and a
    // lost adaptor in none of these.
    int reports = 0, sent = 0, received = 0, failed = 0, bad = 0, gaps = 0, notes = 0;
};
// A --json result lists this many notes at most; a file of a million bad lines is counted.
constexpr qsizetype kMaxJsonNotes = 1000;

// A JSON value as text: a string escaped as JSON escapes it.
QByteArray JsonText(const QJsonValue& value) {
    // QJsonDocument takes only an array or object at its top, so the value is wrapped in an array
    // and the two brackets are cut off: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The frames as one JSON object, written as they are read: a long trace is never held whole. A
// file that turns out unreadable part way still ends in a whole object, with the failure's error
// and code after the frames read so far.
class JsonFrames {
public:
    // The object is opened at construction, so end() must be called once on every path that
    // follows.
    explicit JsonFrames(QTextStream& out) : out_(out) { out_ << "{\n  \"frames\": ["; }
    void frame(const TraceLine& line, const QString& what, std::optional<uint32_t> pauseMs) {
        QJsonObject o{
            {"ms", qint64(line.ms)}, {"direction", DirectionWord(line.direction)}, {"frame", what}};
        if (line.direction != TraceDirection::AdaptorGone) o["bytes"] = TraceBytesText(line);
        if (!line.adaptor.isEmpty()) o["adaptor"] = line.adaptor;
        if (pauseMs) o["pauseMs"] = qint64(*pauseMs);
        // The comma goes before each frame but the first, because whether another follows isn't
        // known while the file is being read.
        out_ << (any_ ? ",\n    " : "\n    ") << QJsonDocument(o).toJson(QJsonDocument::Compact);
        any_ = true;
    }
    // Ends the object with these members after the frames.
    void end(const QJsonObject& members) {
        out_ << (any_ ? "\n  ]" : "]");
        // QJsonObject iterates in key order, so the members come out sorted, not as the caller
        // listed them.
        for (auto it = members.begin(); it != members.end(); ++it)
            out_ << ",\n  " << JsonText(it.key()) << ": " << JsonText(it.value());
        out_ << "\n}\n";
    }

private:
    static QString DirectionWord(TraceDirection direction) {
        switch (direction) {
            case TraceDirection::Send:
                return QStringLiteral("send");
            case TraceDirection::Receive:
                return QStringLiteral("receive");
            case TraceDirection::SendFailed:
                return QStringLiteral("refused");
            case TraceDirection::AdaptorGone:
                break;
        }
        return QStringLiteral("adaptorGone");
    }
    QTextStream& out_;
    bool any_ = false;
};

}  // namespace

int RunTrace(CommandContext& call) {
    const QString& path = call.operands.first();
    QTextStream& out = call.output.out();
    std::optional<JsonFrames> json;
    if (call.output.form() == OutputForm::Json) json.emplace(out);
    TraceCounts n;
    QJsonArray notes;  // for --json, the first kMaxJsonNotes; the rest are counted
    // Time of the last line taken, whatever its direction. Still empty after the read, it means
    // that no line was taken.
    std::optional<uint32_t> previous;
    // From a trace of several adaptors, the one named with --adaptor; all, each line marked, when
    // none is.
    TraceAdaptorPick pick(call.args.adaptor);
    const auto onLine = [&](const TraceLine& line, int) {
        // Lines of other adaptors leave before touching previous, so gaps are measured within the
        // chosen adaptor's lines.
        if (!pick.takes(line)) return;
        std::optional<uint32_t> pause;
        // A time going back has its note; only a pause forward is a gap.
        if (previous && line.ms >= *previous && line.ms - *previous >= kTraceGapMs) {
            pause = line.ms - *previous;
            if (!json) out << QStringLiteral("          ... %1 ms without a report\n").arg(*pause);
            ++n.gaps;
        }
        // Also set when time went back: after 1000 then 900, the next pause counts from 900.
        previous = line.ms;
        bool bad = false;
        const QString what = DescribeTraceFrame(line, &bad);
        if (json) {
            json->frame(line, what, pause);
        } else {
            const char* dir = line.direction == TraceDirection::Send         ? "send"
                              : line.direction == TraceDirection::Receive    ? "recv"
                              : line.direction == TraceDirection::SendFailed ? "fail"
                                                                             : "    ";
            const QString mark = line.adaptor.isEmpty() || !call.args.adaptor.isEmpty()
                                     ? QString()
                                     : QStringLiteral("[%1]  ").arg(PlainText(line.adaptor));
            // The three texts go in with one arg call, so a percent sign inside one isn't taken
            // for a placeholder.
            out << QStringLiteral("%1 ms  %2%3  %4\n")
                       .arg(line.ms, 8)
                       .arg(mark, QLatin1String(dir), what);
        }
        if (line.direction == TraceDirection::AdaptorGone) return;
        // Returning here keeps a refused send out of the bad checksum count too, though its
        // description may mention one.
        if (line.direction == TraceDirection::SendFailed) {
            ++n.failed;
            return;
        }
        ++n.reports;
        ++(line.direction == TraceDirection::Send ? n.sent : n.received);
        if (bad) ++n.bad;
    };
    const auto onNote = [&](const TraceNote& note) {
        if (!json) {
            out << QStringLiteral("          !!! %1\n").arg(note.text);
        } else if (notes.size() < kMaxJsonNotes) {
            notes.append(QJsonObject{{"line", note.lineNumber}, {"note", note.text}});
        }
        // Counted even when the JSON list is full, so noteCount can exceed the length of notes.
        ++n.notes;
    };
    // The first failure wins: the read itself, then the adaptor choice, then a trace without
    // lines.
    QString failure = ReadTraceFile(path, onLine, onNote);
    if (failure.isEmpty()) failure = pick.problem(path, TraceAdaptorPick::Need::Any);
    if (failure.isEmpty() && !previous) failure = QStringLiteral("no trace lines in ") + path;
    if (json) {
        if (!failure.isEmpty()) {
            // The error goes inside the object already begun, which keeps the output parseable.
            json->end({{"error", failure}, {"code", QLatin1String(FailureCode(Failure::BadFile))}});
            return FailureExitCode(Failure::BadFile);
        }
        json->end({{"reports", n.reports},
                   {"sent", n.sent},
                   {"received", n.received},
                   {"refused", n.failed},
                   {"badChecksums", n.bad},
                   {"gaps", n.gaps},
                   {"notes", notes},
                   {"noteCount", n.notes}});
        return kExitOk;
    }
    if (!failure.isEmpty()) return call.output.fail(Failure::BadFile, failure);
    // Each arg fills the lowest number left, so %7 takes the last one, n.failed, despite its place
    // in the sentence.
    out << QStringLiteral(
               "%1 reports: %2 sent, %3 received, %7 refused by the adaptor; %4 with a "
               "bad checksum; %5 gaps of %6 ms or more\n")
               .arg(n.reports)
               .arg(n.sent)
               .arg(n.received)
               .arg(n.bad)
               .arg(n.gaps)
               .arg(kTraceGapMs)
               .arg(n.failed);
    if (n.notes > 0)
        out << QStringLiteral("%1 lines cut short, out of order or not a report's\n").arg(n.notes);
    // Bad checksums, gaps and notes are findings about the trace and leave the exit code at
    // success.
    return kExitOk;
}

}  // namespace velmora
