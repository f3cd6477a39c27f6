// The frame trace: its line form, the window's bounded ring, the file written as it happens, and
// reading traces back out of any file.

#include "link/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "link/clock.h"

namespace velmora {
namespace {

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(FrameTrace, LinesRoundTripAndHideImageBytes) {
    FakeClock clock;
    FrameTrace trace(clock);
    trace.keepRecent(10);
    const uint8_t connect[64] = {0xA5, 0x00, 0xFF, 0x5A};
    const uint8_t block[] = {0xA5, 0x0C, 0x02, 0x00, 0x00, 0x12, 0x34, 0xAB, 0xCD, 0x5A};
    trace.record(TraceDirection::Send, 1, connect, sizeof connect, 65);
    clock.advance(7);
    trace.record(TraceDirection::Send, 4, block, sizeof block, 65);
    trace.record(TraceDirection::SendFailed, 1, connect, 4, 65);
    clock.advance(3);
    trace.recordAdaptorGone();
    const QStringList expected = {
        QStringLiteral("0 send id=1 len=65: A5 00 FF 5A"),
        QStringLiteral("7 send id=4 len=65: A5 0C 02 00 00 ** ** AB CD 5A"),
        QStringLiteral("7 fail id=1 len=65: A5 00 FF 5A"),
        QStringLiteral("10 adaptor gone"),
    };
    EXPECT_EQ(trace.lines(), expected);
    for (const QString& line : expected) {
        auto parsed = ParseTraceLine(line);
        ASSERT_TRUE(parsed) << line.toStdString();
        EXPECT_EQ(FormatTraceLine(*parsed), line);
    }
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
        clock.advance(1);
        trace.record(TraceDirection::Receive, 1, frame, sizeof frame, 64);
    }
    EXPECT_EQ(trace.lines(), (QStringList{QStringLiteral("3 recv id=1 len=64: A5 02 FD 5A"),
                                          QStringLiteral("4 recv id=1 len=64: A5 03 FC 5A"),
                                          QStringLiteral("5 recv id=1 len=64: A5 04 FB 5A")}));
    EXPECT_EQ(trace.recentCount(), 3u);
    // A junk report of any size costs one record.
    std::vector<uint8_t> junk(500, 0x33);
    trace.record(TraceDirection::Receive, 9, junk.data(), junk.size(), junk.size());
    EXPECT_EQ(trace.recentCount(), 3u);
    EXPECT_TRUE(trace.lines().last().startsWith(QStringLiteral("5 recv id=9 len=500: 33 33")));
    EXPECT_EQ(trace.lines().last().count(QStringLiteral("33")), 64);
    FrameTrace big(clock);
    big.keepRecent(kRecentTraceReports);
    EXPECT_LE(big.recentBound(), 5u * 1024 * 1024);
}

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
        QByteArray(5000, 'x') + "\n" + "20 recv id=1 len=64: A5 01 FE 5A");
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

}  // namespace
}  // namespace velmora
