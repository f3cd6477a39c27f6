#include "firmware/hex.h"

#include <gtest/gtest.h>

#include <vector>

#include "../support/qt_print.h"

namespace velmora {
namespace {

TEST(HexDigitValue, MapsHexDigitsAndRejectsTheRest) {
    const std::string digits = "0123456789ABCDEFabcdef";
    const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
    for (const char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`', 'x', '\xff'}) {
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
    }
}

struct HexCase {
    QByteArray text;
    int result;
    std::vector<uint8_t> bytes;  // the output buffer afterwards (4 bytes, pre-filled 0xEE)
};

TEST(HexToBytes, ResultsAndStoredBytes) {
    const HexCase cases[] = {
        {"G0", -1, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"ABC", -2, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"", -1, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"A", -1, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"ff00", 2, {0xFF, 0x00, 0xEE, 0xEE}},
        {"0a1B2c3D", 4, {0x0A, 0x1B, 0x2C, 0x3D}},
        // A bad pair later on: the bytes before it stay.
        {"0A1BZZ", -1, {0x0A, 0x1B, 0xEE, 0xEE}},
        {"0A 1", -1, {0x0A, 0xEE, 0xEE, 0xEE}},
        // The text ends at its first zero byte.
        {QByteArray("0A1B\0"
                    "2C",
                    7),
         2,
         {0x0A, 0x1B, 0xEE, 0xEE}},
        {QByteArray("0A1\0"
                    "B",
                    5),
         -2,
         {0xEE, 0xEE, 0xEE, 0xEE}},
        {QByteArray("\0"
                    "0A",
                    3),
         -1,
         {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const HexCase& c : cases) {
        std::vector<uint8_t> out(4, 0xEE);
        EXPECT_EQ(HexToBytes(c.text, out), c.result) << c.text.toStdString();
        EXPECT_EQ(out, c.bytes) << c.text.toStdString();
    }
}

TEST(HexToBytes, RefusesABufferTooSmallWithoutWriting) {
    std::vector<uint8_t> out(1, 0xEE);
    EXPECT_EQ(HexToBytes("0A1B", out), -1);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(BytesToHexLines, WritesUpperCaseLinesEndedByCrLf) {
    const QByteArray bytes("\x00\x1f\xa0\xff\x10", 5);
    EXPECT_EQ(BytesToHexLines(bytes, 2), QByteArray("001F\r\nA0FF\r\n10\r\n"));
    EXPECT_EQ(BytesToHexLines(bytes, 0), QByteArray("001FA0FF10"));
    EXPECT_EQ(BytesToHexLines(QByteArray(), 16), QByteArray());
}

}  // namespace
}  // namespace velmora
