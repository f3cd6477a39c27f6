#include "firmware/package.h"

#include <QtEndian>
#include <optional>

#include "firmware/crypto.h"
#include "firmware/hex.h"

namespace velmora {
namespace {

constexpr qsizetype kDigestSize = 32;
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kMinimumSize = kHeaderSize + 2 * kDigestSize;  // 72

std::span<const uint8_t> bytesOf(QByteArrayView view) {
    return {reinterpret_cast<const uint8_t*>(view.data()), static_cast<size_t>(view.size())};
}

std::span<uint8_t> bytesOf(QByteArray& array) {
    return {reinterpret_cast<uint8_t*>(array.data()), static_cast<size_t>(array.size())};
}

// Text length of an image block: the stored block length less its digest; may be negative.
qint64 textLength(const QByteArray& plain, qsizetype offset) {
    return static_cast<qint64>(qFromLittleEndian<quint32>(plain.constData() + offset)) -
           kDigestSize;
}

// Whether the text's digest is the stored one; an error only when no digest could be made.
Result<bool> digestMatches(QByteArrayView text, QByteArrayView stored) {
    const Result<QString> digest = DigestHex(text);
    if (!digest) return digest.error();
    return digest->toLatin1() == stored;
}

Error damaged(const char* text) {
    return Error{ErrorCode::PackageDamaged, QString::fromLatin1(text)};
}

// Image of an image text inside the decrypted package (its digest was checked before). nullopt
// when it is no hex text. Images run to megabytes: the usual form (digit pairs in CR LF lines) is
// decoded in one pass; any other form is compacted where it lies and decoded as a whole.
std::optional<QByteArray> decodeImage(std::span<char> text) {
    // Every byte of the image is written before it is returned, so no zero fill is needed.
    QByteArray lines(static_cast<qsizetype>(text.size() / 2), Qt::Uninitialized);
    const qsizetype count =
        HexLinesToBytes(QByteArrayView(text.data(), text.size()), bytesOf(lines));
    if (count > 0) {
        lines.truncate(count);
        return lines;
    }
    const qsizetype length = RemoveCrLfInPlace(text);
    QByteArray image(length / 2, Qt::Uninitialized);
    if (HexToBytes(QByteArrayView(text.data(), length), bytesOf(image)) <= 0) return std::nullopt;
    return image;
}

}  // namespace

QByteArray PackageKeyText(qsizetype packageSize, const QString& versionText) {
    return QByteArray::number(packageSize) + versionText.toLatin1();
}

Result<void> DecryptPackage(QByteArrayView keyText, std::span<const uint8_t> package,
                            std::span<uint8_t> out) {
    return EaxDecrypt(AesCipher(), keyText, kPackageNonce, package, out);
}

Result<QString> DigestHex(QByteArrayView bytes) { return HashToHex(Md5Hash(), bytes); }

qsizetype RemoveCrLfInPlace(std::span<char> text) {
    // Removing pairs in any order reaches the same text, so a stack that cancels an LF against a
    // CR just below it gives the result of the repeated search from the start, in linear time.
    // The stack never outgrows the part already read, so it can live in the same buffer.
    size_t top = 0;
    for (const char c : text) {
        if (c == '\n' && top != 0 && text[top - 1] == '\r') {
            --top;
        } else {
            text[top++] = c;
        }
    }
    return static_cast<qsizetype>(top);
}

QByteArray RemoveCrLf(QByteArrayView text) {
    QByteArray out(text.data(), text.size());
    out.truncate(RemoveCrLfInPlace({out.data(), static_cast<size_t>(out.size())}));
    return out;
}

Result<DecodedImages> DecodePackage(const QByteArray& package, const QString& versionText) {
    const qsizetype n = package.size();
    const QByteArray key = PackageKeyText(n, versionText);
    // EAX writes every byte of the output, so the buffer is not zero-filled first.
    QByteArray plain(n, Qt::Uninitialized);
    if (auto decrypted = DecryptPackage(key, bytesOf(package), bytesOf(plain)); !decrypted) {
        return decrypted.error();
    }

    if (n < kMinimumSize) return damaged(kFileError);
    const qint64 l1 = textLength(plain, 0);
    const qint64 l2 = textLength(plain, 4);
    if (l1 < 0 || l2 < 0 || kMinimumSize + l1 + l2 > n) return damaged(kFileError);

    const qsizetype at1 = kHeaderSize;
    const qsizetype at2 = kHeaderSize + kDigestSize + l1;
    const QByteArrayView whole(plain);
    const struct {
        qsizetype at;
        qint64 length;
        const char* mismatch;
    } texts[] = {{at1, l1, kHash1Error}, {at2, l2, kHash2Error}};
    for (const auto& t : texts) {
        const Result<bool> matches =
            digestMatches(whole.sliced(t.at, t.length), whole.sliced(t.at + t.length, kDigestSize));
        if (!matches) return matches.error();
        if (!*matches) return damaged(t.mismatch);
    }

    auto image1 = decodeImage({plain.data() + at1, static_cast<size_t>(l1)});
    if (!image1) return damaged(kHtoDError);
    auto image2 = decodeImage({plain.data() + at2, static_cast<size_t>(l2)});
    if (!image2) return damaged(kHtoDError);
    return DecodedImages{std::move(*image1), std::move(*image2)};
}

Result<QByteArray> LayOutPackage(QByteArrayView image1Text, QByteArrayView image2Text) {
    const Result<QString> digest1 = DigestHex(image1Text);
    if (!digest1) return digest1.error();
    const Result<QString> digest2 = DigestHex(image2Text);
    if (!digest2) return digest2.error();
    QByteArray plain;
    plain.reserve(kMinimumSize + image1Text.size() + image2Text.size());
    char field[4];
    qToLittleEndian<quint32>(static_cast<quint32>(image1Text.size() + kDigestSize), field);
    plain.append(field, 4);
    qToLittleEndian<quint32>(static_cast<quint32>(image2Text.size() + kDigestSize), field);
    plain.append(field, 4);
    plain.append(image1Text);
    plain.append(digest1->toLatin1());
    plain.append(image2Text);
    plain.append(digest2->toLatin1());
    return plain;
}

Result<QByteArray> EncryptPackage(QByteArrayView plain, const QString& versionText) {
    return EaxEncrypt(AesCipher(), PackageKeyText(plain.size(), versionText), kPackageNonce, plain);
}

Result<QByteArray> BuildPackage(QByteArrayView image1Text, QByteArrayView image2Text,
                                const QString& versionText) {
    const Result<QByteArray> plain = LayOutPackage(image1Text, image2Text);
    if (!plain) return plain.error();
    return EncryptPackage(*plain, versionText);
}

}  // namespace velmora
