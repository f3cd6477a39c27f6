#include "firmware/flashing.h"

#include <utility>

#include "firmware/catalogue.h"
#include "firmware/package.h"

namespace velmora {

namespace {

constexpr uint32_t kConnectPause = 50;
constexpr uint32_t kImageSettle = 1000;

enum class Stage { Image1, Image2 };

// One stage: up to ten connect handshakes, then the image. status keeps its text when the stage is
// left because the link was given up; true when the image was written.
bool RunStage(LinkContext& ctx, Stage stage, const QByteArray& image, QString& status) {
    ctx.view.setProgressStage(stage == Stage::Image1 ? 1 : 2, 2);
    for (int attempts = 0;;) {
        PumpDelay(ctx.clock, kConnectPause);
        if (attempts >= 10 || !ctx.state.escConnected || !ctx.state.linkSession) return false;
        if (!ctx.link.SendCommand(LinkCode::CMD_CONNECT)) {
            status = QStringLiteral("Connect Error.");
            return false;
        }
        if (ctx.link.WaitAck(LinkCode::ACK_CONNECT) != kAckExpected) {
            status = QStringLiteral("Return Error.");
            ++attempts;
            continue;
        }
        const LinkCode code =
            stage == Stage::Image1 ? LinkCode::DATA_IMAGE_1 : LinkCode::DATA_IMAGE_2;
        if (ctx.link.WriteBlocks(code, reinterpret_cast<const uint8_t*>(image.constData()),
                                 static_cast<size_t>(image.size()), kImageSettle)) {
            return true;
        }
        status = stage == Stage::Image1 ? QStringLiteral("Communicate Error.")
                                        : QStringLiteral("Program Error.");
        return false;
    }
}

}  // namespace

Result<PreparedFirmware> PrepareFirmware(LinkContext& ctx, const QString& versionName) {
    if (ctx.view.escLamp() != Lamp::On || ctx.state.productTitle.isEmpty() ||
        ctx.state.controllerName.isEmpty()) {
        return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    }
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row = FetchPackage(ctx.state.databasePath, ctx.state.controllerName,
                            ctx.state.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    const PackageRow& release = *row;

    ctx.state.messageKey = QStringLiteral("upgrade_drive");
    ShowStatus(ctx.view,
               ctx.lang.message(ctx.state.messageKey) + QStringLiteral("(Version ") +
                   release.version + QStringLiteral(")..."),
               StatusMode::Line);

    // Both digests are checked before the first frame goes out.
    auto decoded = DecodePackage(release.package, release.version);
    if (!decoded) {
        Error error = decoded.error();
        // The crypto library's refusal shows as the procedure's default status; its own words
        // stay in the context.
        if (error.code == ErrorCode::CryptoUnavailable) {
            error.context.append(std::exchange(error.text, QStringLiteral("Error.")));
        }
        return error.prefix(doing);
    }
    DecodedImages& images = *decoded;
    for (const QByteArray* image : {&images.image1, &images.image2}) {
        if (!FitsBlockIndexes(static_cast<size_t>(image->size()))) {
            return Error{ErrorCode::ImageTooLarge,
                         QStringLiteral("Image too large: %1 bytes; the ESC takes at most %2.")
                             .arg(image->size())
                             .arg((kMaxBlockIndex + 1) * kBlockSize - 1),
                         {doing}};
        }
    }
    return PreparedFirmware{release.version, std::move(images.image1), std::move(images.image2)};
}

QString WriteFirmware(LinkContext& ctx, const PreparedFirmware& firmware) {
    QString status = QStringLiteral("Error.");
    ctx.view.setProgressMaximum(static_cast<int>(firmware.image1.size() + firmware.image2.size()));
    ctx.view.setProgressPosition(0);
    ctx.view.setProgressVisible(true);
    if (RunStage(ctx, Stage::Image1, firmware.image1, status) &&
        RunStage(ctx, Stage::Image2, firmware.image2, status)) {
        status.clear();
    }
    ctx.view.setProgressVisible(false);
    return status;
}

QString ProgramFirmware(LinkContext& ctx, const QString& versionName) {
    const Result<PreparedFirmware> prepared = PrepareFirmware(ctx, versionName);
    if (!prepared) return prepared.error().text;
    return WriteFirmware(ctx, *prepared);
}

}  // namespace velmora
