/*
 * Checks that packages decode to their images and that damaged ones end in the right error. A test
 * lays out two hex texts, may change the plain bytes, encrypts them and hands the result to
 * DecodePackage. The plain layout is two 4-byte little-endian length fields, the first text, its
 * 32-character digest, the second text and its digest. The last test holds RemoveCrLf to a slow
 * but simple reference.
 */
#include "firmware/package.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <functional>
#include <random>

#include "../support/qt_print.h"
#include "firmware/crypto.h"
#include "firmware/hex.h"

namespace velmora {
namespace {

const QString kVersion = QStringLiteral("1.3");

// Success gives an empty string, which matches the empty error of a good case.
QString decodeError(const Result<DecodedImages>& result) {
    return result ? QString() : result.error().text;
}

// Offsets inside the decrypted layout built by LayOutPackage.
qsizetype digest1At(const QByteArray& text1) { return 8 + text1.size(); }
// 40 is the two length fields (8) and the first digest (32): for "0A1B" and "FF00" the second
// digest starts at 48.
qsizetype digest2At(const QByteArray& text1, const QByteArray& text2) {
    return 40 + text1.size() + text2.size();
}

struct DecodeCase {
    const char* name;
    QByteArray text1;
    QByteArray text2;
    // Changes the decrypted layout before it is encrypted (damage, odd fields).
    std::function<void(QByteArray& plain)> damage;
    QString error;  // empty: success with the images below
    QByteArray image1 = {};
    QByteArray image2 = {};
};

// Offset 0 is the first length field and 4 the second. The bytes go straight into the buffer, so
// offset + 4 must not exceed its size.
void setField(QByteArray& plain, qsizetype offset, quint32 value) {
    qToLittleEndian<quint32>(value, plain.data() + offset);
}

TEST(DecodePackage, LayoutDigestAndHexCases) {
    const QByteArray good2 = "FF00";
    // The smallest layout is 8 + 32 + 32 = 72 bytes, which two empty texts give; chopping one byte
    // leaves 71.
    const DecodeCase cases[] = {
        {"mixed-case digits", "0A1b", good2, nullptr, "", "\x0a\x1b", QByteArray("\xff\x00", 2)},
        {"CR LF inside the text", "0A\r\n1B\r\n", "F\r\nF\r\n00", nullptr, "", "\x0a\x1b",
         QByteArray("\xff\x00", 2)},
        // A removal that brings CR and LF together removes that pair too.
        {"nested CR LF", "0\r\r\n\nA", good2, nullptr, "", "\x0a", QByteArray("\xff\x00", 2)},
        {"bytes after the blocks are ignored", "0A", good2,
         [](QByteArray& p) { p.append("trailing bytes"); }, "", "\x0a", QByteArray("\xff\x00", 2)},
        {"first length field 31", "0A", good2, [](QByteArray& p) { setField(p, 0, 31); },
         kFileError},
        {"second length field 0", "0A", good2, [](QByteArray& p) { setField(p, 4, 0); },
         kFileError},
        {"length field 0xFFFFFFFF", "0A", good2, [](QByteArray& p) { setField(p, 0, 0xFFFFFFFFu); },
         kFileError},
        {"blocks reach past the end", "0A", good2, [](QByteArray& p) { p.chop(1); }, kFileError},
        {"shorter than 72 bytes", "", "", [](QByteArray& p) { p.chop(1); }, kFileError},
        {"upper-case digest", "0A1B", good2,
         [](QByteArray& p) {
             // The digest is stored as lower-case hex and compared by case, so the same value in
             // capitals fails.
             const qsizetype at = digest1At("0A1B");
             p.replace(at, 32, p.mid(at, 32).toUpper());
         },
         kHash1Error},
        {"first text changed", "0A1B", good2, [](QByteArray& p) { p[8] = '1'; }, kHash1Error},
        {"second digest wrong", "0A1B", good2,
         [](QByteArray& p) { p[digest2At("0A1B", "FF00")] ^= 1; }, kHash2Error},
        {"second text changed", "0A1B", good2,
         [](QByteArray& p) { p[digest1At("0A1B") + 32] = 'E'; }, kHash2Error},
        {"one character", "A", good2, nullptr, kHtoDError},
        {"odd length", "0A1", good2, nullptr, kHtoDError},
        {"a blank", "0A 1B2", good2, nullptr, kHtoDError},
        {"empty after CR LF removal", "\r\n\r\n", good2, nullptr, kHtoDError},
        {"empty text", "", good2, nullptr, kHtoDError},
        {"second image not hex", "0A1B", "0G", nullptr, kHtoDError},
        {"second image empty after removal", "0A1B", "\r\r\n\n", nullptr, kHtoDError},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray plain = LayOutPackage(c.text1, c.text2).value();
        // The digests are already in place here, so a changed text no longer matches its own.
        // Encryption comes after, because the key depends on the final size.
        if (c.damage) c.damage(plain);
        const auto result = DecodePackage(EncryptPackage(plain, kVersion).value(), kVersion);
        EXPECT_EQ(decodeError(result), c.error);
        if (c.error.isEmpty() && std::holds_alternative<DecodedImages>(result)) {
            EXPECT_EQ(std::get<DecodedImages>(result).image1.toHex(), c.image1.toHex());
            EXPECT_EQ(std::get<DecodedImages>(result).image2.toHex(), c.image2.toHex());
        }
    }
}

TEST(DecodePackage, EmptyPackageIsAFileError) {
    EXPECT_EQ(decodeError(DecodePackage(QByteArray(), kVersion)), kFileError);
    EXPECT_EQ(decodeError(DecodePackage(QByteArray(), QString())), kFileError);
}

// The key is the package's decimal size followed by the version text; the nonce "quietfern";
// both zero-padded to 32 bytes. Built here by hand, independently of the builder.
TEST(DecodePackage, DerivesTheKeyFromSizeAndVersionText) {
    const QByteArray plain = LayOutPackage("0A1B", "FF00").value();
    // The layout is 8 + 4 + 32 + 4 + 32 = 80 bytes and encryption keeps that size, so the key
    // begins "80V1.3". The last character is one Latin-1 byte; UTF-8 would make two and so another
    // key.
    const QByteArray key = QByteArray::number(plain.size()) + "V1.3\xe9";
    const auto cipher =
        EaxTransform(AesCipher(), EaxDirection::Encrypt, key + QByteArray(32 - key.size(), '\0'),
                     QByteArray("quietfern") + QByteArray(23, '\0'), QByteArray(), plain);
    ASSERT_TRUE(cipher.has_value());
    const QString version = QString::fromLatin1("V1.3\xe9");
    const auto decoded = DecodePackage(*cipher, version);
    ASSERT_TRUE(std::holds_alternative<DecodedImages>(decoded))
        << decodeError(decoded).toStdString();
    EXPECT_EQ(std::get<DecodedImages>(decoded).image1, QByteArray("\x0a\x1b"));
}

// Decryption with a wrong key gives noise rather than a failure of its own. Whether the length
// fields or the first digest refuse it depends on the noise, so both errors are accepted.
TEST(DecodePackage, WrongKeyEndsInALayoutOrDigestError) {
    const QByteArray package = BuildPackage("0A1B", "FF00", "1.3").value();
    QByteArray longer = package;
    longer.append('\0');  // another size is another key
    for (const auto& [bytes, version] :
         {std::pair{package, QStringLiteral("1.4")}, std::pair{package, QString()},
          std::pair{longer, QStringLiteral("1.3")}}) {
        const QString error = decodeError(DecodePackage(bytes, version));
        EXPECT_TRUE(error == kFileError || error == kHash1Error) << error.toStdString();
    }
}

// The first image goes in as 2500 lines of 16 bytes, the second as one unbroken run of 24690
// digits, so both forms are tried at length.
TEST(DecodePackage, RoundTripsLargeImages) {
    std::mt19937 random(7);
    QByteArray image1(40000, '\0');
    QByteArray image2(12345, '\0');
    for (auto& c : image1) c = static_cast<char>(random());
    for (auto& c : image2) c = static_cast<char>(random());
    const auto decoded = DecodePackage(
        BuildPackage(BytesToHexLines(image1, 16), BytesToHexLines(image2, 0), kVersion).value(),
        kVersion);
    ASSERT_TRUE(std::holds_alternative<DecodedImages>(decoded));
    EXPECT_EQ(std::get<DecodedImages>(decoded).image1, image1);
    EXPECT_EQ(std::get<DecodedImages>(decoded).image2, image2);
}

// The removal as first described: find the first CR LF from the start, cut it, search again.
QByteArray removeCrLfNaive(QByteArray text) {
    // Searching from the start again finds pairs that a cut has joined: "\r\r\n\n" loses the
    // middle pair, becomes "\r\n", then nothing. Each round shortens the text by two, so the loop
    // ends.
    for (qsizetype at; (at = text.indexOf("\r\n")) >= 0;) text.remove(at, 2);
    return text;
}

TEST(RemoveCrLf, MatchesTheRepeatedSearchFromTheStart) {
    EXPECT_EQ(RemoveCrLf("\r\r\n\n"), QByteArray());
    EXPECT_EQ(RemoveCrLf("\n\r"), QByteArray("\n\r"));
    EXPECT_EQ(RemoveCrLf("a\r\r\nb\n"), QByteArray("a\rb\n"));
    std::mt19937 random(2024);
    // Half of these are CR or LF, so that nested pairs turn up often. The random() % 4 below must
    // match the size of this array.
    const char alphabet[] = {'\r', '\n', 'A', '0'};
    for (int round = 0; round < 5000; ++round) {
        QByteArray text(static_cast<qsizetype>(random() % 40), '\0');
        for (auto& c : text) c = alphabet[random() % 4];
        ASSERT_EQ(RemoveCrLf(text), removeCrLfNaive(text)) << text.toHex().toStdString();
    }
}

}  // namespace
}  // namespace velmora
