// libFuzzer target for DecodePackage, decryption included.
//
// Input: byte 0 picks the mode, byte 1 (mod 33) the length of the version text that follows, the
// rest is the payload:
//   mode 0  the payload is a stored package, decrypted as it comes;
//   mode 1  the payload is a decrypted layout, encrypted here first, so that mutations reach the
//           length fields and digest checks instead of turning into noise;
//   mode 2  the payload is two image texts (a 16-bit split position, then the bytes), laid out
//           with their true digests and encrypted, so that mutations reach the hex decoding.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "firmware/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    if (size < 2) return 0;
    const int mode = data[0] % 3;
    const size_t versionLength = data[1] % 33;
    data += 2;
    size -= 2;
    if (size < versionLength) return 0;
    const QString version = QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                static_cast<qsizetype>(versionLength));
    const QByteArray payload(reinterpret_cast<const char*>(data + versionLength),
                             static_cast<qsizetype>(size - versionLength));

    QByteArray package;
    QByteArray text1;
    QByteArray text2;
    switch (mode) {
        case 0:
            package = payload;
            break;
        case 1:
            package = EncryptPackage(payload, version).value();
            break;
        default: {
            if (payload.size() < 2) return 0;
            const auto split = static_cast<qsizetype>(
                (static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8) %
                (payload.size() - 1));
            text1 = payload.mid(2, split);
            text2 = payload.mid(2 + split);
            package = BuildPackage(text1, text2, version).value();
            break;
        }
    }

    const auto result = DecodePackage(package, version);
    if (mode == 2) {
        // A package laid out by the builder always passes the layout and both digests, and the
        // images are half their texts once CR LF pairs are gone.
        if (const auto* error = std::get_if<Error>(&result)) {
            if (error->text != QLatin1String(kHtoDError)) std::abort();
        } else {
            const auto& images = std::get<DecodedImages>(result);
            if (images.image1.size() != RemoveCrLf(text1).size() / 2 ||
                images.image2.size() != RemoveCrLf(text2).size() / 2) {
                std::abort();
            }
        }
    }
    return 0;
}
