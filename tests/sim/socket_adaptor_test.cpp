/*
 * Runs the HID backend against a virtual adaptor on a Unix socket, served by a child process, by a
 * server object in the same process or by a bare socket. Frames travel as padded reports through
 * the device object, and answers return through its callback into the fixture. Time is real here,
 * so the tests wait for conditions and not for clock steps. Changes of the adaptor are counted in
 * order: present, gone, present again. Each test has a temporary directory of its own, which keeps
 * sockets apart.
 */
#include "sim/socket_adaptor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

#include "../support/qt_wait.h"
#include "esc_script.h"
#include "link/event_loop_pump.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

using namespace velmora::test;

class SocketAdaptorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCoreApp(); }

    // A failed ASSERT in SetUp keeps the test body from running without a usable directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Checks out the one virtual adaptor and collects its input reports.
    std::unique_ptr<HidDevice> open(SocketHidBackend& backend) {
        auto list = backend.enumerate();
        if (list.size() != 1) return nullptr;
        auto device = backend.checkOut(list[0]);
        if (device) {
            device->setOnData([this](uint8_t id, const uint8_t* data, size_t size) {
                reports.push_back(std::vector<uint8_t>(data, data + size));
                reportIds.push_back(id);
            });
        }
        return device;
    }
    bool send(HidDevice& device, const Frame& frame) {
        auto report = ReportFromFrame(frame);
        return device.writeReport(report.data(), report.size());
    }
    // Sends frame and waits for the one report it brings back.
    std::string exchange(HidDevice& device, const Frame& frame) {
        // Counted before the write, so a reply counts however soon it arrives.
        size_t before = reports.size();
        if (!send(device, frame)) return "write failed";
        if (!WaitFor([&] { return reports.size() > before; })) return "no reply";
        const auto& r = reports.back();
        // Recovers the frame length from the zero-padded report: codes up to 3 are four-byte
        // frames, others have eight bytes around their data. A block of 16 gives 24. The min below
        // keeps a large length byte from reaching past the report.
        size_t n = r[1] <= 3 ? 4 : 8 + static_cast<size_t>(r[2]);
        return Describe(Frame(r.begin(), r.begin() + static_cast<long>(std::min(n, r.size()))));
    }

    QTemporaryDir dir;
    // Built from dir, which therefore has to be declared first.
    QString path = dir.filePath(QStringLiteral("esc.sock"));
    std::vector<std::vector<uint8_t>> reports;
    std::vector<uint8_t> reportIds;
};

TEST_F(SocketAdaptorTest, TalksToTheSimulatorInAnotherProcess) {
    QProcess sim;
    // Passes on the simulator's error output and leaves its standard output to be read below.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(VELMORA_ESC_SIM), {"--listen", path, "--title", "AIRPLANE_PID",
                                                "--controller", "CTRL-9", "--version", "V2.10"});
    ASSERT_TRUE(sim.waitForStarted());
    // The line announces that the socket is being served, so the backend is not started too early.
    ASSERT_TRUE(WaitFor([&] { return sim.canReadLine(); }));
    EXPECT_EQ(sim.readLine().trimmed(), "listening on " + path.toLocal8Bit());

    RealClock clock;
    EventLoopPump pump(clock);
    // The "unix:" prefix is optional, as the tests below pass the bare path; it does appear in the
    // listed device path.
    SocketHidBackend backend(QStringLiteral("unix:") + path, clock);
    int changes = 0;
    backend.setOnDeviceChange([&] { ++changes; });
    backend.start();
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    auto list = backend.enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vendorId, 0x10C4);
    EXPECT_EQ(list[0].productId, 0x82CD);
    EXPECT_EQ(list[0].productName, QStringLiteral("USB Link Adaptor (virtual)"));
    EXPECT_EQ(list[0].path, "unix:" + path.toStdString());

    auto device = open(backend);
    ASSERT_TRUE(device);
    EXPECT_FALSE(backend.checkOut(list[0])) << "reserved twice";
    EXPECT_EQ(exchange(*device, Connect()), "CONNECT");
    EXPECT_EQ(reportIds.back(), 1);
    EXPECT_EQ(reports.back().size(), 64u);

    // The identity texts given on the command line come back in the identity block.
    std::vector<std::string> shape;
    std::vector<uint8_t> identity;
    // Plays the host by hand: the read command first, then ACK_GOOD for each block. Data starts at
    // byte 5 and its length is in byte 2. With 48 bytes the three full blocks do not end the loop;
    // the empty fourth one does. Any other answer is kept in shape before the loop stops, so a
    // failure shows what came.
    for (Frame next = ReadIdentity();;) {
        std::string answer = exchange(*device, next);
        shape.push_back(answer);
        if (answer.rfind("D7#", 0) != 0) break;
        const auto& r = reports.back();
        identity.insert(identity.end(), r.begin() + 5, r.begin() + 5 + r[2]);
        if (r[2] < 16) break;
        next = Good();
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"D7#0:16", "D7#1:16", "D7#2:16", "D7#3:0"}));
    ASSERT_EQ(identity.size(), 48u);
    // Cuts out one 16-byte field, zeros included, which is why the expected texts are padded with
    // zeros.
    auto field = [&](int i) {
        return QByteArray(reinterpret_cast<const char*>(identity.data()) + 16 * i, 16);
    };
    EXPECT_EQ(field(0), QByteArray("V2.10").leftJustified(16, '\0'));
    EXPECT_EQ(field(1), QByteArray("CTRL-9").leftJustified(16, '\0'));
    EXPECT_EQ(field(2), QByteArray("AIRPLANE_PID").leftJustified(16, '\0'));

    // SIGTERM ends the simulator cleanly; the tool sees the adaptor go.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(path)) << "socket file left behind";
    // The second change is the removal. It is reported although device is still checked out, and
    // writes to that object fail from then on.
    ASSERT_TRUE(WaitFor([&] { return changes == 2; }));
    EXPECT_TRUE(backend.enumerate().empty());
    EXPECT_FALSE(send(*device, Connect()));
}

TEST_F(SocketAdaptorTest, UnplugFaultClosesTheAdaptorAndListeningAgainReplugsIt) {
    RealClock clock;
    EventLoopPump pump(clock);
    SocketAdaptorServer server(path, clock);
    server.esc().addFault({Fault::Kind::Unplug, 1, 1});
    // listen returns an error text, so an empty string means success.
    ASSERT_EQ(server.listen(), QString());

    SocketHidBackend backend(path, clock);
    int changes = 0;
    backend.setOnDeviceChange([&] { ++changes; });
    backend.start();
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    auto device = open(backend);
    ASSERT_TRUE(device);

    // A report with the wrong ID for its frame never reaches the ESC.
    auto wrongId = ReportFromFrame(Connect());
    wrongId[0] = 4;
    // The write succeeds because the socket takes the report; the ID is judged on the server's
    // side, so the refusal shows only in its counter.
    ASSERT_TRUE(device->writeReport(wrongId.data(), wrongId.size()));
    ASSERT_TRUE(WaitFor([&] { return server.rejectedReports() == 1; }));
    EXPECT_EQ(server.esc().framesReceived(), 0);

    EXPECT_EQ(exchange(*device, Connect()), "CONNECT");
    // Uses send and not exchange, because this frame sets off the fault and gets no reply. The
    // rejected report above did not count towards it.
    ASSERT_TRUE(send(*device, Connect()));
    ASSERT_TRUE(WaitFor([&] { return changes == 2; }));
    EXPECT_FALSE(server.listening());
    EXPECT_TRUE(backend.enumerate().empty());

    ASSERT_EQ(server.listen(), QString());
    ASSERT_TRUE(WaitFor([&] { return changes == 3; })) << "the tool notices the adaptor again";
    device.reset();
    device = open(backend);
    ASSERT_TRUE(device);
    EXPECT_EQ(exchange(*device, Connect()), "CONNECT");
}

TEST_F(SocketAdaptorTest, SendsNeverBlockOnADeviceSideThatStopsReading) {
    // A device side that accepts nothing and reads nothing.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The terminator is not copied; the zeroed addr supplies it.
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes a connection once it is in the backlog, so the backend can open the
    // adaptor although nobody calls accept.
    ASSERT_EQ(::listen(listener, 1), 0);

    RealClock clock;
    EventLoopPump pump(clock);
    SocketHidBackend backend(path, clock);
    auto device = open(backend);
    ASSERT_TRUE(device);
    // The limit keeps the loop finite if writes never fail. The expected end is a full queue that
    // makes send return false at once.
    int sent = 0;
    while (sent < 100000 && send(*device, Connect())) ++sent;
    EXPECT_LT(sent, 100000) << "the queue never filled";
    EXPECT_FALSE(send(*device, Connect())) << "a full socket is a failed write";
    device.reset();
    ::close(listener);
}

TEST_F(SocketAdaptorTest, OneProgramAtATimeOnTheVirtualAdaptor) {
    RealClock clock;
    EventLoopPump pump(clock);
    SocketAdaptorServer server(path, clock);
    ASSERT_EQ(server.listen(), QString());

    // Two tools (two backends stand in for two programs: the lock does not care which process).
    SocketHidBackend first(path, clock), second(path, clock);
    auto holder = open(first);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->hasReadWriteAccess());
    // The lock does not stop the checkout: the second backend gets an object without access, which
    // can name the holder.
    auto refused = open(second);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->hasReadWriteAccess());
    EXPECT_EQ(refused->heldBy(), DescribeProcess(::getpid()));
    EXPECT_FALSE(send(*refused, Connect()));
    EXPECT_EQ(exchange(*holder, Connect()), "CONNECT");
    EXPECT_EQ(server.esc().framesReceived(), 1) << "only the holder reached the ESC";

    // The holder lets go: the other takes it.
    holder.reset();
    // The refused object has to go as well, so that second can check the adaptor out afresh and
    // try the lock again.
    refused.reset();
    auto taken = open(second);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->heldBy().isEmpty());
    EXPECT_EQ(exchange(*taken, Connect()), "CONNECT");

    // The lock file is left while a tool holds it, and goes with the socket once nobody does.
    const QString lockFile = QFile::decodeName(VirtualAdaptorLockPath(path).c_str());
    server.close();
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    // The first close left the lock file because taken still held it. Listening again allows a
    // second close, now with no holder, to remove it.
    ASSERT_EQ(server.listen(), QString());
    taken.reset();
    server.close();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

TEST_F(SocketAdaptorTest, ASocketServedByAnotherProgramIsNotReplaced) {
    RealClock clock;
    EventLoopPump pump(clock);
    SocketAdaptorServer serving(path, clock);
    ASSERT_EQ(serving.listen(), QString());
    SocketAdaptorServer second(path, clock);
    // Both servers live in this process, so the error names this process as the one serving.
    const QString error = second.listen();
    EXPECT_TRUE(error.contains(QStringLiteral("is served by ") + DescribeProcess(::getpid())))
        << error.toStdString();
    EXPECT_FALSE(second.listening());
    SocketHidBackend backend(path, clock);
    auto device = open(backend);
    ASSERT_TRUE(device);
    EXPECT_EQ(exchange(*device, Connect()), "CONNECT") << "the first server still serves";
    device.reset();

    // A socket file nobody serves any more is replaced.
    serving.close();
    // Binding creates the socket file and closing the descriptor does not remove it, which leaves
    // a file with no server behind it.
    const int stale = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(second.listen(), QString());
}

TEST_F(SocketAdaptorTest, SimulatorRejectsBadUsageWithExitCodeTwo) {
    // In turn: no socket path, an unknown fault, settings of four bytes where the record has
    // sixteen, a delay that is not a number, and an extra argument.
    const QStringList cases[] = {
        {"--title", "X"},
        {"--listen", path, "--fault", "melt"},
        {"--listen", path, "--settings", "00112233"},
        {"--listen", path, "--delay", "soon"},
        {"--listen", path, "stray"},
    };
    for (const QStringList& args : cases) {
        QProcess sim;
        sim.start(QStringLiteral(VELMORA_ESC_SIM), args);
        // A simulator that accepted the arguments would go on serving and fail here after ten
        // seconds.
        ASSERT_TRUE(sim.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_EQ(sim.exitCode(), 2) << args.join(' ').toStdString();
        // The arguments must be refused before the socket is created.
        EXPECT_FALSE(QFileInfo::exists(path)) << args.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace velmora
