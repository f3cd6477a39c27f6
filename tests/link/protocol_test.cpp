#include <gtest/gtest.h>

#include <numeric>

#include "link_fixture.h"

namespace velmora::testing {
namespace {

using Frames = std::vector<Frame>;

TEST_F(LinkTest, SendCommandRetriesOnlyWhileConnected) {
    // Not connected: one attempt, no waiting.
    link.noteEscLost();
    backend.sim.failWrites(device, 100);
    uint32_t t0 = clock.ticks();
    EXPECT_FALSE(link.SendCommand(LinkCode::CMD_CONNECT));
    EXPECT_EQ(backend.writeTimes.size(), 1u);
    EXPECT_EQ(clock.ticks(), t0);

    // Connected: ten attempts; only the first retry waits 150 ms, since t0 is not renewed.
    backend.writeTimes.clear();
    link.noteEscAnswers();
    EXPECT_FALSE(link.SendCommand(LinkCode::CMD_CONNECT));
    ASSERT_EQ(backend.writeTimes.size(), 10u);
    std::vector<uint32_t> expected(9, 0);
    expected[0] = 150;
    EXPECT_EQ(gaps(), expected);

    // A write that succeeds on the third attempt.
    backend.writeTimes.clear();
    backend.sim.failWrites(device, 2);
    EXPECT_TRUE(link.SendCommand(LinkCode::CMD_CONNECT));
    EXPECT_EQ(backend.writeTimes.size(), 3u);
}

TEST_F(LinkTest, SettingsCapableTitles) {
    link.noteEscLost();
    const std::pair<const char*, bool> cases[] = {{"AIRPLANE", true},
                                                  {"AIRPLANE_PID", true},
                                                  {"airplane", false},
                                                  {"", false},
                                                  {"AIRPLANE2", false}};
    for (auto [title, capable] : cases)
        EXPECT_EQ(IsSettingsCapable(QString::fromLatin1(title)), capable) << title;
    esc->clearHostFrames();
    link.SendCommand(LinkCode::CMD_READ_SETTINGS);
    EXPECT_EQ(esc->hostFrames().at(0), (Frame{0xA5, 0x09, 0x00, 0x00, 0x00, 0x44, 0xFA, 0x5A}));
}

TEST_F(LinkTest, AcknowledgementResults) {
    // A frame that arrived while nobody waited is taken after the 5 ms pause.
    reply({0xA5, 0x01, 0xFE, 0x5A, 0x77, 0x66});
    clock.advance(1);
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_CONNECT), kAckExpected);

    reply({0xA5, 0x01, 0xFF, 0x5A}, 20);
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_CONNECT), kAckOther);

    uint32_t t0 = clock.ticks();
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_CONNECT), kAckNone);
    EXPECT_GE(clock.ticks() - t0, 155u);

    // Two reports before anyone reads: only the second counts.
    reply({0xA5, 0x03, 0xFC, 0x5A});
    reply({0xA5, 0x01, 0xFE, 0x5A});
    clock.advance(1);
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_CONNECT), kAckExpected);

    // WaitAck decides on the first frame; a wrong one is not waited past.
    reply({0xA5, 0x01, 0xFE, 0x5A}, 10);
    reply({0xA5, 0x02, 0xFD, 0x5A}, 30);
    t0 = clock.ticks();
    EXPECT_EQ(link.WaitAck(LinkCode::ACK_GOOD), kAckOther);
    EXPECT_LT(clock.ticks() - t0, 30u);
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_GOOD), kAckExpected);  // the later one waited its turn

    // A report without the head byte counts as nothing; WaitAck tries ten times, 150 ms apart.
    reply({0x00, 0x02, 0xFD, 0x5A}, 10);
    t0 = clock.ticks();
    EXPECT_EQ(link.WaitAck(LinkCode::ACK_GOOD), kAckNone);
    const uint32_t waited = clock.ticks() - t0;
    EXPECT_GE(waited, 10 * 150u);
    EXPECT_LE(waited, 10 * 160u);
}

TEST_F(LinkTest, NoAdaptorFailsAtOnce) {
    backend.sim.unplug(device);
    clock.advance(1);  // the change handler is not wired here: rebuild by hand
    adaptor.enumerateAdaptors();
    ASSERT_FALSE(adaptor.adaptorPresent());
    uint8_t buffer[512] = {};
    const uint32_t t0 = clock.ticks();
    EXPECT_FALSE(link.SendCommand(LinkCode::CMD_CONNECT));
    EXPECT_EQ(link.ProbeAck(LinkCode::ACK_CONNECT), kAckNone);
    EXPECT_EQ(link.WaitAck(LinkCode::ACK_CONNECT), kAckNone);
    EXPECT_FALSE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, buffer));
    EXPECT_LT(clock.ticks() - t0, 20u);
    // A block write still makes its ten attempts, but nothing reaches any device.
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_SETTINGS, buffer, 16, 500));
    EXPECT_TRUE(backend.writeTimes.empty());
}

TEST_F(LinkTest, WriteBlocksFramesAndProgress) {
    std::vector<uint8_t> data(40);
    std::iota(data.begin(), data.end(), 1);
    struct Case {
        size_t length;
        std::vector<size_t> frameSizes;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {0, {8}, {0}},
        {16, {24, 8}, {16, 0}},
        {17, {24, 9}, {16, 1}},
        {40, {24, 24, 16}, {16, 16, 8}},
    };
    for (const auto& c : cases) {
        esc = &backend.sim.attachEsc(device);
        std::vector<int> steps;
        watcher.onAdvance = [&](uint64_t units) { steps.push_back(static_cast<int>(units)); };
        ASSERT_TRUE(link.WriteBlocks(LinkCode::DATA_IMAGE_1, data.data(), c.length, 0, &watcher))
            << c.length;
        std::vector<size_t> sizes;
        for (const auto& f : esc->hostFrames()) sizes.push_back(f.size());
        EXPECT_EQ(sizes, c.frameSizes) << c.length;
        EXPECT_EQ(steps, c.progress) << c.length;
        EXPECT_EQ(watcher.busy, LinkWatcher::Lamp::Off);
        // Every frame carries its index and the right slice of the data.
        for (size_t i = 0; i < esc->hostFrames().size(); ++i) {
            auto block = ParseDataFrame(esc->hostFrames()[i]);
            ASSERT_TRUE(block);
            EXPECT_EQ(block->index, i);
            EXPECT_TRUE(std::equal(block->data.begin(), block->data.end(), data.begin() + 16 * i));
        }
    }
    EXPECT_EQ(esc->image1(), std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_TRUE(esc->image1Complete());
}

TEST_F(LinkTest, WriteBlocksNeedsConnectionAndSession) {
    uint8_t data[16] = {};
    link.noteEscLost();
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_SETTINGS, data, 16, 500));
    EXPECT_TRUE(esc->hostFrames().empty());
    link.noteEscAnswers();
    held.reset();
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_SETTINGS, data, 16, 500));
    EXPECT_TRUE(esc->hostFrames().empty());
    EXPECT_FALSE(link.escConnected());
}

TEST_F(LinkTest, WriteBlocksRefusesTransfersBeyondTheBlockIndex) {
    // The closing block of 1 MiB would need index 65536: nothing may go out, or the ESC would
    // take the wrapped tail over the start of its image.
    const std::pair<size_t, bool> lengths[] = {{0, true},
                                               {16, true},
                                               {0xFFFF * 16 + 15, true},
                                               {0x10000 * 16, false},
                                               {0x10000 * 16 + 1, false}};
    for (auto [length, fits] : lengths) EXPECT_EQ(FitsBlockIndexes(length), fits) << length;

    std::vector<uint8_t> image(1 << 20, 0x5A);
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_IMAGE_1, image.data(), image.size(), 1000));
    EXPECT_TRUE(backend.writeTimes.empty());
    EXPECT_TRUE(link.escConnected());  // the link itself is fine
    EXPECT_EQ(watcher.busy, LinkWatcher::Lamp::Off);
}

TEST_F(LinkTest, WriteBlocksGivesUpAfterTenAttemptsSpacedOut) {
    std::vector<uint8_t> data(40, 0x11);
    // The ESC takes the first block, then falls silent.
    esc->addFault({Fault::Kind::Silence, Fault::kForever, 1});
    EXPECT_FALSE(
        link.WriteBlocks(LinkCode::DATA_IMAGE_1, data.data(), data.size(), 1000, &watcher));
    EXPECT_FALSE(link.escConnected());
    EXPECT_EQ(watcher.busy, LinkWatcher::Lamp::Off);
    ASSERT_EQ(backend.writeTimes.size(), 11u);
    auto g = gaps();
    for (size_t i = 1; i < g.size(); ++i) EXPECT_GE(g[i], 150u) << i;
    EXPECT_EQ(watcher.counted, 32u);  // the second block counted once, however many attempts
}

TEST_F(LinkTest, WriteBlocksSpacesAttemptsOfABlockRefusedAtOnce) {
    std::vector<uint8_t> data(40, 0x11);
    // The ESC takes the first block, then answers every attempt of the second with ACK_BAD at once.
    esc->addFault({Fault::Kind::RefuseBlocks, Fault::kForever, 1, LinkCode::DATA_IMAGE_1});
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_IMAGE_1, data.data(), data.size(), 1000));
    EXPECT_FALSE(link.escConnected());
    ASSERT_EQ(backend.writeTimes.size(), 11u);  // block 0 once, block 1 ten times
    const auto g = gaps();
    for (size_t i = 1; i < g.size(); ++i) EXPECT_GE(g[i], 150u) << i;
}

TEST_F(LinkTest, WriteBlocksSurvivesAWrongAck) {
    std::vector<uint8_t> data(20, 0x22);
    esc->addFault({Fault::Kind::RefuseBlocks, 2, 0, LinkCode::DATA_SETTINGS});
    EXPECT_TRUE(link.WriteBlocks(LinkCode::DATA_SETTINGS, data.data(), data.size(), 0));
    EXPECT_EQ(esc->hostFrames().size(), 4u);  // block 0 three times, then block 1
}

TEST_F(LinkTest, UnplugMidTransferEndsWithinRetryBounds) {
    std::vector<uint8_t> data(64, 0x33);
    esc->addFault({Fault::Kind::Unplug, 1, 2});
    adaptor.start();  // let the device change reach the adaptor list
    const uint32_t t0 = clock.ticks();
    EXPECT_FALSE(link.WriteBlocks(LinkCode::DATA_IMAGE_1, data.data(), data.size(), 1000));
    // Ten attempts of one block, each at most a full acknowledgement wait.
    EXPECT_LT(clock.ticks() - t0, 10 * (5 + 10 * 160u));
    EXPECT_FALSE(link.escConnected());
}

TEST_F(LinkTest, ReadBlocksIdentity) {
    uint8_t dest[512] = {};
    ASSERT_TRUE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest));
    const auto expected = esc->identityBlock();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dest));
    // Host frames: the request, then one ACK_GOOD per block.
    const Frames& host = esc->hostFrames();
    ASSERT_EQ(host.size(), 5u);
    EXPECT_EQ(host[0], (Frame{0xA5, 0x07, 0x00, 0x00, 0x00, 0x1E, 0x58, 0x5A}));
    for (size_t i = 1; i < host.size(); ++i) EXPECT_EQ(host[i], (Frame{0xA5, 0x02, 0xFD, 0x5A}));
    EXPECT_EQ(watcher.busy, LinkWatcher::Lamp::Off);
}

TEST_F(LinkTest, ReadBlocksRecoversFromBadBlocks) {
    struct Case {
        const char* name;
        Fault fault;
        std::vector<Frame> expectedHost;
    };
    const Frame request{0xA5, 0x07, 0x00, 0x00, 0x00, 0x1E, 0x58, 0x5A};
    const Frame good{0xA5, 0x02, 0xFD, 0x5A};
    const Frame bad{0xA5, 0x03, 0xFC, 0x5A};
    const Case cases[] = {
        // The ESC's own ACK_BAD: the request goes out again and the same index is expected.
        {"ack bad", {Fault::Kind::AckBadInRead, 1, 1}, {request, good, request, good, good, good}},
        // A repeated index is answered ACK_BAD and skipped.
        {"repeated index",
         {Fault::Kind::RepeatBlock, 1, 1},
         {request, good, bad, good, good, good}},
        {"bad checksum", {Fault::Kind::BadChecksum, 1, 0}, {request, bad, good, good, good, good}},
    };
    for (const auto& c : cases) {
        esc->clearFaults();
        esc->clearHostFrames();
        Fault fault = c.fault;
        fault.atFrame += esc->framesReceived();
        esc->addFault(fault);
        uint8_t dest[512] = {};
        ASSERT_TRUE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest)) << c.name;
        const auto expected = esc->identityBlock();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dest)) << c.name;
        const Frames& host = esc->hostFrames();
        EXPECT_EQ(host, c.expectedHost) << c.name;
    }
}

TEST_F(LinkTest, ReadBlocksBearsTenFailuresInARow) {
    const Frame request{0xA5, 0x07, 0x00, 0x00, 0x00, 0x1E, 0x58, 0x5A};
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        bool succeeds;
        long requests;
    };
    const Case cases[] = {
        // Refusing every request used to be asked again for ever.
        {"every request refused", {{Fault::Kind::AckBadInRead, Fault::kForever, 0}}, false, 10},
        {"nine refusals", {{Fault::Kind::AckBadInRead, 9, 0}}, true, 10},
        // Nine, a good block 0, nine more at block 1: only the good block restarts the count.
        {"good block restarts the count",
         {{Fault::Kind::AckBadInRead, 9, 0}, {Fault::Kind::AckBadInRead, 9, 10}},
         true,
         19},
        // Failures of different kinds add up.
        {"refusals and bad checksums",
         {{Fault::Kind::AckBadInRead, 5, 0}, {Fault::Kind::BadChecksum, Fault::kForever, 5}},
         false,
         6},
    };
    for (const auto& c : cases) {
        esc = &backend.sim.attachEsc(device);
        for (Fault f : c.faults) esc->addFault(f);
        link.noteEscAnswers();
        uint8_t dest[512] = {};
        EXPECT_EQ(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest), c.succeeds) << c.name;
        EXPECT_EQ(link.escConnected(), c.succeeds) << c.name;
        EXPECT_EQ(std::count(esc->hostFrames().begin(), esc->hostFrames().end(), request),
                  c.requests)
            << c.name;
        EXPECT_EQ(watcher.busy, LinkWatcher::Lamp::Off) << c.name;
    }
}

TEST_F(LinkTest, ShortReadLeavesTheRestOfTheDestination) {
    EscProfile profile;
    profile.identityLength = 20;  // one full block and one of 4 bytes
    esc = &backend.sim.attachEsc(device, profile);
    std::vector<uint8_t> dest(512, 0xEE);
    ASSERT_TRUE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest.data()));
    const auto sent = esc->identityBlock();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), dest.begin()));
    EXPECT_EQ(std::count(dest.begin() + 20, dest.end(), 0xEE), 512 - 20);
}

TEST_F(LinkTest, ReadBlocksRejectsOversizedAndOverlongReads) {
    // A block announcing 17 data bytes is bad; ten of them in a row end the read.
    esc->addFault({Fault::Kind::Silence, Fault::kForever, 0});
    uint8_t dest[512] = {};
    Frame oversized = BuildDataFrame(7, 0, std::vector<uint8_t>(16, 0x41));
    oversized[2] = 17;
    for (int i = 0; i < 12; ++i) reply(oversized, 5 + 160 * i);
    EXPECT_FALSE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest));
    EXPECT_FALSE(link.escConnected());

    // 32 full blocks fill the buffer exactly; a 33rd full block would pass it: the read fails.
    EscProfile profile;
    profile.rawIdentity = QByteArray(33 * 16, 'x');
    backend.sim.attachEsc(device, profile);
    link.noteEscAnswers();
    EXPECT_FALSE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest));
    profile.rawIdentity = QByteArray(32 * 16, 'y');
    backend.sim.attachEsc(device, profile);
    EXPECT_TRUE(link.ReadBlocks(LinkCode::CMD_READ_IDENTITY, dest));
    EXPECT_EQ(dest[511], 'y');
}

}  // namespace
}  // namespace velmora::testing
