/*
 * Hands host frames straight to the simulated ESC, without reports, a backend or a clock, and
 * compares its immediate answers as short texts. In these texts "D7#1:16" is a data frame with
 * code D7, block index 1 and 16 bytes, and "-" means no answer. The ESC carries its state from one
 * frame to the next, so the order of frames is part of each case and table cases start with a new
 * ESC. The tests cover block-wise reads, settings and image writes, queued faults and the text
 * form of faults.
 */
#include "sim/simulated_esc.h"

#include <gtest/gtest.h>

#include <QString>
#include <numeric>

#include "esc_script.h"

namespace velmora {
namespace {

using namespace velmora::test;

// Feeds the host frames one by one and describes each answer.
std::vector<std::string> Answers(SimulatedEsc& esc, const std::vector<Frame>& host) {
    std::vector<std::string> answers;
    // Silence also yields an entry, "-", so answer n belongs to host frame n.
    for (const Frame& f : host) answers.push_back(Describe(esc.receive(f)));
    return answers;
}

// Collects the data of a read the way the host does: every block answered with ACK_GOOD.
std::vector<uint8_t> ReadAll(SimulatedEsc& esc, const Frame& command, std::string* shape) {
    std::vector<uint8_t> bytes;
    // The read command brings the first block and each acknowledgement the next. The loop ends at
    // silence or at an answer that is not a data frame, so a broken read shows up as a shape that
    // is too short.
    auto replies = esc.receive(command);
    while (!replies.empty()) {
        auto block = ParseDataFrame(replies.front());
        if (!block) break;
        *shape += (shape->empty() ? "" : " ") + Describe(replies.front());
        bytes.insert(bytes.end(), block->data.begin(), block->data.end());
        // The last block is acknowledged too. The ESC then has nothing left to send, and its empty
        // answer ends the loop.
        replies = esc.receive(Good());
    }
    return bytes;
}

// Counting bytes make a lost, repeated or swapped block visible in a comparison, which a constant
// fill would hide.
std::vector<uint8_t> Iota(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(SimulatedEsc, ServesTheIdentityBlockInBlocksOfSixteen) {
    // A block shorter than 16 bytes marks the end of a read. A length of 20 ends with its block of
    // 4, and a length of 0 still needs one empty block.
    struct Case {
        size_t identityLength;
        const char* shape;
    } cases[] = {
        {48, "D7#0:16 D7#1:16 D7#2:16 D7#3:0"},  // a multiple of 16 ends with an empty block
        {32, "D7#0:16 D7#1:16 D7#2:0"},
        {20, "D7#0:16 D7#1:4"},
        {0, "D7#0:0"},
    };
    for (const Case& c : cases) {
        EscProfile profile;
        profile.firmwareVersion = "V1.05";
        // At 25 characters this overruns its 16-byte field, so only "CTRL-LONGER-THAN" may come
        // back, with no zero after it and without spilling into the title.
        profile.controllerName = "CTRL-LONGER-THAN-16-BYTES";
        profile.productTitle = "AIRPLANE";
        profile.identityLength = c.identityLength;
        SimulatedEsc esc(profile);
        std::string shape;
        std::vector<uint8_t> bytes = ReadAll(esc, ReadIdentity(), &shape);
        EXPECT_EQ(shape, c.shape) << c.identityLength;

        // The fields start at bytes 0, 16 and 32 and are filled up with zeros. Cutting to the
        // identity length comes last: 20 leaves the version field and "CTRL".
        std::vector<uint8_t> expected(48, 0);
        std::string texts[] = {"V1.05", "CTRL-LONGER-THAN-16-BYTES", "AIRPLANE"};
        for (size_t i = 0; i < 3; ++i) {
            std::copy_n(texts[i].begin(), std::min<size_t>(16, texts[i].size()),
                        expected.begin() + 16 * i);
        }
        expected.resize(c.identityLength);
        EXPECT_EQ(bytes, expected) << c.identityLength;
    }
}

TEST(SimulatedEsc, ReadRulesForRetriesAndInterruptions) {
    // The ESC remembers which read is open and the block it is on. ACK_GOOD moves on, ACK_BAD
    // repeats, and the same command resumes where a connect or another read command drops the
    // position. In the last case A5 00 FE 5A fails because the complement of 00 is FF.
    struct Case {
        const char* name;
        std::vector<Frame> host;
        std::vector<std::string> answers;
    } cases[] = {
        {"ACK_BAD gets the same block again",
         {ReadIdentity(), Good(), Bad(), Good()},
         {"D7#0:16", "D7#1:16", "D7#1:16", "D7#2:16"}},
        {"a connect abandons the read; the next read starts over",
         {ReadIdentity(), Good(), Connect(), ReadIdentity()},
         {"D7#0:16", "D7#1:16", "CONNECT", "D7#0:16"}},
        {"the same read command mid-read resumes at the current block",
         {ReadIdentity(), Good(), ReadIdentity()},
         {"D7#0:16", "D7#1:16", "D7#1:16"}},
        {"another read command starts that read",
         {ReadIdentity(), Good(), ReadSettings(), Good(), Good()},
         {"D7#0:16", "D7#1:16", "D9#0:16", "D9#1:0", "-"}},
        {"acknowledgements outside a read are ignored", {Good(), Bad()}, {"-", "-"}},
        {"frames that fail their checks get no answer",
         {BuildShortFrame(0, 0xA4), Frame{0xA5, 0x00, 0xFE, 0x5A},
          [] {
              // A frame without data has its checksum right after the five leading bytes, so
              // flipping a bit of byte 5 spoils it.
              Frame f = ReadIdentity();
              f[5] ^= 1;
              return f;
          }()},
         {"-", "-", "-"}},
    };
    for (const Case& c : cases) {
        SimulatedEsc esc;
        EXPECT_EQ(Answers(esc, c.host), c.answers) << c.name;
    }
}

TEST(SimulatedEsc, StoresASettingsWriteOnceAndServesIt) {
    SimulatedEsc esc;
    // Sixteen bytes fill a whole block, so the write is not finished until an empty block with
    // index 1 follows.
    std::vector<uint8_t> record = Iota(16, 0x40);
    // The closing frame as it goes on the wire: A5 08 00 01 00 C1 BF 5A.
    Frame closing{0xA5, 0x08, 0x00, 0x01, 0x00, 0xC1, 0xBF, 0x5A};
    // Both blocks are sent twice, as by a host that missed an acknowledgement. A repeat must be
    // answered GOOD again, yet the record counts as written once.
    EXPECT_EQ(Answers(esc, {Connect(), Data(LinkCode::DATA_SETTINGS, 0, record),
                            Data(LinkCode::DATA_SETTINGS, 0, record), closing, closing}),
              (std::vector<std::string>{"CONNECT", "GOOD", "GOOD", "GOOD", "GOOD"}));
    EXPECT_EQ(std::vector<uint8_t>(esc.settings().begin(), esc.settings().end()), record);
    EXPECT_EQ(esc.settingsWrites(), 1);

    std::string shape;
    EXPECT_EQ(ReadAll(esc, ReadSettings(), &shape), record);
    EXPECT_EQ(shape, "D9#0:16 D9#1:0");
    // Index 3 is the first closing frame, after the connect and the two copies of block 0.
    EXPECT_EQ(esc.hostFrames().at(3), closing);
}

TEST(SimulatedEsc, RejectsBadOrOutOfOrderBlocksWithoutStoring) {
    std::vector<uint8_t> record = Iota(16, 1);
    // Five bytes precede the data, so sixteen data bytes take up 5 to 20 and the checksum starts
    // at 21.
    Frame broken = Data(LinkCode::DATA_SETTINGS, 0, record);
    broken[21] ^= 0xFF;  // checksum low byte
    Frame oversized = Data(LinkCode::DATA_SETTINGS, 0, record);
    // Byte 2 is the data length, and a block holds at most 16.
    oversized[2] = 17;
    SimulatedEsc esc;
    // auto makes a copy, so later changes inside the ESC cannot alter the value compared against.
    auto before = esc.settings();
    // The empty block 1 is intact, but it is refused because no block 0 has been accepted before
    // it.
    EXPECT_EQ(Answers(esc, {Connect(), broken, Data(LinkCode::DATA_SETTINGS, 1, {}), oversized}),
              (std::vector<std::string>{"CONNECT", "BAD", "BAD", "BAD"}));
    EXPECT_EQ(esc.settings(), before);
    EXPECT_EQ(esc.settingsWrites(), 0);
}

TEST(SimulatedEsc, RestoresFactorySettings) {
    EscProfile profile;
    // The two fills differ, so the final comparison fails if the restore changes nothing.
    profile.settings.fill(7);
    profile.factorySettings.fill(1);
    SimulatedEsc esc(profile);
    EXPECT_EQ(Answers(esc, {Connect(), Restore()}), (std::vector<std::string>{"CONNECT", "GOOD"}));
    EXPECT_EQ(esc.settings(), profile.factorySettings);
}

TEST(SimulatedEsc, ReportsTheNewVersionOnlyAfterBothImages) {
    struct Case {
        const char* name;
        bool sendImage1;
        const char* version;
        int upgrades;
    } cases[] = {{"image 1 then image 2", true, "2.00", 1}, {"image 2 alone", false, "1.00", 0}};
    for (const Case& c : cases) {
        EscProfile profile;
        profile.firmwareVersion = "1.00";
        profile.versionAfterUpgrade = "2.00";
        SimulatedEsc esc(profile);
        std::vector<uint8_t> image1 = Iota(40, 0), image2 = Iota(20, 100);
        std::vector<Frame> host;
        // Each image is a transfer of its own with a connect in front, and its block indices start
        // again at 0.
        auto addImage = [&host](LinkCode code, const std::vector<uint8_t>& image) {
            host.push_back(Connect());
            // The bound includes the quotient so that the closing block is sent: 40 / 16 is 2,
            // giving blocks of 16, 16 and 8. An image of 32 bytes would end with an empty third
            // block.
            for (size_t i = 0; i <= image.size() / 16; ++i) {
                auto first = image.begin() + static_cast<long>(16 * i);
                auto last = image.begin() + static_cast<long>(std::min(image.size(), 16 * i + 16));
                host.push_back(Data(code, static_cast<uint16_t>(i), {first, last}));
            }
        };
        if (c.sendImage1) addImage(LinkCode::DATA_IMAGE_1, image1);
        addImage(LinkCode::DATA_IMAGE_2, image2);
        for (const std::string& answer : Answers(esc, host)) {
            EXPECT_TRUE(answer == "CONNECT" || answer == "GOOD") << c.name << ": " << answer;
        }
        // Image 2 is stored and complete even when sent alone, but without image 1 it counts as no
        // upgrade and the version stays at 1.00.
        EXPECT_EQ(esc.image2(), image2) << c.name;
        EXPECT_TRUE(esc.image2Complete()) << c.name;
        if (c.sendImage1) {
            EXPECT_EQ(esc.image1(), image1) << c.name;
        }
        EXPECT_EQ(esc.upgrades(), c.upgrades) << c.name;
        EXPECT_EQ(esc.firmwareVersion(), c.version) << c.name;
        // The identity block opens with the version, so its first four bytes must agree with
        // firmwareVersion.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(esc.identityBlock().data()), 4),
                  QByteArray(c.version).left(4))
            << c.name;
    }
}

TEST(SimulatedEsc, FaultsBehaveAsQueued) {
    auto code = [](LinkCode c) { return std::optional<LinkCode>(c); };
    std::vector<uint8_t> block = Iota(4, 0);
    // A fault gives its kind, how many times it acts, how many frames pass first, and optionally a
    // code. {WrongAck, 1, 1, ACK_BAD} therefore answers CONNECT, BAD, CONNECT. Without a code, a
    // wrong acknowledgement is GOOD for a connect and CONNECT for a restore, and refused blocks
    // are those of image 2. Read faults do not hold up the position: after a repeated block 0,
    // ACK_BAD brings block 1.
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        std::vector<Frame> host;
        std::vector<std::string> answers;
    } cases[] = {
        {"silence for two frames",
         {{Fault::Kind::Silence, 2}},
         {Connect(), Connect(), Connect()},
         {"-", "-", "CONNECT"}},
        {"silence forever",
         {{Fault::Kind::Silence, Fault::kForever}},
         {Connect(), Connect(), Restore()},
         {"-", "-", "-"}},
        {"two wrong acknowledgements, then the right one",
         {{Fault::Kind::WrongAck, 2}},
         {Connect(), Connect(), Connect()},
         {"GOOD", "GOOD", "CONNECT"}},
        {"a chosen wrong acknowledgement after one frame",
         {{Fault::Kind::WrongAck, 1, 1, code(LinkCode::ACK_BAD)}},
         {Connect(), Connect(), Connect()},
         {"CONNECT", "BAD", "CONNECT"}},
        {"a wrong acknowledgement of CMD_RESTORE_DEFAULTS",
         {{Fault::Kind::WrongAck, 1, 1}},
         {Connect(), Restore(), Restore()},
         {"CONNECT", "CONNECT", "GOOD"}},
        {"a bad checksum, then the same block intact",
         {{Fault::Kind::BadChecksum, 1}},
         {ReadIdentity(), Bad(), Good()},
         {"D7#0:16!crc", "D7#0:16", "D7#1:16"}},
        {"a repeated block index",
         {{Fault::Kind::RepeatBlock, 1}},
         {ReadIdentity(), Good(), Bad(), Good()},
         {"D7#0:16", "D7#0:16", "D7#1:16", "D7#2:16"}},
        {"ACK_BAD during a read; the repeated command resumes",
         {{Fault::Kind::AckBadInRead, 1, 1}},
         {ReadIdentity(), Good(), ReadIdentity(), Good()},
         {"D7#0:16", "BAD", "D7#1:16", "D7#2:16"}},
        {"image 2 refused every time, image 1 accepted",
         {{Fault::Kind::RefuseBlocks, Fault::kForever}},
         {Data(LinkCode::DATA_IMAGE_2, 0, block), Data(LinkCode::DATA_IMAGE_2, 0, block),
          Data(LinkCode::DATA_IMAGE_1, 0, block)},
         {"BAD", "BAD", "GOOD"}},
        {"settings refused once",
         {{Fault::Kind::RefuseBlocks, 1, 0, code(LinkCode::DATA_SETTINGS)}},
         {Data(LinkCode::DATA_SETTINGS, 0, block), Data(LinkCode::DATA_SETTINGS, 0, block)},
         {"BAD", "GOOD"}},
        {"a reply that does not start with the head byte",
         {{Fault::Kind::BadHead, 1}},
         {Connect(), Connect()},
         {"!head CONNECT", "CONNECT"}},
        {"unplugged after one frame",
         {{Fault::Kind::Unplug, 1, 1}},
         {Connect(), Connect(), Connect()},
         {"CONNECT", "-", "-"}},
    };
    for (const Case& c : cases) {
        SimulatedEsc esc;
        esc.addFaults(c.faults);
        EXPECT_EQ(Answers(esc, c.host), c.answers) << c.name;
    }
}

TEST(SimulatedEsc, UnplugStopsRecordingAndReplugAnswersAgain) {
    SimulatedEsc esc;
    // Two frames are answered, the third triggers the fault, and the fourth is not recorded at
    // all.
    esc.addFault({Fault::Kind::Unplug, 1, 2});
    Answers(esc, {Connect(), Connect(), Connect(), Connect()});
    EXPECT_TRUE(esc.unplugged());
    EXPECT_EQ(esc.framesReceived(), 3);  // the third frame was the last one it saw
    EXPECT_EQ(esc.hostFrames().size(), 3u);
    // The fault has been used up by now, so the ESC answers the next connect normally.
    esc.replug();
    EXPECT_EQ(Answers(esc, {Connect()}), std::vector<std::string>{"CONNECT"});
}

TEST(SimulatedEsc, ParsesFaultTexts) {
    // The text is a kind, then optionally ":" with a count or "forever", "@" with the frames to
    // let pass, and "=" with a code. Left out, they are 1, 0 and no code: "wrong-ack:2@5=3" acts
    // twice after five frames with code 3. A code of 256 does not fit a byte, and a trailing space
    // is refused.
    struct Case {
        const char* text;
        std::optional<Fault> fault;
    } cases[] = {
        {"silence", Fault{Fault::Kind::Silence, 1, 0}},
        {"silence:forever", Fault{Fault::Kind::Silence, Fault::kForever, 0}},
        {"wrong-ack:2@5=3", Fault{Fault::Kind::WrongAck, 2, 5, LinkCode::ACK_BAD}},
        {"refuse-blocks:forever=8",
         Fault{Fault::Kind::RefuseBlocks, Fault::kForever, 0, LinkCode::DATA_SETTINGS}},
        {"unplug@12", Fault{Fault::Kind::Unplug, 1, 12}},
        {"ack-bad-in-read:3", Fault{Fault::Kind::AckBadInRead, 3, 0}},
        {"silence-after-upgrade:forever",
         Fault{Fault::Kind::SilenceAfterUpgrade, Fault::kForever, 0}},
        {"nonsense", std::nullopt},
        {"silence:x", std::nullopt},
        {"wrong-ack=256", std::nullopt},
        {"silence:2 ", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = ParseFault(QString::fromLatin1(c.text));
        // ASSERT stops the test on a mismatch, so past the next line both optionals hold a value
        // and may be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.fault.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, c.fault->kind) << c.text;
        EXPECT_EQ(parsed->count, c.fault->count) << c.text;
        EXPECT_EQ(parsed->atFrame, c.fault->atFrame) << c.text;
        EXPECT_EQ(parsed->code, c.fault->code) << c.text;
    }
}

}  // namespace
}  // namespace velmora
