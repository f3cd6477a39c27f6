#pragma once
// What the flashing benchmarks share: a release of two images of one byte each in a database, and
// a presenter brought to Ready on its simulated ESC.

#include <QByteArray>
#include <QString>

#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"

namespace velmora {

// Adds release version (name and version text alike) of an AIRPLANE C60 to db: two images of
// imageBytes, filled with fill1 and fill2.
inline bool AddBenchRelease(const QString& db, const char* version, int imageBytes, char fill1,
                            char fill2) {
    const QByteArray image1 = QByteArray(imageBytes, fill1).toHex();
    const QByteArray image2 = QByteArray(imageBytes, fill2).toHex();
    const auto package = BuildPackage(image1, image2, version);
    return package && AddRelease(db, {"AIRPLANE", "C60", version, version, *package}).ok();
}

// Lists the adaptors and runs one supervisor's pass (identify, list, read the settings), with the
// supervisor's timer off; true when the ESC is ready then.
inline bool BringToReady(MainController& controller, HeadlessView& view) {
    controller.create();
    controller.adaptor().enumerateAdaptors();
    view.setSupervisorTimer(false);
    controller.runSupervisorPass();
    return view.esc == Lamp::On;
}

}  // namespace velmora
