// The replay's decisions without a socket: what matches, what it answers and when, and where it
// takes the adaptor away; then on the virtual adaptor with virtual time, when it is over.

#include "sim/trace_replay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "../support/qt_wait.h"
#include "sim/replay_session.h"

namespace velmora {
namespace {

std::vector<TraceReplay::Entry> Entries(const QStringList& lines) {
    std::vector<TraceReplay::Entry> entries;
    int number = 0;
    for (const QString& l : lines) {
        auto line = ParseTraceLine(l);
        EXPECT_TRUE(line) << l.toStdString();
        entries.push_back({*line, ++number});
    }
    return entries;
}

std::vector<uint8_t> Report(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> report(head);
    report.resize(65, 0);
    return report;
}

const QStringList kImageTrace = {
    QStringLiteral("100 send id=1 len=65: A5 00 FF 5A"),
    QStringLiteral("106 recv id=1 len=64: A5 01 FE 5A"),
    QStringLiteral("160 send id=3 len=65: A5 0C 01 00 00 ** 11 22 5A"),
    QStringLiteral("170 recv id=1 len=64: A5 02 FD 5A"),
    QStringLiteral("175 fail id=2 len=65: A5 0C 00 01 00 11 22 5A"),
    QStringLiteral("900 send id=1 len=65: A5 00 FF 5A"),
};

TEST(TraceReplay, AnswersWithTheRecordedGapsAndHiddenBytesMatchAnything) {
    TraceReplay replay(Entries(kImageTrace), ReplayPace::Recorded);
    auto steps = replay.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A}));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].delayMs, 6u);
    EXPECT_EQ(steps[0].report, Report({1, 0xA5, 0x01, 0xFE, 0x5A}));

    // Any image byte where the trace shows "**"; the refused write after the answer means the
    // adaptor is gone before the tool writes again, and back for the report after that.
    steps = replay.receive(Report({3, 0xA5, 0x0C, 0x01, 0x00, 0x00, 0xEE, 0x11, 0x22, 0x5A}));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].action, DeviceStep::Action::Send);
    EXPECT_EQ(steps[0].delayMs, 10u);
    EXPECT_EQ(steps[1].action, DeviceStep::Action::Unplug);
    EXPECT_EQ(steps[1].delayMs, 10u);
    EXPECT_EQ(steps[2].action, DeviceStep::Action::Plug);
    EXPECT_FALSE(replay.finished());
    EXPECT_TRUE(replay.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A})).empty());
    EXPECT_TRUE(replay.finished());
    EXPECT_EQ(replay.difference(), QString());

    TraceReplay fast(Entries(kImageTrace), ReplayPace::Fast);
    EXPECT_EQ(fast.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A}))[0].delayMs, 0u);
}

TEST(TraceReplay, AReportTheTraceDoesNotHoldEndsTheAnswers) {
    const struct {
        std::vector<uint8_t> second;
        const char* said;
    } cases[] = {
        {Report({3, 0xA5, 0x0C, 0x01, 0x00, 0x00, 0xEE, 0x11, 0x23, 0x5A}),
         "report 2 differs: sent A5 0C 01 00 00 ** 11 23 5A, trace has A5 0C 01 00 00 ** 11 22 5A "
         "(line 3 of the trace)"},
        {Report({2, 0xA5, 0x07, 0, 0, 0, 0x1E, 0x58, 0x5A}),
         "report 2 differs: sent id=2 len=65: A5 07 00 00 00 1E 58 5A, trace has id=3 len=65: A5 "
         "0C "
         "01 00 00 ** 11 22 5A (line 3 of the trace)"},
    };
    for (const auto& c : cases) {
        TraceReplay replay(Entries(kImageTrace), ReplayPace::Fast);
        ASSERT_EQ(replay.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A})).size(), 1u);
        EXPECT_TRUE(replay.receive(c.second).empty());
        EXPECT_EQ(replay.difference(), QLatin1String(c.said));
        // Silent from here on, even for what the trace holds next.
        EXPECT_TRUE(replay.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A})).empty());
        EXPECT_EQ(replay.reportsMatched(), 1);
    }
    TraceReplay past(Entries({QStringLiteral("0 send id=1 len=65: A5 00 FF 5A")}),
                     ReplayPace::Fast);
    past.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A}));
    EXPECT_TRUE(past.finished());
    past.receive(Report({1, 0xA5, 0x02, 0xFD, 0x5A}));
    EXPECT_EQ(past.difference(),
              QStringLiteral("report 2 differs: sent A5 02 FD 5A, the trace has no more reports"));
}

// A trace edited by hand may show padding the writer cuts; only a send line matches a report.
TEST(TraceReplay, ShownPaddingMatchesAndOnlySendLinesAreMatched) {
    TraceReplay padded(Entries({QStringLiteral("0 send id=1 len=65: A5 00 FF 5A 00 00")}),
                       ReplayPace::Fast);
    padded.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A}));
    EXPECT_EQ(padded.difference(), QString());
    EXPECT_EQ(padded.reportsMatched(), 1);

    // The tool wrote before the opening was played: a received line is no match for it.
    TraceReplay early(Entries({QStringLiteral("0 recv id=1 len=64: A5 00 FF 5A")}),
                      ReplayPace::Fast);
    std::vector<uint8_t> sameBytes = Report({1, 0xA5, 0x00, 0xFF, 0x5A});
    sameBytes.resize(64);
    early.receive(sameBytes);
    EXPECT_EQ(early.reportsMatched(), 0);
}

// A trace may hold hours where the user walked away, or a time that jumped by billions of
// milliseconds: each pause is played up to ten seconds, lines close together stay close and in
// order.
TEST(TraceReplay, EachRecordedPauseIsPlayedUpToTenSeconds) {
    TraceReplay replay(Entries({
                           QStringLiteral("100 send id=1 len=65: A5 00 FF 5A"),
                           QStringLiteral("7200100 recv id=1 len=64: A5 01 FE 5A"),
                           QStringLiteral("7200105 recv id=1 len=64: A5 02 FD 5A"),
                           QStringLiteral("4000000000 adaptor gone"),
                           QStringLiteral("4000000010 send id=1 len=65: A5 00 FF 5A"),
                       }),
                       ReplayPace::Recorded);
    const auto steps = replay.receive(Report({1, 0xA5, 0x00, 0xFF, 0x5A}));
    std::vector<std::pair<DeviceStep::Action, uint32_t>> got;
    for (const auto& step : steps) got.emplace_back(step.action, step.delayMs);
    EXPECT_EQ(got, (std::vector<std::pair<DeviceStep::Action, uint32_t>>{
                       {DeviceStep::Action::Send, kMaxReplayPauseMs},
                       {DeviceStep::Action::Send, kMaxReplayPauseMs + 5},
                       {DeviceStep::Action::Unplug, 2 * kMaxReplayPauseMs + 5},
                       {DeviceStep::Action::Plug, 2 * kMaxReplayPauseMs + 5},
                   }));
    EXPECT_EQ(kMaxReplayPauseMs, 10000u);
}

// The replay on a real socket with virtual time: a tool is a bare client that writes reports.
class ReplaySessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }
    void TearDown() override { hangUp(); }

    void start(const QStringList& trace) {
        session = std::make_unique<ReplaySession>(Entries(trace), ReplayPace::Recorded,
                                                  dir.filePath(QStringLiteral("esc.sock")), clock);
        session->onOver = [this] { ++overs; };
        ASSERT_EQ(session->listen(), QString());
    }
    void connectTool() {
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("esc.sock")));
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    }
    // Writes the connect frame and waits until the replay has taken it.
    void sendConnect() {
        const int before = session->replay().reportsMatched();
        const auto report = Report({1, 0xA5, 0x00, 0xFF, 0x5A});
        ASSERT_EQ(::send(fd, report.data(), report.size(), 0), 65);
        ASSERT_TRUE(WaitFor([&] { return session->replay().reportsMatched() > before; }));
    }
    int pendingReports() {
        int n = 0;
        uint8_t buffer[128];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++n;
        return n;
    }
    void hangUp() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Lets the replay see what happened on the socket, without moving virtual time.
    void settle() {
        QDeadlineTimer deadline(50);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<ReplaySession> session;
    int overs = 0;
    int fd = -1;
};

TEST_F(ReplaySessionTest, ATwoHourPauseTakesTenSecondsAndTheReplayEndsWhenTheToolHasGone) {
    start({QStringLiteral("0 send id=1 len=65: A5 00 FF 5A"),
           QStringLiteral("7200000 recv id=1 len=64: A5 01 FE 5A")});
    connectTool();
    sendConnect();
    clock.advance(kMaxReplayPauseMs - 1);
    EXPECT_EQ(pendingReports(), 0);
    clock.advance(1);
    EXPECT_EQ(pendingReports(), 1);
    EXPECT_TRUE(session->replay().finished());
    settle();
    EXPECT_FALSE(session->over()) << "the tool is still there";
    hangUp();
    ASSERT_TRUE(WaitFor([&] { return session->over(); }));
    EXPECT_TRUE(session->playedWhole());
    EXPECT_EQ(clock.elapsedTotal(), kMaxReplayPauseMs);
    EXPECT_EQ(overs, 1);
}

// A tool that leaves before the trace's end (it gave up, or was killed) ends the replay too, once
// what was already due has been played; so does one that does not come back after an unplug.
TEST_F(ReplaySessionTest, AToolThatLeavesBeforeTheEndEndsTheReplay) {
    const QString connect = QStringLiteral("send id=1 len=65: A5 00 FF 5A");
    const QString answer = QStringLiteral("recv id=1 len=64: A5 01 FE 5A");
    const struct {
        const char* name;
        QStringList trace;
        bool unplugs;
    } cases[] = {
        {"mid-exchange", {"0 " + connect, "6 " + answer, "10 " + connect, "16 " + answer}, false},
        {"after an unplug",
         {"0 " + connect, "6 " + answer, "8 adaptor gone", "900 " + connect},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.trace);
        connectTool();
        sendConnect();
        if (!c.unplugs) hangUp();  // before the answer is due
        settle();
        EXPECT_FALSE(session->over()) << "an answer is still to be played";
        clock.advance(10);
        if (c.unplugs) {
            // Unplugged and put back at 8 ms; the tool does not come back.
            hangUp();
            clock.advance(8 + kReplayToolReturnMs - 1 - 10);
            settle();
            EXPECT_FALSE(session->over());
            clock.advance(1);
        }
        ASSERT_TRUE(WaitFor([&] { return session->over(); }));
        EXPECT_FALSE(session->playedWhole());
        EXPECT_EQ(session->replay().reportsMatched(), 1);
        session.reset();
    }
}

// The adaptor cannot be put back (another program serves the socket now): no tool can come back.
TEST_F(ReplaySessionTest, AnAdaptorThatCannotBePutBackEndsTheReplay) {
    start({QStringLiteral("0 send id=1 len=65: A5 00 FF 5A"),
           QStringLiteral("6 recv id=1 len=64: A5 01 FE 5A"),
           QStringLiteral("8 fail id=1 len=65: A5 00 FF 5A"),
           QStringLiteral("2000 recv id=1 len=64: A5 01 FE 5A"),
           QStringLiteral("2100 send id=1 len=65: A5 00 FF 5A")});
    connectTool();
    sendConnect();
    clock.advance(6);  // answered, then unplugged; put back at 2000 ms
    hangUp();
    SocketAdaptorServer other(dir.filePath(QStringLiteral("esc.sock")), clock);
    ASSERT_EQ(other.listen(), QString());
    clock.advance(2000);
    ASSERT_TRUE(WaitFor([&] { return session->over(); }));
    EXPECT_FALSE(session->playedWhole());
}

}  // namespace
}  // namespace velmora
