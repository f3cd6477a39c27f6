// Reading traces back: one line at a time, every field bounded by what a report can hold, and the
// file bounded as a whole, so a damaged or hostile file costs a bounded amount of time and memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/trace.h"

namespace velmora {

namespace {

// The longest line a trace writes, with room to spare; longer lines are not trace lines.
constexpr qint64 kMaxTraceLineChars = 64 + 3 * kTraceShownBytes + kMaxTraceMarkChars + 3;

ParsedTraceLine Invalid(const QString& why) {
    ParsedTraceLine parsed;
    parsed.kind = TraceLineKind::Invalid;
    parsed.fault = why;
    return parsed;
}

}  // namespace

std::optional<QString> AdaptorOfTraceMark(const QString& mark) {
    if (mark.isEmpty() || mark.size() > kMaxTraceMarkChars) return std::nullopt;
    QByteArray bytes;
    for (qsizetype i = 0; i < mark.size(); ++i) {
        if (mark[i] != QLatin1Char('%')) {
            bytes += mark[i].toLatin1();
            continue;
        }
        bool ok = false;
        bytes += static_cast<char>(mark.mid(i + 1, 2).toUInt(&ok, 16));
        if (!ok) return std::nullopt;
        i += 2;
    }
    // Only what a writer makes: written again, it is the same mark (no stray escapes, no lower
    // case hex, no broken UTF-8, nothing outside printable ASCII).
    QString adaptor = QString::fromUtf8(bytes);
    if (TraceMarkText(adaptor) != mark) return std::nullopt;
    return adaptor;
}

ParsedTraceLine ClassifyTraceLine(const QString& text) {
    // Written like a trace line: a number, maybe a mark, then what happened. Anything else is
    // other text.
    static const QRegularExpression looks(
        QStringLiteral("^-?\\d+ (?:\\[[^\\]]*\\] )?(?:send|recv|fail|adaptor)(?: |$)"));
    static const QRegularExpression form(
        QStringLiteral("^(\\d+) (?:\\[([^\\]]*)\\] )?(?:(send|recv|fail) id=(\\d+) "
                       "len=(\\d+):((?: [0-9A-F]{2}| \\*\\*)*)|(adaptor gone))$"));
    if (!looks.match(text).hasMatch()) return {};
    if (text.startsWith(QLatin1Char('-'))) return Invalid(QStringLiteral("the time is negative"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return Invalid(QStringLiteral("not in the form of a trace line"));
    bool ok = false;
    const qulonglong ms = m.captured(1).toULongLong(&ok);
    if (!ok || ms > UINT32_MAX)
        return Invalid(QStringLiteral("the time is more than %1 ms").arg(UINT32_MAX));
    ParsedTraceLine parsed;
    parsed.kind = TraceLineKind::Frame;
    TraceLine& t = parsed.line;
    t.ms = static_cast<uint32_t>(ms);
    if (m.capturedStart(2) >= 0) {
        const std::optional<QString> adaptor = AdaptorOfTraceMark(m.captured(2));
        if (!adaptor)
            return Invalid(QStringLiteral("the adaptor's mark is not one a trace writes"));
        t.adaptor = *adaptor;
    }
    if (!m.captured(7).isEmpty()) {
        t.direction = TraceDirection::AdaptorGone;
        return parsed;
    }
    t.direction = m.captured(3) == QLatin1String("send")   ? TraceDirection::Send
                  : m.captured(3) == QLatin1String("recv") ? TraceDirection::Receive
                                                           : TraceDirection::SendFailed;
    const uint id = m.captured(4).toUInt(&ok);
    if (!ok || id > 255) return Invalid(QStringLiteral("the report ID is more than 255"));
    t.reportId = static_cast<uint8_t>(id);
    // A written report's len counts its ID, a received one's does not: either way the report is
    // an ID and at most 64 bytes.
    const bool written = t.direction != TraceDirection::Receive;
    const size_t most = written ? kTraceMaxLength : kTraceMaxLength - 1;
    const qulonglong length = m.captured(5).toULongLong(&ok);
    if (!ok || length > most)
        return Invalid(QStringLiteral("len is more than the %1 bytes a report holds").arg(most));
    t.length = static_cast<size_t>(length);
    if (written && t.length == 0)
        return Invalid(QStringLiteral("len=0, but a written report holds at least its ID"));
    const size_t room = written ? t.length - 1 : t.length;
    const QStringList shown = m.captured(6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (static_cast<size_t>(shown.size()) > room) {
        return Invalid(QStringLiteral("%1 bytes shown, more than len=%2 holds")
                           .arg(shown.size())
                           .arg(t.length));
    }
    for (const QString& hex : shown) {
        const bool withheld = hex == QLatin1String("**");
        t.withheld.push_back(withheld);
        t.bytes.push_back(withheld ? 0 : static_cast<uint8_t>(hex.toUInt(nullptr, 16)));
    }
    return parsed;
}

bool TraceAdaptorPick::takes(const TraceLine& line) {
    if (line.adaptor.isEmpty()) return true;
    if (!seen_.contains(line.adaptor)) {
        if (seen_.size() < kMaxNamed) {
            seen_ << line.adaptor;
        } else {
            more_ = true;
        }
    }
    return adaptor_.isEmpty() || line.adaptor == adaptor_;
}

QString TraceAdaptorPick::problem(const QString& path, Need need) const {
    // Sorted: adaptors written side by side come first in any order.
    QStringList names = seen_;
    names.sort();
    const QString listed =
        names.join(QStringLiteral(", ")) + (more_ ? QStringLiteral(", ...") : QString());
    if (!adaptor_.isEmpty()) {
        // A trace of one adaptor has no marks: its lines are that adaptor's.
        if (seen_.isEmpty() || seen_.contains(adaptor_)) return {};
        return QStringLiteral("%1 holds no lines of the adaptor %2; its adaptors: %3")
            .arg(path, adaptor_, listed);
    }
    if (need == Need::OneAdaptor && (seen_.size() > 1 || more_)) {
        return QStringLiteral("%1 holds the lines of several adaptors (%2); name the one to take")
            .arg(path, listed);
    }
    return {};
}

std::optional<TraceLine> ParseTraceLine(const QString& line) {
    ParsedTraceLine parsed = ClassifyTraceLine(line);
    if (parsed.kind != TraceLineKind::Frame) return std::nullopt;
    return std::move(parsed.line);
}

QString ReadTraceFile(const QString& path, const TraceLineHandler& onLine,
                      const TraceNoteHandler& onNote) {
    const auto note = [&](TraceNoteKind kind, int number, const QString& text) {
        if (onNote) onNote({kind, number, text});
    };
    // Non-blocking open: a FIFO named by mistake must not hang the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("%1 is not a regular file").arg(path);
    }
    const QString tooLarge = QStringLiteral("%1 is larger than a trace can be (%2 MiB at most)")
                                 .arg(path)
                                 .arg(kMaxTraceFileBytes / (1024 * 1024));
    if (st.st_size > kMaxTraceFileBytes) {
        ::close(fd);
        return tooLarge;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    char buffer[kMaxTraceLineChars + 2];
    int number = 0;
    qint64 total = 0;
    bool partial = false;  // inside a line too long to be a trace line
    std::optional<uint32_t> previous;
    while (!file.atEnd()) {
        const qint64 n = file.readLine(buffer, sizeof buffer);
        if (n < 0) return QStringLiteral("%1: %2").arg(path, file.errorString());
        if (n == 0) break;
        // The file may grow while it is read.
        total += n;
        if (total > kMaxTraceFileBytes) return tooLarge;
        const bool ended = buffer[n - 1] == '\n';
        const bool complete = ended || file.atEnd();
        if (!partial && ++number > kMaxTraceFileLines) {
            return QStringLiteral("%1 has more lines than a trace can have (%2 at most)")
                .arg(path)
                .arg(kMaxTraceFileLines);
        }
        const bool whole = !partial && complete;
        partial = !complete;
        if (!whole) continue;
        // Only the line end is cut: an indented line is not a trace line.
        qint64 end = n;
        while (end > 0 && (buffer[end - 1] == '\n' || buffer[end - 1] == '\r')) --end;
        const QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(end));
        ParsedTraceLine parsed = ClassifyTraceLine(text);
        // Each line is written whole with its line end: a last line without one is where the
        // writer stopped, even when what is left looks whole or is only its time.
        const bool begun = !text.isEmpty() && text[0].isDigit();
        if (!ended && (begun || parsed.kind != TraceLineKind::Other)) {
            note(TraceNoteKind::Cut, number,
                 QStringLiteral("line %1 is cut short (the file ends in it)").arg(number));
            continue;
        }
        if (parsed.kind == TraceLineKind::Other) continue;
        if (parsed.kind == TraceLineKind::Invalid) {
            note(TraceNoteKind::Invalid, number,
                 QStringLiteral("line %1 is no trace line a report makes: %2")
                     .arg(number)
                     .arg(parsed.fault));
            continue;
        }
        const uint32_t ms = parsed.line.ms;
        if (previous && ms < *previous) {
            note(TraceNoteKind::OutOfOrder, number,
                 QStringLiteral("line %1 goes back in time (%2 ms after %3 ms)")
                     .arg(number)
                     .arg(ms)
                     .arg(*previous));
        }
        previous = ms;
        onLine(parsed.line, number);
    }
    return {};
}

}  // namespace velmora
