// The frame trace: its line form, the window's bounded ring, the file written as it happens, and
// reading traces back out of any file.

#include "link/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "link/clock.h"

namespace velmora {
namespace {

// Gives a marker text when the file cannot be opened, so that a missing file never passes for an
// empty one where a test expects no content.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(FrameTrace, LinesRoundTripAndHideImageBytes) {
    FakeClock clock;
    FrameTrace trace(clock);
    trace.keepRecent(10);
    // A short frame in a full 64-byte report: the 60 zero bytes after the frame must not show in
    // the line.
    const uint8_t connect[64] = {0xA5, 0x00, 0xFF, 0x5A};
    // The third byte announces 2 data bytes, 12 and 34. Those are the ones printed as **, while
    // header, checksum and tail stay readable.
    const uint8_t block[] = {0xA5, 0x0C, 0x02, 0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD, 0x5A};
    trace.record(TraceDirection::Send, 1, connect, sizeof connect, 65);
    clock.advance(7);
    trace.record(TraceDirection::Send, 4, block, sizeof block, 65);
    trace.record(TraceDirection::SendFailed, 1, connect, 4, 65);
    clock.advance(3);
    trace.recordAdaptorGone();
    // Several adaptors: each line marked with its adaptor, escaped so it stays one word.
    trace.record(TraceDirection::Send, 1, connect, 4, 65, QStringLiteral("1-1.4"));
    // Bytes that would break the mark are percent-encoded from UTF-8: the blank becomes %20, ]
    // becomes %5D, % becomes %25 and the u with dots its two bytes %C3%BC. Slash and colon stay as
    // they are.
    trace.recordAdaptorGone(QString::fromUtf8("unix:/a b]%\u00fc"));
    // The control character turns into %01 and the percent sign itself into %25, so the 1 after it
    // gives %251 and cannot be read as an escape.
    trace.record(TraceDirection::Receive, 2, connect, 4, 64, QStringLiteral("\x01%1"));
    const QStringList expected = {
        QStringLiteral("0 send id=1 len=65: A5 00 FF 5A"),
        QStringLiteral("7 send id=4 len=65: A5 0C 02 00 00 ** ** AB CD 5A"),
        QStringLiteral("7 fail id=1 len=65: A5 00 FF 5A"),
        QStringLiteral("10 adaptor gone"),
        QStringLiteral("10 [1-1.4] send id=1 len=65: A5 00 FF 5A"),
        QStringLiteral("10 [unix:/a%20b%5D%25%C3%BC] adaptor gone"),
        QStringLiteral("10 [%01%251] recv id=2 len=64: A5 00 FF 5A"),
    };
    EXPECT_EQ(trace.lines(), expected);
    // Parsing and formatting must be exact inverses on what a trace writes, the masked ** bytes
    // and the escaped marks included.
    for (const QString& line : expected) {
        auto parsed = ParseTraceLine(line);
        ASSERT_TRUE(parsed) << line.toStdString();
        EXPECT_EQ(FormatTraceLine(*parsed), line);
    }
    EXPECT_EQ(ParseTraceLine(expected[5])->adaptor, QString::fromUtf8("unix:/a b]%\u00fc"));
    // One rule broken in each: no text, a leading blank, an ID above 255, an unknown verb, a time
    // beyond 32 bits, lower-case hex digits.
    for (const char* notALine :
         {"", "  0 send id=1 len=65: A5", "0 send id=300 len=65: A5", "0 sent id=1 len=65: A5",
          "99999999999 adaptor gone", "0 send id=1 len=65: a5"}) {
        EXPECT_FALSE(ParseTraceLine(QLatin1String(notALine))) << notALine;
    }
}

TEST(FrameTrace, RingKeepsTheNewestAndStaysWithinItsBound) {
    FakeClock clock;
    FrameTrace trace(clock);
    trace.keepRecent(3);
    for (uint8_t code = 0; code < 5; ++code) {
        const uint8_t frame[] = {0xA5, code, static_cast<uint8_t>(0xFF - code), 0x5A};
        // Advancing before each record stamps code n with n + 1 ms. Of codes 0 to 4 a ring of
        // three keeps 2, 3 and 4, hence the times 3, 4 and 5 below.
        clock.advance(1);
        trace.record(TraceDirection::Receive, 1, frame, sizeof frame, 64);
    }
    EXPECT_EQ(trace.lines(), (QStringList{QStringLiteral("3 recv id=1 len=64: A5 02 FD 5A"),
                                          QStringLiteral("4 recv id=1 len=64: A5 03 FC 5A"),
                                          QStringLiteral("5 recv id=1 len=64: A5 04 FB 5A")}));
    EXPECT_EQ(trace.recentCount(), 3u);
    // A junk report of any size costs one record.
    std::vector<uint8_t> junk(500, 0x33);
    // The junk pushes out the oldest record and the count stays 3. Its line keeps the true length
    // of 500 but shows only the first 64 bytes.
    trace.record(TraceDirection::Receive, 9, junk.data(), junk.size(), junk.size());
    EXPECT_EQ(trace.recentCount(), 3u);
    EXPECT_TRUE(trace.lines().last().startsWith(QStringLiteral("5 recv id=9 len=500: 33 33")));
    EXPECT_EQ(trace.lines().last().count(QStringLiteral("33")), 64);
    // The bound is asked of a ring with nothing recorded, so it must follow from the capacity and
    // not from what the ring happens to hold.
    FrameTrace big(clock);
    big.keepRecent(kRecentTraceReports);
    EXPECT_LE(big.recentBound(), 5u * 1024 * 1024);
}

// Each test gets a fresh fixture, and with it an empty directory that is removed afterwards and a
// clock of its own at 0 ms.
class TraceFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeClock clock;
    const uint8_t frame[4] = {0xA5, 0x00, 0xFF, 0x5A};
};

TEST_F(TraceFileTest, EachLineIsInTheFileAsSoonAsItHappens) {
    const QString path = dir.filePath(QStringLiteral("run.trace"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older trace that is replaced\n");
    old.close();
    FrameTrace trace(clock);
    // writeTo() reports by text: an empty string is success, anything else says why the file was
    // refused. The old content must be gone at once, before the first record.
    ASSERT_EQ(trace.writeTo(path), QString());
    EXPECT_EQ(Contents(path), QByteArray());
    trace.record(TraceDirection::Send, 1, frame, sizeof frame, 65);
    // Not closed, not destroyed: a killed run keeps this line.
    EXPECT_EQ(Contents(path), QByteArray("0 send id=1 len=65: A5 00 FF 5A\n"));
    EXPECT_EQ(trace.lines(), QStringList()) << "nothing is kept in memory without a ring";
    EXPECT_EQ(trace.finish(), QString());
}

TEST_F(TraceFileTest, RefusesAnythingButARegularFile) {
    const QString precious = dir.filePath(QStringLiteral("precious.txt"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString link = dir.filePath(QStringLiteral("link.trace"));
    ASSERT_TRUE(QFile::link(precious, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for writing normally blocks until someone opens it for reading. Nobody does
    // here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        QString path;
        const char* reason;
    } refused[] = {{link, "is a symbolic link"},
                   {fifo, "is not a regular file"},  // and does not wait for a reader
                   {dir.path(), ""}};
    for (const auto& r : refused) {
        FrameTrace trace(clock);
        const QString error = trace.writeTo(r.path);
        EXPECT_TRUE(error.startsWith(QStringLiteral("trace not written: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(r.reason))) << error.toStdString();
        // Recording goes on after a refusal and must reach no file. The check on the link's target
        // after the loop would catch a write, or a truncation, through the symbolic link.
        trace.record(TraceDirection::Send, 1, frame, sizeof frame, 65);
    }
    EXPECT_EQ(Contents(precious), QByteArray("keep me"));
}

TEST_F(TraceFileTest, ReadingTakesTraceLinesFromAnyTextAndSaysWhyNot) {
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "Velmora USB LINK support report\n"
        "    0 send id=1 len=65: A5 00 FF 5A\n"  // a message, indented: not a frame
        "12 send id=1 len=65: A5 00 FF 5A\r\n" +
        QByteArray(5000, 'x') + "\n" + "20 recv id=1 len=64: A5 01 FE 5A\n");
    file.close();
    std::vector<std::pair<uint32_t, int>> seen;
    EXPECT_EQ(ReadTraceFile(path, [&](const TraceLine& l, int n) { seen.emplace_back(l.ms, n); }),
              QString());
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{12, 3}, {20, 5}}));

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& bad : {fifo, dir.filePath(QStringLiteral("missing"))}) {
        EXPECT_FALSE(ReadTraceFile(bad, [](const TraceLine&, int) {}).isEmpty());
    }
}

// Every field within what a report holds: the reader hands on nothing a report cannot make, and
// says why; other text (a support report's messages) is no trace line at all.
// A device whose reply comes on a reader thread of its own while the write has not yet returned,
// as a real adaptor's can.
class QuickReplyDevice final : public HidDevice {
public:
    // The reader uses handler_ through this, so it has to finish before the members go. Destroying
    // a thread that is still joinable would also end the program.
    ~QuickReplyDevice() override {
        if (reader_.joinable()) reader_.join();
    }
    bool hasReadWriteAccess() const override { return true; }
    size_t outputReportByteLength() const override { return 65; }
    bool writeReport(const uint8_t*, size_t) override {
        // Good for one write per device, since assigning over a joinable thread ends the program.
        // The handler has to be set before the write, because the new thread calls it straight
        // away.
        reader_ = std::thread([this] {
            const uint8_t ack[] = {0xA5, 0x01, 0xFE, 0x5A};
            handler_(1, ack, sizeof ack);
        });
        // Keeps the write unfinished long enough for the reply to be delivered in the middle of
        // it, which is the order of events the test is about.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }
    void setOnData(ReportHandler handler) override { handler_ = std::move(handler); }

private:
    ReportHandler handler_;
    std::thread reader_;
};

class OneDeviceBackend final : public HidBackend {
public:
    // The list is fixed, so the change handler below can be dropped and checkOut() need not look
    // at which device is asked for.
    std::vector<HidDeviceInfo> enumerate() override { return {{"q", 0x10C4, 0x82CD, {}, {}}}; }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo&) override {
        return std::make_unique<QuickReplyDevice>();
    }
    void setOnDeviceChange(std::function<void()>) override {}
    void start() override {}
};

TEST(FrameTrace, AReplyDuringTheWriteIsRecordedAfterIt) {
    RealClock clock;
    // Shared, because the tracing backend records into it while the test keeps its own handle to
    // read the lines.
    auto trace = std::make_shared<FrameTrace>(clock);
    trace->keepRecent(4);
    TracingHidBackend backend(std::make_unique<OneDeviceBackend>(), trace);
    auto device = backend.checkOut(backend.enumerate().front());
    device->setOnData([](uint8_t, const uint8_t*, size_t) {});
    // The first byte is the report ID. It shows as id=1 and counts in len=5, but is not among the
    // four bytes printed.
    const uint8_t connect[] = {0x01, 0xA5, 0x00, 0xFF, 0x5A};
    ASSERT_TRUE(device->writeReport(connect, sizeof connect));
    device.reset();  // the reader has delivered
    const QStringList lines = trace->lines();
    ASSERT_EQ(lines.size(), 2);
    // Only the end of the line is compared, as the time in front comes from a real clock and
    // differs from run to run.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("send id=1 len=5: A5 00 FF 5A")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("recv id=1 len=4: A5 01 FE 5A")))
        << lines[1].toStdString();
}

TEST(FrameTrace, LinesNoReportMakesAreInvalid) {
    // Every field at its upper limit: the last 32-bit time, the last one-byte ID and 64 bytes
    // shown. One more byte, as a later case adds, makes the line invalid.
    const QString full =
        QStringLiteral("4294967295 recv id=255 len=64:") + QStringLiteral(" 5A").repeated(64);
    const struct {
        // A sent length includes the report ID byte, so it may reach 65 and shows at most len - 1
        // bytes: len=4 holds three. A received length stops at 64 and may show all of them. The ID
        // 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits before the range
        // check.
        QString text;
        // Invalid is a line that starts like a trace line but breaks a rule; Other is text that
        // never looked like one. An adaptor mark counts only in the exact form a trace writes: %5d
        // has lower-case digits, %41 escapes a letter that needs none, and %FF is not UTF-8.
        TraceLineKind kind;
        const char* fault;
    } cases[] = {
        {full, TraceLineKind::Frame, ""},
        {QStringLiteral("0 send id=1 len=1:"), TraceLineKind::Frame, ""},
        {QStringLiteral("0 send id=1 len=99999999999: A5"), TraceLineKind::Invalid, "len is more"},
        {QStringLiteral("0 send id=1 len=66: A5"), TraceLineKind::Invalid, "len is more"},
        {QStringLiteral("0 recv id=1 len=65: A5"), TraceLineKind::Invalid, "len is more"},
        {QStringLiteral("0 send id=1 len=0:"), TraceLineKind::Invalid, "len=0"},
        {QStringLiteral("0 send id=1 len=4: A5 00 FF 5A"), TraceLineKind::Invalid,
         "4 bytes shown, more than len=4 holds"},
        {QStringLiteral("0 recv id=1 len=2: A5 00 FF"), TraceLineKind::Invalid, "3 bytes shown"},
        {full + QStringLiteral(" 5A"), TraceLineKind::Invalid, "65 bytes shown"},
        {QStringLiteral("0 send id=4294967297 len=65: A5"), TraceLineKind::Invalid, "report ID"},
        {QStringLiteral("0 send id=256 len=65: A5"), TraceLineKind::Invalid, "report ID"},
        {QStringLiteral("-5 send id=1 len=65: A5"), TraceLineKind::Invalid, "negative"},
        {QStringLiteral("4294967296 adaptor gone"), TraceLineKind::Invalid, "time is more"},
        {QStringLiteral("99999999999999999999999 recv id=1 len=64:"), TraceLineKind::Invalid,
         "time is more"},
        {QStringLiteral("12 send id=1 len=65: A5 0"), TraceLineKind::Invalid, "form"},
        {QStringLiteral("12 adaptor gone away"), TraceLineKind::Invalid, "form"},
        {QString::fromLatin1("\x01\xff garbage 12 send"), TraceLineKind::Other, ""},
        {QStringLiteral("    0 send id=1 len=65: A5"), TraceLineKind::Other, ""},
        {QStringLiteral("0 sent id=1 len=65: A5"), TraceLineKind::Other, ""},
        // The adaptor's mark: only as a trace writes it.
        {QStringLiteral("7 [1-1.4] send id=1 len=65: A5"), TraceLineKind::Frame, ""},
        {QStringLiteral("7 [unix:/a%20b%5D%25.sock] adaptor gone"), TraceLineKind::Frame, ""},
        {QStringLiteral("7 [] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [a b] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [a%2] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [a%5d] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [%41] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [%FF] send id=1 len=65: A5"), TraceLineKind::Invalid, "mark"},
        {QStringLiteral("7 [1-1]4] send id=1 len=65: A5"), TraceLineKind::Other, ""},
        {QStringLiteral("7 [") + QString(kMaxTraceMarkChars + 1, QLatin1Char('x')) +
             QStringLiteral("] adaptor gone"),
         TraceLineKind::Invalid, "mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ParsedTraceLine parsed = ClassifyTraceLine(c.text);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_TRUE(parsed.fault.contains(QLatin1String(c.fault))) << parsed.fault.toStdString();
        // The two readers must agree: ParseTraceLine() gives a value exactly where the line is
        // classed as a frame.
        EXPECT_EQ(ParseTraceLine(c.text).has_value(), c.kind == TraceLineKind::Frame);
    }
}

TEST_F(TraceFileTest, CutInvalidAndOutOfOrderLinesAreNotedWithTheirNumbers) {
    const QByteArray body =
        "Velmora USB LINK support report\n"
        "100 send id=1 len=65: A5 00 FF 5A\n"
        "106 recv id=1 len=99999999999: A5 01 FE 5A\n"
        "garbage\n"
        "50 recv id=1 len=64: A5 01 FE 5A\n"
        "60 send id=1 len=65: A5 00 FF 5A\n";
    const struct {
        QByteArray last;  // the end of the file, after line 6
        // Without a line end, a last line that could be the start of a trace line counts as cut,
        // even the lone 7. "End of report" could not be one and passes without a note.
        bool cut;
    } ends[] = {
        {"70 recv id=1 len=64: A5 01 FE", true},  // looks whole, but the line end is missing
        {"70 recv id=1 len=64: A5 0", true},           {"7", true},
        {"70 recv id=1 len=64: A5 01 FE 5A\n", false}, {"End of report", false},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.last.toStdString());
        const QString path = dir.filePath(QStringLiteral("cut.trace"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body + end.last);
        file.close();
        std::vector<std::pair<uint32_t, int>> lines;
        std::vector<std::pair<TraceNoteKind, int>> notes;
        QStringList texts;
        // Notes are no failure: the result stays empty and reading goes on past the lines they
        // concern.
        EXPECT_EQ(ReadTraceFile(
                      path, [&](const TraceLine& l, int n) { lines.emplace_back(l.ms, n); },
                      [&](const TraceNote& note) {
                          notes.emplace_back(note.kind, note.lineNumber);
                          texts << note.text;
                      }),
                  QString());
        std::vector<std::pair<uint32_t, int>> expectedLines = {{100, 2}, {50, 5}, {60, 6}};
        std::vector<std::pair<TraceNoteKind, int>> expectedNotes = {{TraceNoteKind::Invalid, 3},
                                                                    {TraceNoteKind::OutOfOrder, 5}};
        if (end.cut) expectedNotes.emplace_back(TraceNoteKind::Cut, 7);
        // A cut line is withheld even if it would parse, since bytes may be missing from its end.
        // Only the complete 70 ms line adds a frame.
        if (end.last.startsWith("70 recv") && !end.cut) expectedLines.emplace_back(70, 7);
        EXPECT_EQ(lines, expectedLines);
        EXPECT_EQ(notes, expectedNotes) << texts.join('\n').toStdString();
        EXPECT_EQ(texts.value(1), QStringLiteral("line 5 goes back in time (50 ms after 100 ms)"));
        if (end.cut) {
            // value() gives an empty string when there is no such entry, so a missing note fails
            // the comparison instead of indexing past the list.
            EXPECT_EQ(texts.value(2), QStringLiteral("line 7 is cut short (the file ends in it)"));
        }
    }
}

TEST_F(TraceFileTest, TheFileIsBoundedInSizeAndLines) {
    const QString big = dir.filePath(QStringLiteral("big.trace"));
    QFile sparse(big);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(kMaxTraceFileBytes + 1));  // sparse: costs no disk
    sparse.close();
    const QString many = dir.filePath(QStringLiteral("many.trace"));
    QFile lines(many);
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    // The only trace line stands one line past the limit, after nothing but blank lines. At about
    // 1 MB the file is far below the size limit, so the line count alone must refuse it.
    lines.write(QByteArray(kMaxTraceFileLines, '\n') + "1 adaptor gone\n");
    lines.close();
    const struct {
        QString path;
        const char* said;
    } refused[] = {{big, "is larger than a trace can be (64 MiB at most)"},
                   {many, "has more lines than a trace can have (1000000 at most)"}};
    for (const auto& r : refused) {
        int seen = 0;
        const QString error = ReadTraceFile(r.path, [&](const TraceLine&, int) { ++seen; });
        EXPECT_TRUE(error.endsWith(QLatin1String(r.said))) << error.toStdString();
        // Nothing may be handed on from a refused file, so a caller never acts on part of one.
        EXPECT_EQ(seen, 0);
    }
}

}  // namespace
}  // namespace velmora
