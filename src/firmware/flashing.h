#pragma once
// Writing one firmware release into the ESC: decode (both digests), then two stages, each opened by
// its own connect handshake.

#include <QByteArray>

#include "base/error.h"
#include "firmware/catalogue.h"
#include "link/progress.h"
#include "link/protocol.h"

namespace velmora {

// A release fetched and decoded, both digests checked: nothing of it has reached the ESC yet.
struct PreparedFirmware {
    QString version;  // the version text stored with the release (part of the package's key)
    QByteArray image1, image2;
    QString name;  // the version name the release is offered under, as the user sees it
};

// Decodes a fetched release and checks that the ESC can take its images. Nothing is sent.
Result<PreparedFirmware> DecodeRelease(const PackageRow& release);

// The two stages, declared on progress as two steps weighted by the images' bytes. A failure says
// its stage by its code (ConnectNotSent, ConnectRefused, NoAnswer, Image1NotWritten,
// Image2NotWritten) with WriteFailureText as its text and the image in its context. A stop
// requested through progress ends the write after the block that runs, or between the images:
// ErrorCode::StoppedOnRequest, "Stopped.".
Result<void> WriteFirmware(LinkProtocol& link, const PreparedFirmware& firmware,
                           Progress& progress);

// The procedure's status text of a failed stage: "Connect Error.", "Return Error.",
// "Communicate Error.", "Program Error.", else "Error.".
QString WriteFailureText(ErrorCode code);

}  // namespace velmora
