/*
 * Drives the in-memory HID backend through its device objects on a fake clock, so a test decides
 * when anything falls due. A written report is checked first, and the simulated ESC sees its frame
 * only if it passes. The answer then comes back through the data callback once the clock is
 * advanced, even by 0. The fixture gathers those callbacks in received, while the backend's own
 * records show what was written or refused.
 */
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include "esc_script.h"

namespace velmora {
namespace {

using namespace velmora::test;

struct Received {
    uint8_t reportId;
    std::vector<uint8_t> payload;
};

class SimBackendTest : public ::testing::Test {
protected:
    // Checks out the device and collects what its reader delivers.
    std::unique_ptr<HidDevice> open(int device) {
        // Looks for the path a device has when its configuration names none: "sim:" plus the
        // number from addDevice. A device with its own path, such as hidraw7 below, is not found
        // this way.
        auto list = backend.enumerate();
        for (const auto& info : list) {
            if (info.path != "sim:" + std::to_string(device)) continue;
            auto d = backend.checkOut(info);
            if (d) {
                d->setOnData([this](uint8_t id, const uint8_t* data, size_t size) {
                    received.push_back({id, {data, data + size}});
                });
            }
            return d;
        }
        // A null result covers both a device that is not listed and one that checkOut refused,
        // since the loop returns that null as well.
        return nullptr;
    }
    static std::vector<uint8_t> Report(const Frame& frame) { return ReportFromFrame(frame); }

    FakeClock clock;
    // Declared after clock because it is built on it: members are destroyed in reverse order, so
    // the backend goes before its clock.
    SimHidBackend backend{clock};
    std::vector<Received> received;
    int changes = 0;
};

TEST_F(SimBackendTest, RepliesArriveAfterTheReplyDelayAsPaddedReports) {
    int adaptor = backend.addDevice();
    EscProfile profile;
    profile.replyDelayMs = 30;
    backend.attachEsc(adaptor, profile);
    auto device = open(adaptor);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->hasReadWriteAccess());
    EXPECT_EQ(device->outputReportByteLength(), 65u);

    auto report = Report(Connect());
    ASSERT_TRUE(device->writeReport(report.data(), report.size()));
    // With a delay of 30 ms nothing may arrive at 29; the one further millisecond makes the reply
    // due.
    clock.advance(29);
    EXPECT_TRUE(received.empty());
    clock.advance(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].reportId, 1);
    // The reply frame is four bytes, A5 01 FE 5A, where FE is the complement of 01. Zeros fill the
    // remaining 60 bytes of the payload, and the report ID is delivered apart from it.
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 0xA5, expected[1] = 0x01, expected[2] = 0xFE, expected[3] = 0x5A;
    EXPECT_EQ(received[0].payload, expected);
    EXPECT_EQ(backend.esc(adaptor)->hostFrames(), std::vector<Frame>{Connect()});
    // The backend keeps the 65-byte report with its ID, whereas the ESC's record above holds the
    // bare frame.
    EXPECT_EQ(backend.writtenReports(adaptor), std::vector<std::vector<uint8_t>>{report});
}

TEST_F(SimBackendTest, RefusesReportsThatBreakTheReportRules) {
    // Changes the ID and leaves the frame intact, so a refusal can come only from the mismatch.
    // The table expects ID 1 for a four-byte frame, 2 for a long frame without data, 3 for one
    // data byte and 4 for sixteen.
    auto withId = [](Frame frame, uint8_t id) {
        auto r = ReportFromFrame(frame);
        r[0] = id;
        return r;
    };
    auto dirtyPadding = ReportFromFrame(Connect());
    // Byte 0 is the ID and the connect frame fills bytes 1 to 4, so byte 10 lies in the padding,
    // which has to stay zero.
    dirtyPadding[10] = 1;
    auto shortReport = ReportFromFrame(Connect());
    shortReport.resize(64);
    struct Case {
        const char* name;
        std::vector<uint8_t> report;
        bool accepted;
    } cases[] = {
        {"short frame with ID 1", ReportFromFrame(Connect()), true},
        {"long frame with ID 2", ReportFromFrame(ReadIdentity()), true},
        {"empty data frame with ID 2", ReportFromFrame(Data(LinkCode::DATA_SETTINGS, 1, {})), true},
        {"one data byte with ID 3", ReportFromFrame(Data(LinkCode::DATA_SETTINGS, 0, {9})), true},
        {"sixteen data bytes with ID 4",
         ReportFromFrame(Data(LinkCode::DATA_SETTINGS, 0, std::vector<uint8_t>(16, 1))), true},
        {"short frame with ID 4", withId(Connect(), 4), false},
        {"long frame with ID 1", withId(ReadIdentity(), 1), false},
        {"one data byte with ID 4", withId(Data(LinkCode::DATA_SETTINGS, 0, {9}), 4), false},
        {"bytes after the frame", dirtyPadding, false},
        {"64 bytes", shortReport, false},
    };
    int adaptor = backend.addDevice();
    SimulatedEsc& esc = backend.attachEsc(adaptor);
    auto device = open(adaptor);
    int rejected = 0;
    for (const Case& c : cases) {
        // The cases share one ESC, so each compares with the count just before its own write.
        size_t seen = esc.hostFrames().size();
        EXPECT_EQ(device->writeReport(c.report.data(), c.report.size()), c.accepted) << c.name;
        EXPECT_EQ(esc.hostFrames().size(), seen + (c.accepted ? 1 : 0)) << c.name;
        rejected += c.accepted ? 0 : 1;
    }
    EXPECT_EQ(backend.rejectedWrites(adaptor), rejected);
}

TEST_F(SimBackendTest, ListsEveryDeviceAndReservesEachOnce) {
    backend.setOnDeviceChange([this] { ++changes; });
    int adaptor = backend.addDevice();
    int mouse =
        backend.addDevice({0x10C4, 0x0001, "Other", SimDeviceConfig::Access::ReadWrite, ""});
    int locked = backend.addDevice({0x10C4, 0x82CD, "", SimDeviceConfig::Access::None, "hidraw7"});
    EXPECT_EQ(changes, 0);  // nothing is raised before start
    backend.start();
    // Advancing by 0 runs what is due without moving time. Three devices added before start give
    // one notification, not three.
    clock.advance(0);
    EXPECT_EQ(changes, 1);

    auto list = backend.enumerate();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].productId, 0x0001);
    EXPECT_EQ(list[2].path, "hidraw7");
    EXPECT_TRUE(list[2].productName.isEmpty());

    auto first = backend.checkOut(list[0]);
    ASSERT_TRUE(first);
    EXPECT_FALSE(backend.checkOut(list[0])) << "reserved twice";
    first.reset();
    EXPECT_FALSE(backend.isReserved(adaptor));
    // The returned device is a temporary that dies at the end of the statement, which releases the
    // reservation again.
    EXPECT_TRUE(backend.checkOut(list[0]));
    EXPECT_TRUE(backend.checkOut(list[1]));
    (void)mouse;

    auto noAccess = backend.checkOut(list[2]);
    ASSERT_TRUE(noAccess) << "a device without read-write access is still handed out";
    EXPECT_FALSE(noAccess->hasReadWriteAccess());
    auto report = Report(Connect());
    EXPECT_FALSE(noAccess->writeReport(report.data(), report.size()));
    EXPECT_TRUE(backend.writtenReports(locked).empty());
}

TEST_F(SimBackendTest, UnplugFaultRemovesTheAdaptorUntilReplugged) {
    backend.setOnDeviceChange([this] { ++changes; });
    backend.start();
    int adaptor = backend.addDevice();
    SimulatedEsc& esc = backend.attachEsc(adaptor);
    // The last number is how many frames pass before the fault strikes: the first connect is
    // answered and the second takes the adaptor away.
    esc.addFault({Fault::Kind::Unplug, 1, 1});
    clock.advance(0);
    // Drops the notifications caused by start and addDevice, so that the count below covers the
    // unplugging alone.
    changes = 0;
    auto device = open(adaptor);
    auto report = Report(Connect());

    EXPECT_TRUE(device->writeReport(report.data(), report.size()));
    clock.advance(0);
    EXPECT_TRUE(device->writeReport(report.data(), report.size()));  // the last frame it sees
    clock.advance(10);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(received.size(), 1u) << "only the first frame was answered";
    EXPECT_TRUE(backend.enumerate().empty());
    EXPECT_FALSE(device->writeReport(report.data(), report.size()));
    // The third write failed at the device object, so it never became a frame for the ESC.
    EXPECT_EQ(esc.framesReceived(), 2);

    backend.plug(adaptor);
    clock.advance(0);
    EXPECT_EQ(changes, 2);
    received.clear();
    EXPECT_FALSE(device->writeReport(report.data(), report.size())) << "the old object stays dead";
    device.reset();
    auto fresh = open(adaptor);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->writeReport(report.data(), report.size()));
    clock.advance(0);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SimBackendTest, NothingArrivesAfterUnplugOrWithoutAReader) {
    int adaptor = backend.addDevice();
    EscProfile profile;
    profile.replyDelayMs = 20;
    backend.attachEsc(adaptor, profile);
    auto device = open(adaptor);
    auto report = Report(Connect());

    ASSERT_TRUE(device->writeReport(report.data(), report.size()));
    backend.unplug(adaptor);
    clock.advance(50);
    EXPECT_TRUE(received.empty()) << "a reply in flight dies with the device";

    backend.plug(adaptor);
    // The old object still exists while open runs, so this checkout relies on the unplugging
    // having ended its reservation.
    device = open(adaptor);
    device->setOnData(nullptr);
    ASSERT_TRUE(device->writeReport(report.data(), report.size()));
    clock.advance(50);
    EXPECT_TRUE(received.empty()) << "reader stopped";
}

TEST_F(SimBackendTest, InjectedReportsAndFailedWrites) {
    int adaptor = backend.addDevice();
    auto device = open(adaptor);
    // No ESC is attached here. The injected report takes its own ID and delay, and its two bytes
    // arrive without padding.
    backend.injectReport(adaptor, 9, {0x11, 0x22}, 5);
    clock.advance(5);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].reportId, 9);
    EXPECT_EQ(received[0].payload, (std::vector<uint8_t>{0x11, 0x22}));

    // The count is used up by two writes. They leave no trace in writtenReports, so the third is
    // the single entry there.
    backend.failWrites(adaptor, 2);
    auto report = Report(Connect());
    EXPECT_FALSE(device->writeReport(report.data(), report.size()));
    EXPECT_FALSE(device->writeReport(report.data(), report.size()));
    EXPECT_TRUE(device->writeReport(report.data(), report.size()));
    EXPECT_EQ(backend.writtenReports(adaptor).size(), 1u);
}

TEST_F(SimBackendTest, NoCallbackRunsAfterTheBackendIsGone) {
    auto clockOnly = std::make_unique<FakeClock>();
    int calls = 0;
    {
        // The clock outlives this backend, and nothing advances it inside the scope. Whatever
        // start has scheduled is therefore still pending when the backend is destroyed, and must
        // not touch the callback afterwards.
        SimHidBackend shortLived(*clockOnly);
        shortLived.setOnDeviceChange([&calls] { ++calls; });
        shortLived.start();
    }
    clockOnly->advance(10);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velmora
