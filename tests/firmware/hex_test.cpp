/*
 * Pins down the conversion between hex text and bytes. Tables fix the return codes and stored
 * bytes of the pair decoder and the line decoder, where a result above zero is the number of bytes
 * stored. Buffers are pre-filled with 0xEE so that a stray write shows. The random test makes text
 * with BytesToHexLines, damages some of it, and holds HexLinesToBytes to what RemoveCrLf followed
 * by HexToBytes gives.
 */
#include "firmware/hex.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../support/qt_print.h"
#include "firmware/package.h"

namespace velmora {
namespace {

TEST(HexDigitValue, MapsHexDigitsAndRejectsTheRest) {
    const std::string digits = "0123456789ABCDEFabcdef";
    const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
    // The neighbours of the three digit ranges in ASCII, such as '/' before '0' and '`' before
    // 'a', catch a range check that is off by one. '\xff' is negative where char is signed.
    for (const char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`', 'x', '\xff'}) {
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
    }
}

struct HexCase {
    QByteArray text;
    int result;
    std::vector<uint8_t> bytes;  // the output buffer afterwards (4 bytes, pre-filled 0xEE)
};

// Fewer than two characters give -1, a longer odd length -2. The odd length is found before the
// first pair is stored: "ABC" leaves the buffer alone though "AB" is good. A bad digit is found
// during decoding, so earlier pairs stay.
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

// Two characters make at most one byte, so half the text size is enough. Line ends leave room
// over: "0A\r\n1B\r\n" gets four bytes and is cut to the two decoded. A result of zero or less
// gives an empty vector.
std::vector<uint8_t> linesToBytes(const QByteArray& text, qsizetype* result) {
    std::vector<uint8_t> out(static_cast<size_t>(text.size() / 2), 0xEE);
    *result = HexLinesToBytes(text, out);
    out.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
    return out;
}

// Text with no digits gives 0 here, where HexToBytes gives -1 for an empty text.
TEST(HexLinesToBytes, DecodesDigitPairsInCrLfLines) {
    const struct {
        QByteArray text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0A1b", {0x0A, 0x1B}},
        {"0A\r\n1B\r\n", {0x0A, 0x1B}},
        {"\r\n\r\n0a", {0x0A}},
        // Runs of sixteen digits and more, broken at places that are no multiple of sixteen.
        {"00112233445566778899AaBbCcDdEeFf\r\n0f",
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
          0xFF, 0x0F}},
        {"01\r\n23456789abcdef0123456789\r\nFE",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xFE}},
        {"", {}},
        {"\r\n", {}},
    };
    for (const auto& c : cases) {
        qsizetype result = 0;
        EXPECT_EQ(linesToBytes(c.text, &result), c.bytes) << c.text.toStdString();
        EXPECT_EQ(result, static_cast<qsizetype>(c.bytes.size())) << c.text.toStdString();
    }
}

TEST(HexLinesToBytes, DefersEveryOtherFormToTheGeneralPath) {
    // Each character next to the digit ranges, and the line-end characters out of place, at every
    // position of a sixteen-digit run and of the short tail after it.
    const QByteArray run = "0123456789abcdefABCDEF";
    // '\xb0' and '\xc1' are '0' and 'A' with the top bit set, which a check on the lower seven
    // bits would let through.
    for (const char bad :
         {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\r', '\n', '\x80', '\xff', '\xb0', '\xc1'}) {
        for (qsizetype at = 0; at < run.size(); ++at) {
            QByteArray text = run;
            text[at] = bad;
            qsizetype result = 0;
            linesToBytes(text, &result);
            EXPECT_EQ(result, -1) << static_cast<int>(bad) << " at " << at;
        }
    }
    // A result of -1 doesn't mean the text is bad: "0\r\nA" and "0\r\r\n\nA" both become "0A" once
    // RemoveCrLf has run.
    for (const QByteArray& text : {QByteArray("0\r\nA"), QByteArray("0A\r"), QByteArray("0A1"),
                                   QByteArray("\n\r0A"), QByteArray("0\r\r\n\nA")}) {
        qsizetype result = 0;
        linesToBytes(text, &result);
        EXPECT_EQ(result, -1) << text.toHex().toStdString();
    }
    std::vector<uint8_t> small(1, 0xEE);
    EXPECT_EQ(HexLinesToBytes("0A1B", small), -1);
    EXPECT_EQ(small[0], 0xEE);
}

// Whatever it decodes is what the general path gives, over texts of mostly digits and line ends.
TEST(HexLinesToBytes, AgreesWithTheGeneralPath) {
    std::mt19937 random(5);
    const QByteArray alphabet = "0123456789abcdefABCDEF\r\r\r\n\n\nG \x80";
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray text;
        // Even rounds start from well-formed text, and about half of them get one character
        // replaced; odd rounds string together random characters, which seldom decode.
        if (round % 2 == 0) {
            QByteArray bytes(static_cast<qsizetype>(random() % 70), '\0');
            for (auto& b : bytes) b = static_cast<char>(random());
            text = BytesToHexLines(bytes, static_cast<int>(random() % 40));
            if (round % 4 == 0) text = text.toLower();
            if (!text.isEmpty() && random() % 2 == 0)
                text[random() % text.size()] = alphabet[random() % alphabet.size()];
        } else {
            for (int i = static_cast<int>(random() % 60); i > 0; --i)
                text.append(alphabet[random() % alphabet.size()]);
        }
        qsizetype result = 0;
        const std::vector<uint8_t> bytes = linesToBytes(text, &result);
        // -1 leaves the text to the general path and 0 has no bytes, so there is nothing to
        // compare.
        if (result <= 0) continue;
        ++decoded;
        const QByteArray compact = RemoveCrLf(text);
        std::vector<uint8_t> expected(static_cast<size_t>(compact.size() / 2), 0xEE);
        ASSERT_EQ(HexToBytes(compact, expected), result) << text.toHex().toStdString();
        ASSERT_EQ(bytes, expected) << text.toHex().toStdString();
    }
    // Without this the test would still pass if the decoder turned down all the texts.
    EXPECT_GT(decoded, 1000);
}

// The width counts bytes, not digits: five bytes at width 2 make lines of 2, 2 and 1, and the
// short last line is ended too. Width 0 writes one run with no line end.
TEST(BytesToHexLines, WritesUpperCaseLinesEndedByCrLf) {
    const QByteArray bytes("\x00\x1f\xa0\xff\x10", 5);
    EXPECT_EQ(BytesToHexLines(bytes, 2), QByteArray("001F\r\nA0FF\r\n10\r\n"));
    EXPECT_EQ(BytesToHexLines(bytes, 0), QByteArray("001FA0FF10"));
    EXPECT_EQ(BytesToHexLines(QByteArray(), 16), QByteArray());
}

}  // namespace
}  // namespace velmora
