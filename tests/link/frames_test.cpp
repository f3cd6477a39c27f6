/*
 * Pins the bytes that go over the wire: the checksum, the short and the data frame, and the report
 * ID picked by frame length. A short frame is A5, the code, its complement and 5A. A data frame is
 * A5, code, data length, index low byte first, data, checksum low byte first and 5A. Expected
 * values are literal bytes, so a mistake shared by builder and parser still shows.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/crc16.h"
#include "link/frames.h"

namespace velmora {
namespace {

TEST(Crc16, PublishedValues) {
    struct Case {
        // A std::string built with a length can hold zero bytes, where a plain literal would end
        // at the first.
        std::string bytes;
        uint16_t crc;
    };
    const Case cases[] = {
        {"", 0x0000},
        {"A", 0x58E5},
        {"123456789", 0x31C3},
        {std::string("\xA5\x07\x00\x00\x00", 5), 0x581E},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.crc)
            << c.bytes;
    }
    const auto table = BuildCrc16Table(kCrcPolynomial);
    const uint16_t first[] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i], first[i]);
}

TEST(Frames, WireExamples) {
    struct Case {
        const char* name;
        Frame frame;
        Frame wire;
    };
    const Case cases[] = {
        {"connect", BuildCommandFrame(0), {0xA5, 0x00, 0xFF, 0x5A}},
        {"ack good", BuildCommandFrame(2), {0xA5, 0x02, 0xFD, 0x5A}},
        {"identity", BuildCommandFrame(7), {0xA5, 0x07, 0x00, 0x00, 0x00, 0x1E, 0x58, 0x5A}},
        {"settings", BuildCommandFrame(9), {0xA5, 0x09, 0x00, 0x00, 0x00, 0x44, 0xFA, 0x5A}},
        {"defaults", BuildCommandFrame(10), {0xA5, 0x0A, 0x00, 0x00, 0x00, 0x98, 0x61, 0x5A}},
        {"empty block", BuildDataFrame(8, 1, {}), {0xA5, 0x08, 0x00, 0x01, 0x00, 0xC1, 0xBF, 0x5A}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame, c.wire) << c.name;
}

TEST(Frames, DataFrameRoundTripAndRejects) {
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Frame f = BuildDataFrame(12, 0x0102, data);
    ASSERT_EQ(f.size(), 24u);
    auto block = ParseDataFrame(f);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->code, 12);
    EXPECT_EQ(block->index, 0x0102);
    EXPECT_TRUE(std::equal(block->data.begin(), block->data.end(), data));

    Frame badCrc = f;
    // Offset 21 is the low checksum byte: 5 header and 16 data bytes come before it.
    badCrc[21] ^= 1;
    Frame badTail = f;
    badTail[23] = 0;
    Frame oversized = f;
    oversized[2] = 17;  // more than a block; must not read past the frame
    Frame truncated(f.begin(), f.begin() + 20);
    for (const Frame& bad : {badCrc, badTail, oversized, truncated}) EXPECT_FALSE(ParseDataFrame(bad));
}

TEST(Frames, ReportIdsByLength) {
    // The ID stops rising at 4: a 10-byte frame and a full 24-byte one share it.
    const std::pair<size_t, uint8_t> cases[] = {{4, 1}, {8, 2}, {9, 3}, {10, 4}, {24, 4}};
    for (auto [length, id] : cases) EXPECT_EQ(ReportIdForLength(length), id) << length;
}

}  // namespace
}  // namespace velmora
