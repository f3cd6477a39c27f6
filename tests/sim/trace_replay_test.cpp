// The replay's decisions without a socket: what matches, what it answers and when, and where it
// takes the adaptor away.

#include "sim/trace_replay.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora
