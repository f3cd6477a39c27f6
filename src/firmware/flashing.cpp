#include "firmware/flashing.h"

#include <utility>

#include "firmware/package.h"

namespace velmora {

namespace {

constexpr uint32_t kConnectPause = 50;
constexpr uint32_t kImageSettle = 1000;

enum class Stage { Image1, Image2 };

// How a stage ended; a failed one says why by its code.
struct StageEnd {
    enum class Kind { Written, Failed, Stopped } kind = Kind::Written;
    ErrorCode code = ErrorCode::NoAnswer;
};

// One stage: the handshake, then the image. refused counts the connects refused since the write
// began: a stage left because the link was given up keeps an earlier refusal as its reason.
StageEnd RunStage(LinkProtocol& link, Stage stage, const QByteArray& image, Progress& progress,
                  int& refused) {
    using Kind = StageEnd::Kind;
    // A stop asked for during image 1's last block comes before image 2's handshake.
    if (progress.stopHere()) return {Kind::Stopped};
    Progress& bytes = progress.child();
    bytes.setTotal(static_cast<uint64_t>(image.size()));
    const HandshakeResult shake =
        link.Handshake({kConnectPause, HandshakeRules::Needs::SessionAndConnection, {}});
    refused += shake.refused;
    if (shake.end == HandshakeEnd::NotSent) return {Kind::Failed, ErrorCode::ConnectNotSent};
    if (shake.end != HandshakeEnd::Connected)
        return {Kind::Failed, refused > 0 ? ErrorCode::ConnectRefused : ErrorCode::NoAnswer};
    const LinkCode code = stage == Stage::Image1 ? LinkCode::DATA_IMAGE_1 : LinkCode::DATA_IMAGE_2;
    if (link.WriteBlocks(code, reinterpret_cast<const uint8_t*>(image.constData()),
                         static_cast<size_t>(image.size()), kImageSettle, &bytes)) {
        progress.stepDone();
        return {Kind::Written};
    }
    if (bytes.stoppedOnRequest()) return {Kind::Stopped};
    return {Kind::Failed,
            stage == Stage::Image1 ? ErrorCode::Image1NotWritten : ErrorCode::Image2NotWritten};
}

}  // namespace

QString WriteFailureText(ErrorCode code) {
    switch (code) {
        case ErrorCode::ConnectNotSent:
            return QStringLiteral("Connect Error.");
        case ErrorCode::ConnectRefused:
            return QStringLiteral("Return Error.");
        case ErrorCode::Image1NotWritten:
            return QStringLiteral("Communicate Error.");
        case ErrorCode::Image2NotWritten:
            return QStringLiteral("Program Error.");
        default:
            break;
    }
    return QStringLiteral("Error.");
}

Result<PreparedFirmware> DecodeRelease(const PackageRow& release) {
    // Both digests are checked before the first frame goes out.
    auto decoded = DecodePackage(release.package, release.version);
    if (!decoded) {
        Error error = decoded.error();
        // The crypto library's refusal shows as the procedure's default status; its own words
        // stay in the context.
        if (error.code == ErrorCode::CryptoUnavailable) {
            error.context.append(std::exchange(error.text, QStringLiteral("Error.")));
        }
        return error;
    }
    DecodedImages& images = *decoded;
    for (const QByteArray* image : {&images.image1, &images.image2}) {
        if (!FitsBlockIndexes(static_cast<size_t>(image->size()))) {
            return Error{ErrorCode::ImageTooLarge,
                         QStringLiteral("Image too large: %1 bytes; the ESC takes at most %2.")
                             .arg(image->size())
                             .arg((kMaxBlockIndex + 1) * kBlockSize - 1)};
        }
    }
    return PreparedFirmware{release.version, std::move(images.image1), std::move(images.image2)};
}

Result<void> WriteFirmware(LinkProtocol& link, const PreparedFirmware& firmware,
                           Progress& progress) {
    progress.addStep(static_cast<uint64_t>(firmware.image1.size()), QStringLiteral("image 1"));
    progress.addStep(static_cast<uint64_t>(firmware.image2.size()), QStringLiteral("image 2"));
    int refused = 0;
    StageEnd end = RunStage(link, Stage::Image1, firmware.image1, progress, refused);
    int image = 1;
    if (end.kind == StageEnd::Kind::Written) {
        image = 2;
        end = RunStage(link, Stage::Image2, firmware.image2, progress, refused);
    }
    switch (end.kind) {
        case StageEnd::Kind::Written:
            return {};
        case StageEnd::Kind::Stopped:
            return Error{ErrorCode::StoppedOnRequest, QStringLiteral("Stopped.")};
        case StageEnd::Kind::Failed:
            break;
    }
    return Error{
        end.code, WriteFailureText(end.code), {QStringLiteral("writing image %1 of 2").arg(image)}};
}

}  // namespace velmora
