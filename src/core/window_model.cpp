// The presenter's model of the window: it draws every change into the view and keeps what it drew,
// so nothing is read back from the window. Also the window's facts (its own texts, the settings
// files' dialogs, what a close does) and the support report's facts.

#include <QDir>
#include <QFileInfo>

#include "core/main_controller.h"
#include "settings/identity.h"

namespace velmora {

namespace {

// Fixed English wording that bypasses the language table; the report carries it beside the
// guidance text built with that table.
QString GuidanceName(Guidance g) {
    switch (g) {
        case Guidance::NoAdaptor:
            return QStringLiteral("no adaptor");
        case Guidance::CannotOpen:
            return QStringLiteral("adaptor cannot be opened");
        case Guidance::InUse:
            return QStringLiteral("adaptor in use");
        case Guidance::NoEsc:
            return QStringLiteral("no ESC answering");
        case Guidance::Unsupported:
            return QStringLiteral("ESC not in the database");
        case Guidance::Ready:
            return QStringLiteral("ready");
        case Guidance::Working:
            return QStringLiteral("writing to the ESC");
    }
    // Reached only by a value outside the enum, since each named state returns above.
    return {};
}

QString AdaptorStateText(const AdaptorAccess& adaptor) {
    switch (adaptor.status()) {
        case AdaptorStatus::NoAdaptor:
            return QStringLiteral("no adaptor");
        case AdaptorStatus::CannotOpen:
            return QStringLiteral("cannot be opened by this user");
        case AdaptorStatus::InUse:
            return QStringLiteral("in use by another program (%1)").arg(adaptor.heldBy());
        case AdaptorStatus::Open:
            return QStringLiteral("open");
    }
    return {};
}

// Shown, not asked, when a close comes while firmware is being written.
const QString kFlashRunning =
    QStringLiteral("A firmware upgrade is running. Please wait until it has finished.");

}  // namespace

// Joins title and controller with a hyphen, then cleans the result: "AIRPLANE" and "C60/2" give
// "AIRPLANE-C60_2.json". An empty controller name still leaves the hyphen, as in "AIRPLANE-.json".
QString SuggestedSettingsFileName(const EscModel& esc) {
    QString name = esc.productTitle + QLatin1Char('-') + esc.controllerName;
    // The names come from the ESC: only plain characters make it into a file name.
    for (QChar& c : name) {
        // The letter test is Unicode's, so an accented letter stays, while spaces, dots and
        // slashes turn into underscores.
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    // Added after the loop, which would otherwise replace the dot.
    return name + QStringLiteral(".json");
}

// Takes in a choice made in the window, so only the model is updated and the view is not told to
// select it again. An index outside the items is stored as -1, nothing selected; the unapplied
// marks are then renewed from the new selection.
void MainController::settingChosen(SettingBox box, int index) {
    ComboData& c = model_.boxes[static_cast<int>(box)];
    c.selected = index >= 0 && index < c.items.size() ? index : -1;
    markUnapplied();
}

// Keeps -1 for an index outside the list; upgradeFirmware then looks up an empty version name
// instead of reading past the end.
void MainController::versionChosen(int index) {
    model_.version = index >= 0 && index < model_.versions.size() ? index : -1;
}

// The model's copy lets upgradeFirmware remember the line before it starts and put it back when
// nothing was written.
void MainController::drawStatus(const QString& text) {
    model_.status = text;
    view_.setStatusLine(text);
}

void MainController::drawEscLamp(Lamp lamp) {
    // Must be stored before refreshFacts runs, which reads the lamp from the model to decide
    // whether the settings files can be used.
    model_.esc = lamp;
    view_.setEscLamp(lamp);
    refreshFacts();  // the settings files act on a ready ESC
}

void MainController::drawBusyLamp(Lamp lamp) {
    // Every pass puts the lamp out: the window is woken only when it changes.
    if (lamp == model_.busy) return;
    model_.busy = lamp;
    view_.setBusyLamp(lamp);
}

void MainController::drawButtons(bool enabled) {
    for (Button b : {Button::Apply, Button::Defaults, Button::Upgrade}) {
        model_.buttons[static_cast<int>(b)] = enabled;
        view_.setButtonEnabled(b, enabled);
    }
}

void MainController::drawBoxEnabled(SettingBox box, bool enabled) {
    model_.boxes[static_cast<int>(box)].enabled = enabled;
    view_.setSettingEnabled(box, enabled);
}

// Same range rule as settingChosen, but the selection goes out to the view and the unapplied marks
// are left as they are.
void MainController::drawSelected(SettingBox box, int index) {
    ComboData& c = model_.boxes[static_cast<int>(box)];
    c.selected = index >= 0 && index < c.items.size() ? index : -1;
    view_.setSelectedIndex(box, c.selected);
}

// reportWhenFree reads the model's flag to learn whether the supervisor was running, so the timer
// should be switched through here.
void MainController::drawTimer(bool enabled) {
    model_.timer = enabled;
    view_.setSupervisorTimer(enabled);
}

void MainController::drawCaptions() {
    const WindowCaptions captions = lang_.captions();
    model_.caption = captions.title;
    view_.applyCaptions(captions);
}

// Redraws one box for a connected ESC: item texts, enabled state, then selection. With items "Off"
// and "On" and factoryIndex 1 the texts become "Off" and "On(*)"; a factoryIndex that matches no
// item marks none.
void MainController::drawSettingBox(SettingBox box, int factoryIndex, int value) {
    static const QString kFactoryMark = QStringLiteral("(*)");
    // The items' names without the designed boxes' marks: the ESC's factory values may differ.
    static const auto kNames = [] {
        // Runs once, on the first call; later calls share the stripped names.
        auto boxes = InitialSettingBoxes();
        for (ComboData& designed : boxes) {
            for (QString& item : designed.items) {
                if (item.endsWith(kFactoryMark)) item.chop(kFactoryMark.size());
            }
        }
        return boxes;
    }();
    ComboData& c = model_.boxes[static_cast<int>(box)];
    const QStringList& names = kNames[static_cast<int>(box)].items;
    // Each text is rebuilt from the bare name, so repeated calls neither pile up marks nor leave
    // one on a former factory item.
    for (int i = 0; i < c.items.size(); ++i) {
        c.items[i] = i == factoryIndex ? names[i] + kFactoryMark : names[i];
        view_.setItemText(box, i, c.items[i]);
    }
    drawBoxEnabled(box, true);
    // A value with no item, such as 255 in a box of three, shows as nothing selected.
    drawSelected(box, value < c.items.size() ? value : -1);
}

// Follows the same mode rules as ShowStatus, but goes through drawStatus so the model's copy of
// the line stays true.
void MainController::say(const StatusText& text, StatusMode mode) {
    if (mode != StatusMode::Dialog) drawStatus(text.line);
    if (mode != StatusMode::Line) view_.showInfoDialog(text.whole);
}

// A default-built WindowTexts supplies the English fallback for each key.
WindowTexts MainController::windowTexts() const {
    const WindowTexts d;
    const auto text = [this](const char* key, const QString& fallback) {
        return lang_.text(QLatin1String(key), fallback);
    };
    WindowTexts t;
    t.guidanceName = text("guidance_name", d.guidanceName);
    t.supportReportItem = text("help_menu_support_report", d.supportReportItem);
    t.escLampOn = text("lamp_esc_on", d.escLampOn);
    t.escLampOff = text("lamp_esc_off", d.escLampOff);
    t.busyLampOn = text("lamp_busy_on", d.busyLampOn);
    t.busyLampOff = text("lamp_busy_off", d.busyLampOff);
    t.settingUnapplied = text("setting_unapplied", d.settingUnapplied);
    t.softwareOnEsc = text("software_on_esc", d.softwareOnEsc);
    t.softwareVia = text("software_via", d.softwareVia);
    t.progressWay = text("upgrade_progress_way", d.progressWay);
    t.helpNoViewer = text("help_no_viewer", d.helpNoViewer);
    t.databaseFilter = text("db_file_filter", d.databaseFilter);
    t.fileReplace = text("file_replace", d.fileReplace);
    t.supportSaved = text("support_saved", d.supportSaved);
    t.supportFailed = text("support_failed", d.supportFailed);
    return t;
}

// Builds the next facts from the last ones and sends them only when something differs, so frequent
// calls do not disturb the window. factsDrawn_ forces the first call through even if the facts
// equal the defaults.
void MainController::refreshFacts(Facts which) {
    WindowFacts next = facts_;
    if (next.langIndex != lang_.langIndex() || !factsDrawn_) {
        next.langIndex = lang_.langIndex();
        next.texts = windowTexts();
    }
    next.exeDir = session_.exeDir();
    // Save and Load act on the ESC the window shows as ready.
    next.settingsFiles = model_.esc == Lamp::On;
    // Finding the start folders looks at the disk, so other refreshes keep the previous answers.
    if (which == Facts::All || !factsDrawn_) {
        next.saveSettingsStart = settingsFileStart(SettingsFileAction::Save);
        next.loadSettingsStart = settingsFileStart(SettingsFileAction::Load);
    }
    next.suggestedSettingsName = SuggestedSettingsFileName(esc());
    // Stopping a write would leave the ESC without a working firmware. During any other
    // exchange a close asks nothing: no question may wait inside one.
    next.closeText.clear();
    if (session_.flashing()) {
        next.close = CloseAction::Refuse;
        next.closeText = kFlashRunning;
    } else if (!linkBusy()) {
        // Nothing is written on quitting, so no edit is excused as about to be applied.
        next.closeText = lostEditsQuestion(EditsLostBy::Quit, std::nullopt);
    }
    // During an exchange other than flashing the text is still empty here, which gives Close.
    if (!session_.flashing())
        next.close = next.closeText.isEmpty() ? CloseAction::Close : CloseAction::Ask;
    if (factsDrawn_ && next == facts_) return;
    factsDrawn_ = true;
    facts_ = next;
    view_.setWindowFacts(facts_);
}

SupportReportFacts MainController::supportFacts() {
    SupportReportFacts f;
    const AdaptorAccess& adaptor = session_.adaptor();
    const QStringList listed = adaptor.listTexts();
    for (int i = 0; i < listed.size(); ++i)
        f.adaptors << (i == adaptor.selectedIndex() ? QStringLiteral("* ") : QStringLiteral("  ")) +
                          listed[i];
    f.adaptorState = AdaptorStateText(adaptor);
    f.productTitle = esc().productTitle;
    f.controllerName = esc().controllerName;
    f.firmwareVersion = esc().firmwareVersion;
    f.escConnected = session_.link().escConnected();
    const GuidanceFacts facts = guidanceFacts();
    // State and text come from the same snapshot of facts, so they cannot disagree in the report.
    const Guidance g = GuidanceFor(facts);
    f.guidanceState = GuidanceName(g);
    f.guidanceText = GuidanceText(lang_, g, facts);
    if (const auto& failure = session_.lastUpgradeFailure()) f.lastFailure = failure->detail();
    return f;
}

void MainController::saveSupportReport(const QString& path) { reportWhenFree(path, 0, false); }

// Tries again by posting itself until the link is free or the waiting limit is reached. waited
// adds up the requested delays, not measured time.
void MainController::reportWhenFree(const QString& path, uint32_t waited, bool supervisorWasOn) {
    if (linkBusy()) {
        if (waited >= kSupportReportWaitMs) {
            if (supervisorWasOn) drawTimer(true);
            tell(lang_.text(QStringLiteral("support_busy"),
                            QStringLiteral("The link is busy. Save the support report when the "
                                           "transfer has finished.")));
            return;
        }
        // No new pass starts while we wait, so the one running is the last before the report.
        if (model_.timer) {
            // Passed along through the retries, because the next round finds the timer already
            // off.
            supervisorWasOn = true;
            drawTimer(false);
        }
        // The path is captured by value: the caller's string may be gone when the retry runs.
        session_.clock().post(kSupportReportRetryMs, [this, path, waited, supervisorWasOn] {
            reportWhenFree(path, waited + kSupportReportRetryMs, supervisorWasOn);
        });
        return;
    }
    view_.writeSupportReport(path, supportFacts());
    // Restarted only if this wait stopped it, and after the facts were gathered.
    if (supervisorWasOn) drawTimer(true);
}

}  // namespace velmora
