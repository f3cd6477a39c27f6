#include "firmware/flashing.h"

#include <utility>

#include "firmware/package.h"

namespace velmora {

namespace {

constexpr uint32_t kConnectPause = 50;
constexpr uint32_t kImageSettle = 1000;

enum class Stage { Image1, Image2 };
enum class StageEnd { Written, Failed, Stopped };

// One stage: the handshake, then the image. status keeps its text when the stage is left because
// the link was given up (a reason from an earlier stage stands).
StageEnd RunStage(LinkProtocol& link, Stage stage, const QByteArray& image, Progress& progress,
                  QString& status) {
    // A stop asked for during image 1's last block comes before image 2's handshake.
    if (progress.stopHere()) return StageEnd::Stopped;
    Progress& bytes = progress.child();
    bytes.setTotal(static_cast<uint64_t>(image.size()));
    const HandshakeResult shake =
        link.Handshake({kConnectPause, HandshakeRules::Needs::SessionAndConnection, {}});
    if (shake.refused > 0) status = QStringLiteral("Return Error.");
    if (shake.end == HandshakeEnd::NotSent) status = QStringLiteral("Connect Error.");
    if (shake.end != HandshakeEnd::Connected) return StageEnd::Failed;
    const LinkCode code = stage == Stage::Image1 ? LinkCode::DATA_IMAGE_1 : LinkCode::DATA_IMAGE_2;
    if (link.WriteBlocks(code, reinterpret_cast<const uint8_t*>(image.constData()),
                         static_cast<size_t>(image.size()), kImageSettle, &bytes)) {
        progress.stepDone();
        return StageEnd::Written;
    }
    if (bytes.stoppedOnRequest()) return StageEnd::Stopped;
    status = stage == Stage::Image1 ? QStringLiteral("Communicate Error.")
                                    : QStringLiteral("Program Error.");
    return StageEnd::Failed;
}

}  // namespace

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
    QString status = QStringLiteral("Error.");
    StageEnd end = RunStage(link, Stage::Image1, firmware.image1, progress, status);
    if (end == StageEnd::Written)
        end = RunStage(link, Stage::Image2, firmware.image2, progress, status);
    switch (end) {
        case StageEnd::Written:
            return {};
        case StageEnd::Stopped:
            return Error{ErrorCode::StoppedOnRequest, QStringLiteral("Stopped.")};
        case StageEnd::Failed:
            break;
    }
    return Error{ErrorCode::LinkFailed, status};
}

}  // namespace velmora
