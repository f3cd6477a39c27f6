/*
 * Wraps LibTomCrypt to encrypt and decrypt in EAX mode and to turn digests into hex text. Each
 * operation first registers its cipher or hash to get the library's index for it, and gives up
 * with that error before it touches any data. EaxDecrypt and EaxEncrypt force key and nonce into
 * fixed 32-byte buffers, while EaxTransform passes both at their own length, takes a header and
 * can hand back the tag. An EAX state lives only for one call, so nothing but the library's
 * registry carries over between calls.
 */
#include "firmware/crypto.h"

#include <tomcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {
namespace {

// LibTomCrypt checks its pointer arguments even for zero lengths and aborts on null; empty input
// is handed over as this byte instead.
unsigned char gEmpty[1] = {0};

// The length still has to be passed as zero beside this pointer, so the substitute byte is there
// to be pointed at and is not part of the data.
const unsigned char* bytesOf(QByteArrayView view) {
    return view.isEmpty() ? gEmpty : reinterpret_cast<const unsigned char*>(view.data());
}

// The library hands back the existing slot for a descriptor it already holds, so each one is
// registered once; a failure is tried again on the next call.
Result<int> registeredCipher(const ltc_cipher_descriptor& cipher) {
    const int index = register_cipher(&cipher);
    if (index == -1) return Error{ErrorCode::CryptoUnavailable, QStringLiteral("wrong cipher")};
    // The index, not the descriptor, is what eax_init takes.
    return index;
}

// The same contract as registeredCipher, for the library's separate hash table; hash_memory takes
// this index.
Result<int> registeredHash(const ltc_hash_descriptor& hash) {
    const int index = register_hash(&hash);
    if (index == -1) return Error{ErrorCode::CryptoUnavailable, QStringLiteral("wrong hash")};
    return index;
}

// The argument completes the sentence, so it is a noun phrase such as "the EAX tag".
Error refused(const char* what) {
    return Error{ErrorCode::CryptoUnavailable,
                 QStringLiteral("the crypto library refused %1").arg(QLatin1String(what))};
}

std::array<unsigned char, kEaxBufferSize> paddedBuffer(QByteArrayView text) {
    // The braces zero the whole buffer, which supplies the padding: a 5-byte text leaves 27 zero
    // bytes behind it, and a 40-byte text loses its last 8.
    std::array<unsigned char, kEaxBufferSize> buffer{};
    const size_t count = std::min(buffer.size(), static_cast<size_t>(text.size()));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(buffer.data(), text.data(), count);
    return buffer;
}

}  // namespace

const ltc_cipher_descriptor& AesCipher() { return aes_desc; }
const ltc_hash_descriptor& Md5Hash() { return md5_desc; }
const ltc_hash_descriptor& Sha256Hash() { return sha256_desc; }

Result<void> EaxDecrypt(const ltc_cipher_descriptor& cipher, QByteArrayView keyText,
                        QByteArrayView nonceText, std::span<const uint8_t> in,
                        std::span<uint8_t> out) {
    const Result<int> index = registeredCipher(cipher);
    if (!index) return index.error();
    const auto key = paddedBuffer(keyText);
    const auto nonce = paddedBuffer(nonceText);
    // The shorter span sets the length, so the write cannot run past out.
    const size_t count = std::min(in.size(), out.size());
    if (count == 0) return {};
    eax_state state;
    // The padded sizes are passed, not the text lengths: the key is always 32 bytes, and the
    // padding zeros count as part of the nonce. EaxEncrypt has to do the same or the two would no
    // longer match.
    eax_init(&state, *index, key.data(), key.size(), nonce.data(), nonce.size(), nullptr, 0);
    eax_decrypt(&state, in.data(), out.data(), count);
    return {};
}

Result<QByteArray> EaxEncrypt(const ltc_cipher_descriptor& cipher, QByteArrayView keyText,
                              QByteArrayView nonceText, QByteArrayView plain) {
    const Result<int> index = registeredCipher(cipher);
    if (!index) return index.error();
    const auto key = paddedBuffer(keyText);
    const auto nonce = paddedBuffer(nonceText);
    // EAX enciphers as a stream, so the output is exactly as long as the input and needs no block
    // padding.
    QByteArray out(plain.size(), '\0');
    if (plain.isEmpty()) return out;
    eax_state state;
    eax_init(&state, *index, key.data(), key.size(), nonce.data(), nonce.size(), nullptr, 0);
    eax_encrypt(&state, bytesOf(plain), reinterpret_cast<unsigned char*>(out.data()),
                static_cast<unsigned long>(plain.size()));
    return out;
}

Result<QByteArray> EaxTransform(const ltc_cipher_descriptor& cipher, EaxDirection direction,
                                QByteArrayView key, QByteArrayView nonce, QByteArrayView header,
                                QByteArrayView input, QByteArray* tag) {
    const Result<int> index = registeredCipher(cipher);
    if (!index) return index.error();
    eax_state state;
    // The nonce and header are absorbed here, before any data. With AES the key must be 16, 24 or
    // 32 bytes, otherwise the call fails.
    if (eax_init(&state, *index, bytesOf(key), static_cast<unsigned long>(key.size()),
                 bytesOf(nonce), static_cast<unsigned long>(nonce.size()), bytesOf(header),
                 static_cast<unsigned long>(header.size())) != CRYPT_OK) {
        return refused("the EAX parameters");
    }
    QByteArray out(input.size(), '\0');
    // Empty input skips only the data step; the tag below can still be made, covering the nonce
    // and header alone.
    if (!input.isEmpty()) {
        auto* dst = reinterpret_cast<unsigned char*>(out.data());
        const auto length = static_cast<unsigned long>(input.size());
        const int rc = direction == EaxDirection::Encrypt
                           ? eax_encrypt(&state, bytesOf(input), dst, length)
                           : eax_decrypt(&state, bytesOf(input), dst, length);
        if (rc != CRYPT_OK) return refused("the EAX input");
    }
    // When decrypting, the tag is computed and handed back but not compared with anything; the
    // comparison is the caller's.
    if (tag != nullptr) {
        unsigned char buffer[MAXBLOCKSIZE];
        // Goes in as the buffer's capacity and comes back as the number of bytes written.
        unsigned long length = sizeof(buffer);
        if (eax_done(&state, buffer, &length) != CRYPT_OK) return refused("the EAX tag");
        *tag = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
    }
    return out;
}

Result<QString> HashToHex(const ltc_hash_descriptor& hash, QByteArrayView bytes) {
    const Result<int> index = registeredHash(hash);
    if (!index) return index.error();
    unsigned char digest[MAXBLOCKSIZE];
    // Capacity on entry, digest size on return: SHA-256 sets it to 32, which gives 64 hex
    // characters.
    unsigned long length = sizeof(digest);
    if (hash_memory(*index, bytesOf(bytes), static_cast<unsigned long>(bytes.size()), digest,
                    &length) != CRYPT_OK) {
        return refused("the digest");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(static_cast<qsizetype>(length) * 2);
    for (unsigned long i = 0; i < length; ++i) {
        // High half first, and both halves are written even when zero, so 0x05 becomes "05" and
        // 0xA7 becomes "a7".
        text.append(QLatin1Char(kDigits[digest[i] >> 4]));
        text.append(QLatin1Char(kDigits[digest[i] & 0x0F]));
    }
    return text;
}

Result<QString> Sha256Hex(QByteArrayView bytes) { return HashToHex(Sha256Hash(), bytes); }

}  // namespace velmora
