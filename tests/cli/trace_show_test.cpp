// velmora-link trace show: a trace (here inside a support report) as readable frames.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cli.h"

namespace velmora {
namespace {

// A folder to write traces in, and velmora-link to show them, with nothing behind it.
class TraceShow : public ::testing::Test {
protected:
    // The QFile closes as it goes out of scope, which flushes the text, so a run() that follows
    // reads the whole file. No line ending is added, which the trace with a cut last line depends
    // on.
    QString write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Empties both strings first, since the streams in env append to them and a second run would
    // otherwise be compared together with the first one's output.
    int run(const QStringList& args) {
        outText.clear();
        errText.clear();
        return RunCli(args, env);
    }

    // The order of the members matters: the streams take the addresses of the strings, and env is
    // built from the clock and the streams.
    QTemporaryDir dir;
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    FakeClock clock;
    CliEnvironment env{clock, [](const QString&) { return nullptr; }, QString(), out, err};
};

TEST_F(TraceShow, NamesCodesBlocksChecksumsAndGaps) {
    // In A5 07 00 03 00 the byte after 07 gives the 0 bytes and the next one block 3; in A5 0C 01
    // 00 00 ** the 01 counts the one hidden byte. The reports at 9 and 10 ms differ only in the
    // last checksum byte, 0D against 0E.
    const QString path = write("report.txt",
                               "Velmora USB LINK support report\n"
                               "Link frames (the last 8; image bytes hidden as **):\n"
                               "0 send id=1 len=65: A5 00 FF 5A\n"
                               "6 recv id=1 len=64: A5 01 FE 5A\n"
                               "7 send id=2 len=65: A5 07 00 00 00 1E 58 5A\n"
                               "9 recv id=2 len=64: A5 07 00 03 00 4D 0D 5A\n"
                               "10 recv id=2 len=64: A5 07 00 03 00 4D 0E 5A\n"
                               "12 send id=3 len=65: A5 0C 01 00 00 ** 11 22 5A\n"
                               "1700 fail id=1 len=65: A5 00 FF 5A\n"
                               "1705 adaptor gone\n");
    ASSERT_EQ(run({QStringLiteral("trace"), QStringLiteral("show"), path}), kExitOk)
        << errText.toStdString();
    const QStringList lines = outText.split('\n', Qt::SkipEmptyParts);
    // The gap is 1700 - 12 = 1688 ms. The 6 reports are those sent at 0, 7 and 12 ms and received
    // at 6, 9 and 10 ms; the failed one is counted apart as refused, and an unchecked checksum
    // does not count as bad.
    const QStringList expected = {
        QStringLiteral("       0 ms  send  CMD_CONNECT"),
        QStringLiteral("       6 ms  recv  ACK_CONNECT"),
        QStringLiteral("       7 ms  send  CMD_READ_IDENTITY, checksum good"),
        QStringLiteral("       9 ms  recv  CMD_READ_IDENTITY block 3, 0 bytes, checksum good"),
        QStringLiteral("      10 ms  recv  CMD_READ_IDENTITY block 3, 0 bytes, checksum bad"),
        QStringLiteral("      12 ms  send  DATA_IMAGE_1 block 0, 1 bytes, checksum not checked "
                       "(image bytes hidden)"),
        QStringLiteral("          ... 1688 ms without a report"),
        QStringLiteral("    1700 ms  fail  CMD_CONNECT"),
        QStringLiteral("    1705 ms        adaptor gone"),
        QStringLiteral("6 reports: 3 sent, 3 received, 1 refused by the adaptor; 1 with a bad "
                       "checksum; 1 gaps of 150 ms or more"),
    };
    EXPECT_EQ(lines, expected) << outText.toStdString();

    const QString empty = write("empty.txt", {});
    // A missing or empty file is a failure; a missing argument or an unknown word after trace is a
    // usage error, even with a good path behind it.
    const struct {
        QStringList args;
        int code;
    } refused[] = {{{"trace", "show", empty}, kExitFailure},
                   {{"trace", "show", dir.filePath(QStringLiteral("missing"))}, kExitFailure},
                   {{"trace", "show"}, kExitUsage},
                   {{"trace", "play", path}, kExitUsage}};
    for (const auto& r : refused) EXPECT_EQ(run(r.args), r.code) << r.args.join(' ').toStdString();
}

// A time going back and a last line the writer did not finish (a full disk) are named with their
// line numbers; neither becomes a pause of billions of milliseconds or a shorter frame.
TEST_F(TraceShow, NotesATimeGoingBackAndACutLine) {
    // The len of 99999999999 does not fit in 32 bits, so reading the number is tested too. The
    // last line stops after two bytes of its frame.
    const QString path = write("cut.trace",
                               "0 send id=1 len=65: A5 00 FF 5A\n"
                               "1000 recv id=1 len=64: A5 01 FE 5A\n"
                               "5 send id=1 len=65: A5 00 FF 5A\n"
                               "6 recv id=1 len=99999999999: A5 01 FE 5A\n"
                               "7 recv id=1 len=64: A5 01");
    ASSERT_EQ(run({QStringLiteral("trace"), QStringLiteral("show"), path}), kExitOk)
        << errText.toStdString();
    const QStringList expected = {
        QStringLiteral("       0 ms  send  CMD_CONNECT"),
        QStringLiteral("          ... 1000 ms without a report"),
        QStringLiteral("    1000 ms  recv  ACK_CONNECT"),
        QStringLiteral("          !!! line 3 goes back in time (5 ms after 1000 ms)"),
        QStringLiteral("       5 ms  send  CMD_CONNECT"),
        QStringLiteral("          !!! line 4 is no trace line a report makes: len is more than "
                       "the 64 bytes a report holds"),
        QStringLiteral("          !!! line 5 is cut short (the file ends in it)"),
        QStringLiteral("3 reports: 2 sent, 1 received, 0 refused by the adaptor; 0 with a bad "
                       "checksum; 1 gaps of 150 ms or more"),
        QStringLiteral("3 lines cut short, out of order or not a report's"),
    };
    EXPECT_EQ(outText.split('\n', Qt::SkipEmptyParts), expected) << outText.toStdString();
}

}  // namespace
}  // namespace velmora
