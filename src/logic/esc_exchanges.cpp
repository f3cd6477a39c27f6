// The exchanges with the ESC as the session runs them: the link layer's operations, with what the
// window shows meanwhile (busy cursor, boxes, progress) and the state they fill.

#include "firmware/catalogue.h"
#include "logic/main_controller.h"
#include "settings/identity.h"

namespace velmora {

void ViewBusyLamp::busyToggled() {
    view_.setBusyLamp(view_.busyLamp() == Lamp::Off ? Lamp::On : Lamp::Off);
}

// An odd number of toggles would leave the lamp lit, so the end of a transfer forces it off.
void ViewBusyLamp::busyEnded() { view_.setBusyLamp(Lamp::Off); }

// The lamp in the view is part of the state here: LoadSoftwareList lights it only when the
// database lists a release for this ESC, and disconnectStep puts it out.
bool MainController::escReady() const {
    return view_.escLamp() == Lamp::On && !state_.productTitle.isEmpty() &&
           !state_.controllerName.isEmpty();
}

SettingsPeer MainController::settingsPeer() {
    // Readiness goes in as a callback, so each call sees the lamp and the identity as they are at
    // that moment.
    return SettingsPeer{link_, state_.productTitle, [this] { return escReady(); }};
}

Result<void> MainController::readIdentity() {
    view_.setBusyCursor(true);
    Result<EscIdentity> identity = ReadIdentity(link_);
    view_.setBusyCursor(false);
    // The cursor is already restored, and a failed read leaves the previous identity in the state
    // untouched.
    if (!identity) return identity.error();
    state_.firmwareVersion = identity->firmwareVersion;
    state_.controllerName = identity->controllerName;
    state_.productTitle = identity->productTitle;
    return {};
}

Result<void> MainController::readSettings() {
    // readFreshEsc must therefore light the lamp before it calls this, or the first read would be
    // refused.
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    view_.setBusyCursor(true);
    Result<void> read = ReadSettings(settingsPeer(), state_.settingsBlock);
    if (read) LoadSettingBoxes();
    view_.setBusyCursor(false);
    return read;
}

void MainController::LoadSettingBoxes() {
    if (!IsSettingsCapable(state_.productTitle)) return;
    for (const auto& slot : kSettingSlots)
        LoadSettingBox(view_, slot.box, slot.factoryIndex, state_.settingsBlock[slot.byte]);
}

Result<void> MainController::writeSettings(SettingBytes bytes) {
    // Left empty for AsInRecord: the bytes in settingsBlock, which applySettings may have just
    // copied from a loaded file, are then the ones to send.
    std::optional<SettingValues> values;
    if (bytes == SettingBytes::FromBoxes) {
        values.emplace();
        // The cast relies on the SettingBox values running from 0 to kSettingBoxCount - 1.
        for (int i = 0; i < kSettingBoxCount; ++i)
            (*values)[i] = view_.selectedIndex(static_cast<SettingBox>(i));
    }
    return WriteSettings(settingsPeer(), state_.settingsBlock, values);
}

Result<void> MainController::restoreEscDefaults() {
    Result<void> restored = RestoreDefaults(settingsPeer(), state_.settingsBlock);
    if (restored) {
        LoadSettingBoxes();
    } else {
        EnableSettingBoxes(view_, false);
    }
    return restored;
}

Result<PreparedFirmware> MainController::prepareFirmware(const QString& versionName) {
    if (!escReady()) return Error{ErrorCode::EscNotReady, QStringLiteral("USB Error")};
    const QString doing = QStringLiteral("preparing %1").arg(versionName);
    auto row =
        FetchPackage(state_.databasePath, state_.controllerName, state_.productTitle, versionName);
    if (!row) return std::move(row).prefixed(doing).error();
    // Set only once the package is found, so a missing release leaves the key and the status line
    // alone.
    state_.messageKey = QStringLiteral("upgrade_drive");
    ShowStatus(view_,
               lang_.message(state_.messageKey) + QStringLiteral("(Version ") + row->version +
                   QStringLiteral(")..."),
               StatusMode::Line);
    auto prepared = DecodeRelease(*row);
    if (!prepared) return std::move(prepared).prefixed(doing).error();
    return prepared;
}

Result<void> MainController::writeFirmware(const PreparedFirmware& firmware) {
    int stage = 0;
    // The bar counts the bytes the ESC acknowledged: the images' weights are their sizes.
    Progress progress([this, &stage](const Progress& root) {
        // step() counts from 0 and the shown stage from 1: with two steps, step 0 shows 1 of 2 and
        // step 1 shows 2 of 2. At step 2 all are done, and the second test prevents a stage 3 of
        // 2.
        if (root.step() + 1 != stage && root.step() < root.steps()) {
            stage = root.step() + 1;
            view_.setProgressStage(stage, root.steps());
        }
        const int done = static_cast<int>(root.done());
        // The view takes increments, so the total becomes a difference: at position 100, a total
        // of 164 advances the bar by 64.
        if (done != view_.progressPosition())
            view_.advanceProgress(done - view_.progressPosition());
    });
    view_.setProgressMaximum(static_cast<int>(firmware.image1.size() + firmware.image2.size()));
    // The callback measures from the view's position, so a value left by an earlier write would
    // distort the first increment.
    view_.setProgressPosition(0);
    view_.setProgressVisible(true);
    Result<void> written = WriteFirmware(link_, firmware, progress);
    view_.setProgressVisible(false);
    return written;
}

}  // namespace velmora
