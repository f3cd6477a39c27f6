#pragma once
// Firmware packages: decryption, layout and digest checks, and the hex images inside.
//
// Decrypted layout (little-endian): u32 L1 + 32, u32 L2 + 32, image text 1 (L1 bytes), its MD5 as
// 32 lower-case hex characters, image text 2 (L2 bytes), its MD5, anything else is ignored. The
// image texts are hex digits in pairs, optionally broken into lines by CR LF.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace velmora {

inline constexpr char kPackageNonce[] = "quietfern";

inline constexpr char kFileError[] = "File Error.";
inline constexpr char kHash1Error[] = "Hash1 Error.";
inline constexpr char kHash2Error[] = "Hash2 Error.";
inline constexpr char kHtoDError[] = "HtoD Error.";

struct DecodedImages {
    QByteArray image1;
    QByteArray image2;
};

// The two images, or PackageDamaged with one of the error texts above. Both digests are checked
// before any hex is decoded, so no image comes out of a package whose texts do not match their
// digests. CryptoUnavailable ("wrong cipher", "wrong hash") when LibTomCrypt's registry is full;
// the flashing procedure turns that into its default status.
Result<DecodedImages> DecodePackage(const QByteArray& package, const QString& versionText);

// Decimal byte count of the package followed by the version text's bytes (the identity and
// database texts are Latin-1 strings of the stored single bytes).
QByteArray PackageKeyText(qsizetype packageSize, const QString& versionText);

// EAX with the package key and the fixed nonce; out must be as long as package.
Result<void> DecryptPackage(QByteArrayView keyText, std::span<const uint8_t> package,
                            std::span<uint8_t> out);

// MD5 of the bytes as 32 lower-case hex characters.
Result<QString> DigestHex(QByteArrayView bytes);

// Removes every CR LF pair, including pairs that a removal brings together ("\r\r\n\n" vanishes
// whole), in one pass. The in-place form returns the remaining length.
QByteArray RemoveCrLf(QByteArrayView text);
qsizetype RemoveCrLfInPlace(std::span<char> text);

// The builder's side: the decrypted layout for two image texts with their true digests, its
// encryption under the key the decoder will derive, and both in one step.
Result<QByteArray> LayOutPackage(QByteArrayView image1Text, QByteArrayView image2Text);
Result<QByteArray> EncryptPackage(QByteArrayView plain, const QString& versionText);
Result<QByteArray> BuildPackage(QByteArrayView image1Text, QByteArrayView image2Text,
                                const QString& versionText);

}  // namespace velmora
