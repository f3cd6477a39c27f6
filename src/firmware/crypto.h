#pragma once
// Thin wrappers over LibTomCrypt for the firmware packages: AES in EAX mode and hex digests.
// LibTomCrypt's headers stay inside crypto.cpp; callers name the algorithms through the accessors.
// Every operation fails with CryptoUnavailable when the library's registry has no room for the
// cipher or hash ("wrong cipher", "wrong hash") or refuses the parameters.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <span>

#include "base/error.h"

struct ltc_cipher_descriptor;
struct ltc_hash_descriptor;

namespace velmora {

const ltc_cipher_descriptor& AesCipher();
const ltc_hash_descriptor& Md5Hash();
const ltc_hash_descriptor& Sha256Hash();

// Size of the zero-padded key and nonce buffers the packages use (AES-256, 32-byte nonce).
inline constexpr size_t kEaxBufferSize = 32;

// The package form of EAX: key and nonce texts copied into 32-byte zero-filled buffers (longer
// texts contribute their first 32 bytes), no header, no tag. out must be as long as in; results of
// the library's stream results are not examined (integrity rests on the digests inside the
// package).
Result<void> EaxDecrypt(const ltc_cipher_descriptor& cipher, QByteArrayView keyText,
                        QByteArrayView nonceText, std::span<const uint8_t> in,
                        std::span<uint8_t> out);
Result<QByteArray> EaxEncrypt(const ltc_cipher_descriptor& cipher, QByteArrayView keyText,
                              QByteArrayView nonceText, QByteArrayView plain);

enum class EaxDirection { Encrypt, Decrypt };

// General EAX with key, nonce and header of any length the cipher takes. When tag is given the
// 16-byte tag is produced too.
Result<QByteArray> EaxTransform(const ltc_cipher_descriptor& cipher, EaxDirection direction,
                                QByteArrayView key, QByteArrayView nonce, QByteArrayView header,
                                QByteArrayView input, QByteArray* tag = nullptr);

// Digest of bytes as lower-case hex text ("%02x" per byte).
Result<QString> HashToHex(const ltc_hash_descriptor& hash, QByteArrayView bytes);
Result<QString> Sha256Hex(QByteArrayView bytes);

}  // namespace velmora
