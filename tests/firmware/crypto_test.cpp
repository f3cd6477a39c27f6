/*
 * Checks the EAX cipher and hash functions against known values, each layer resting on the one
 * before. EaxTransform, which takes raw key, nonce and header, is first held to published vectors;
 * it then serves as the reference for EaxEncrypt and EaxDecrypt, which work on key and nonce
 * texts. Digests are compared with fixed hex strings. The last test fills the cipher table for the
 * length of a scope, so that the same calls can be seen to fail inside it and a package to decode
 * after it.
 */
#include "firmware/crypto.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include "../support/full_cipher_table.h"
#include "../support/qt_print.h"
#include "firmware/package.h"

namespace velmora {
namespace {

// QByteArray::fromHex skips characters that are no hex digits, so a mistyped vector gives shorter
// bytes and not an error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The AES-128 vectors published with the EAX mode (Bellare, Rogaway, Wagner); the ciphertext
// column is the encrypted message followed by the 16-byte tag.
struct EaxVector {
    // All five fields are hex texts, two digits to a byte. With an empty message the cipher column
    // holds the tag alone.
    const char* message;
    const char* key;
    const char* nonce;
    const char* header;
    const char* cipher;
};
// The messages run from 0 to 21 bytes, so that some end inside the first 16-byte AES block and
// others go past it.
constexpr EaxVector kEaxVectors[] = {
    {"", "233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B",
     "E037830E8389F27B025A2D6527E79D01"},
    {"F7FB", "91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD",
     "FA3BFD4806EB53FA", "19DD5C4C9331049D0BDAB0277408F67967E5"},
    {"1A47CB4933", "01F74AD64077F2E704C0F60ADA3DD523", "70C3DB4F0D26368400A10ED05D2BFF5E",
     "234A3463C1264AC6", "D851D5BAE03A59F238A23E39199DC9266626C40F80"},
    {"481C9E39B1", "D07CF6CBB7F313BDDE66B727AFD3C5E8", "8408DFFF3C1A2B1292DC199E46B7D617",
     "33CCE2EABFF5A79D", "632A9D131AD4C168A4225D8E1FF755939974A7BEDE"},
    {"40D0C07DA5E4", "35B6D0580005BBC12B0587124557D2C2", "FDB6B06676EEDC5C61D74276E1F8E816",
     "AEB96EAEBE2970E9", "071DFE16C675CB0677E536F73AFE6A14B74EE49844DD"},
    {"4DE3B35C3FC039245BD1FB7D", "BD8E6E11475E60B268784C38C62FEB22",
     "6EAC5C93072D8E8513F750935E46DA1B", "D4482D1CA78DCE0F",
     "835BB4F15D743E350E728414ABB8644FD6CCB86947C5E10590210A4F"},
    {"8B0A79306C9CE7ED99DAE4F87F8DD61636", "7C77D6E813BED5AC98BAA417477A2E7D",
     "1A8C98DCD73D38393B2BF1569DEEFC19", "65D2017990D62528",
     "02083E3979DA014812F59F11D52630DA30137327D10649B0AA6E1C181DB617D7F2"},
    {"1BDA122BCE8A8DBAF1877D962B8592DD2D56", "5FFF20CAFAB119CA2FC73549E20F5B0D",
     "DDE59B97D722156D4D9AFF2BC7559826", "54B9F04E6A09189A",
     "2EC47B2C4954A489AFC7BA4897EDCDAE8CC33B60450599BD02C96382902AEF7F832A"},
    {"6CF36720872B8513F6EAB1A8A44438D5EF11", "A4A4782BCFFD3EC5E7EF6D8C34A56123",
     "B781FCF2F75FA5A8DE97A9CA48E522EC", "899A175897561D7E",
     "0DE18FD0FDD91E7AF19F1D8EE8733938B1E8E7F6D2231618102FDB7FE55FF1991700"},
    {"CA40D7446E545FFAED3BD12A740A659FFBBB3CEAB7", "8395FCF1E95BEBD697BD010BC766AAC3",
     "22E7ADD93CFC6393C57EC0B3C17D6B44", "126735FCC320D25A",
     "CB8920F87A6C75CFF39627B56E3ED197C552D295A7CFC46AFC253B4652B1AF3795B124AB6E"},
};

TEST(EaxTransform, MatchesThePublishedVectorsBothWays) {
    for (const EaxVector& v : kEaxVectors) {
        const QByteArray message = hex(v.message);
        const QByteArray expected = hex(v.cipher);
        // The message's length tells where the tag starts: for F7FB the column holds 18 bytes, 2
        // of ciphertext and 16 of tag.
        const QByteArray cipherText = expected.first(message.size());
        const QByteArray expectedTag = expected.sliced(message.size());

        QByteArray tag;
        // The tag only comes out of the call: it goes in empty and decryption still succeeds, so
        // comparing it is left to the caller. EAX computes it over the ciphertext, so both
        // directions must give the same one.
        const auto decrypted = EaxTransform(AesCipher(), EaxDirection::Decrypt, hex(v.key),
                                            hex(v.nonce), hex(v.header), cipherText, &tag);
        ASSERT_TRUE(decrypted.has_value()) << v.message;
        EXPECT_EQ(decrypted->toHex(), message.toHex());
        EXPECT_EQ(tag.toHex(), expectedTag.toHex());

        const auto encrypted = EaxTransform(AesCipher(), EaxDirection::Encrypt, hex(v.key),
                                            hex(v.nonce), hex(v.header), message, &tag);
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ((*encrypted + tag).toHex(), expected.toHex());
    }
}

// AES takes keys of 16, 24 or 32 bytes, so 15 must come back as no value. The tag argument may be
// left out, as here.
TEST(EaxTransform, RejectsAKeyLengthAesDoesNotTake) {
    EXPECT_FALSE(
        EaxTransform(AesCipher(), EaxDirection::Decrypt, QByteArray(15, 'k'), "n", "", "data")
            .has_value());
}

// The package form pads key and nonce texts with zeros to 32 bytes (AES-256), cuts longer key
// texts at 32 bytes and uses no header.
TEST(EaxDecrypt, UsesZeroPaddedThirtyTwoByteKeyAndNonce) {
    // These 46 bytes make two full AES blocks and a part of 14 bytes.
    const QByteArray plain = "firmware image text, more than one block long.";
    // The 7 characters of the short key get 25 zeros behind them. The long one has 40, of which
    // the last 8, "-ignored", must have no effect.
    const QByteArray shortKey = "123V1.0";
    const QByteArray longKey = "0123456789abcdef0123456789ABCDEF-ignored";
    struct Case {
        QByteArray keyText;
        QByteArray keyBuffer;
    } cases[] = {
        {shortKey, shortKey + QByteArray(32 - shortKey.size(), '\0')},
        {longKey, longKey.first(32)},
    };
    // The 9 characters are filled up to 32 bytes by hand because EAX takes nonces of different
    // lengths: the bare 9 bytes would give another ciphertext.
    const QByteArray nonceBuffer = QByteArray("quietfern") + QByteArray(23, '\0');
    for (const Case& c : cases) {
        const auto reference = EaxTransform(AesCipher(), EaxDirection::Encrypt, c.keyBuffer,
                                            nonceBuffer, QByteArray(), plain);
        ASSERT_TRUE(reference.has_value());
        // The result is the ciphertext alone, as long as the plain text, with no tag behind it.
        EXPECT_EQ(EaxEncrypt(AesCipher(), c.keyText, "quietfern", plain), *reference);

        // EaxDecrypt writes into the caller's memory, so the buffer gets its full size before the
        // call.
        QByteArray out(plain.size(), '\0');
        const auto decrypted =
            EaxDecrypt(AesCipher(), c.keyText, "quietfern",
                       {reinterpret_cast<const uint8_t*>(reference->constData()),
                        static_cast<size_t>(reference->size())},
                       {reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(out.size())});
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(out, plain);
    }
}

TEST(EaxDecrypt, EmptyInputIsNoAbort) {
    // The {} arguments are views with no data behind them. libtomcrypt's argument checks abort the
    // process on a null pointer in their default setting, so empty input has to succeed without
    // ending there.
    EXPECT_TRUE(EaxDecrypt(AesCipher(), "", "", {}, {}));
    EXPECT_TRUE(EaxEncrypt(AesCipher(), "", "", QByteArray())->isEmpty());
    const auto empty = EaxTransform(AesCipher(), EaxDirection::Decrypt, QByteArray(16, 'k'),
                                    QByteArray(), QByteArray(), QByteArray());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(HashToHex, GivesLowerCaseDigests) {
    struct Case {
        const ltc_hash_descriptor& hash;
        QByteArray input;
        QString digest;
    } cases[] = {
        {Md5Hash(), "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Md5Hash(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Md5Hash(), "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {Sha256Hash(), "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Sha256Hash(), "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const Case& c : cases) EXPECT_EQ(HashToHex(c.hash, c.input), c.digest) << c.input.data();
    // cases[3] is the SHA-256 row for "abc"; a row put in above it would shift the index.
    EXPECT_EQ(Sha256Hex("abc"), cases[3].digest);
}

// A registry without room is an error value on every path that needs the cipher, and the next
// call once there is room again works.
TEST(CryptoRegistry, AFullCipherTableIsAnErrorValueAndPasses) {
    // Built while the table has room and decoded both inside and after the scope below, so only
    // the state of the table differs between the two attempts.
    const QByteArray package = BuildPackage("0A1B", "FF00", "1.3").value();
    {
        testing::FullCipherTable full;
        const auto decoded = DecodePackage(package, "1.3");
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().code, ErrorCode::CryptoUnavailable);
        EXPECT_EQ(decoded.error().text, "wrong cipher");
        const auto encrypted = EaxEncrypt(AesCipher(), "k", "n", "plain");
        ASSERT_FALSE(encrypted);
        EXPECT_EQ(encrypted.error().text, "wrong cipher");
        // The 16-byte key is one AES takes, so the missing value here comes from the full table
        // and not from the key.
        EXPECT_FALSE(EaxTransform(AesCipher(), EaxDirection::Encrypt, QByteArray(16, 'k'), "n", "",
                                  "plain"));
    }
    // A failure kept from the first attempt would show here, since registering the cipher has to
    // be tried again once full has gone out of scope.
    const auto decoded = DecodePackage(package, "1.3");
    ASSERT_TRUE(decoded) << decoded.error().detail().toStdString();
    // BuildPackage was given the image as the hex text 0A1B; decoding yields the two bytes it
    // stands for.
    EXPECT_EQ(decoded->image1, QByteArray("\x0a\x1b"));
}

}  // namespace
}  // namespace velmora
