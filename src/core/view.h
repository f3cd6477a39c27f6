#pragma once
// What the window's presenter needs of the main window. The Qt window implements it with widgets;
// HeadlessView implements it with plain data for the tests.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "base/captions.h"
#include "base/setting_boxes.h"

namespace velmora {

enum class Lamp : uint32_t { Design = 0x008000, Off = 0x004A00, On = 0x00FF00 };

enum class Button { Apply, Defaults, Upgrade };

enum class StatusMode { Line = 0, Dialog = 1, Both = 2 };

// A status text whose first words are what the narrow status line shows; sentences added to them
// (what the ESC runs now, the advice after a failure, where the settings were saved) go to the
// guidance line, which has room for two lines, and a dialog shows the whole text.
struct StatusText {
    QString line;   // the status line's words
    QString more;   // the added sentences; empty: none
    QString whole;  // as a dialog and the command line say it
    static StatusText Plain(const QString& text) { return {text, QString(), text}; }
    // line, then separator and more when there is more.
    static StatusText Joined(const QString& line, const QString& separator, const QString& more) {
        return {line, more, more.isEmpty() ? line : line + separator + more};
    }
};

// What stands between the user and a ready ESC, most basic first; the window shows one line of
// guidance for it and the command-line tool says the same.
// Working: something is being written to the ESC; the line says what.
enum class Guidance { NoAdaptor, CannotOpen, InUse, NoEsc, Unsupported, Ready, Working };

// What a close of the window does: close at once, ask first (a question whose Yes closes), or
// refuse with a notice while firmware is being written.
enum class CloseAction { Close, Ask, Refuse };

// The texts the window words itself (tooltips, marks, its own dialogs), in the language in use;
// the defaults are the English ones it shows before its presenter is attached.
struct WindowTexts {
    QString guidanceName = QStringLiteral("Guidance");
    QString supportReportItem = QStringLiteral("Save Support &Report...");
    QString escLampOn = QStringLiteral("Speed Controller: ready");
    QString escLampOff = QStringLiteral("Speed Controller: not ready");
    QString busyLampOn = QStringLiteral("Busy: data is moving");
    QString busyLampOff = QStringLiteral("Busy: idle");
    QString settingUnapplied = QStringLiteral("Not applied yet; the ESC holds %1.");
    QString softwareOnEsc = QStringLiteral("(on the ESC)");
    QString softwareVia = QStringLiteral("(via %1)");
    QString progressWay = QStringLiteral("Step %1 of %2 \u00B7 image %3 of %4");
    QString helpNoViewer = QStringLiteral(
        "No program for PDF documents was found. Install a PDF viewer to read the user guide:\n%1");
    QString databaseFilter = QStringLiteral("Firmware databases (*.db3);;All files (*)");
    QString fileReplace = QStringLiteral("%1 already exists. Do you want to replace it?");
    QString supportSaved = QStringLiteral(
        "Support report saved as %1. Attach this file to your message; it holds the recent link "
        "frames (without firmware), the adaptors, the ESC's identity and the last messages.");
    QString supportFailed = QStringLiteral("The support report was not saved: %1");
    bool operator==(const WindowTexts&) const = default;
};

// What the window needs besides its controls, decided by the presenter; the window reads nothing
// back from it.
struct WindowFacts {
    uint8_t langIndex = 2;  // the language table's: 1 Chinese, otherwise English
    QString exeDir;         // where the user guide and the topic help are
    WindowTexts texts;
    bool settingsFiles = false;     // File > Save and Load Settings can act on a ready ESC
    QString saveSettingsStart;      // the folder Save Settings starts in; empty: none
    QString loadSettingsStart;      // the file or folder Load Settings starts at; empty: none
    QString suggestedSettingsName;  // "AIRPLANE-C60.json"
    CloseAction close = CloseAction::Close;
    QString closeText;  // Ask: the question; Refuse: the notice
    bool operator==(const WindowFacts&) const = default;
};

// The support report's facts of the session, as they are when it is written.
struct SupportReportFacts {
    QStringList adaptors;  // as listed; the selected one marked
    QString adaptorState;
    QString productTitle, controllerName, firmwareVersion;
    bool escConnected = false;
    QString guidanceState, guidanceText;
    // The last failed upgrade with what was being done ("step 1 of 1: writing 2.0: ..."); empty
    // when none failed.
    QString lastFailure;
};

// The window as its presenter draws it: setters only. The presenter owns what is shown and never
// reads it back; the one answer that comes back is a question's.
class MainView {
public:
    virtual ~MainView() = default;
    // The Busy lamp and the progress bar.
    virtual void setBusyLamp(Lamp lamp) = 0;  // repaints at once

    virtual void applyCaptions(const WindowCaptions& captions) = 0;
    // Replaces the logo with the picture at path; a file that is no readable picture keeps it.
    virtual void loadLogo(const QString& path) = 0;
    virtual void setWindowFacts(const WindowFacts& facts) = 0;

    virtual void setEscLamp(Lamp lamp) = 0;  // repaints at once

    // The single-line box cuts a long text; its tooltip holds the whole of it.
    virtual void setStatusLine(const QString& text) = 0;
    // Modal information dialog captioned like the main window.
    virtual void showInfoDialog(const QString& text) = 0;
    // Modal message box with an information icon and OK.
    virtual void showMessageBox(const QString& text, const QString& caption) = 0;
    // Modal message box with a question icon, Yes and No; true for Yes.
    virtual bool askQuestion(const QString& text, const QString& caption) = 0;

    virtual void setItemText(SettingBox box, int index, const QString& text) = 0;
    virtual void setSelectedIndex(SettingBox box, int index) = 0;  // -1: nothing selected
    // Marks a box whose item differs from the ESC's (held: the ESC's item); empty: unmarked.
    virtual void setSettingUnapplied(SettingBox /*box*/, const QString& /*held*/) {}
    virtual void setSettingEnabled(SettingBox box, bool enabled) = 0;

    virtual void setButtonEnabled(Button button, bool enabled) = 0;

    virtual void clearSoftware() = 0;
    virtual void addSoftware(const QString& versionName) = 0;
    virtual void setSoftwareIndex(int index) = 0;  // -1: nothing selected
    virtual void setSoftwareEnabled(bool enabled) = 0;

    // The Device menu: the fixed first item stays; later items are the identified ESC's.
    virtual void removeDeviceItemsAfterFirst() = 0;
    virtual void addDeviceItem(const QString& caption) = 0;  // shown checked

    virtual void setVersionLabel(const QString& text) = 0;
    virtual void setWindowEnabled(bool enabled) = 0;
    virtual void setBusyCursor(bool busy) = 0;

    // The supervisor's 100 ms timer.
    virtual void setSupervisorTimer(bool enabled) = 0;

    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // Which of the images of a release is being written, and which release of the upgrade's way,
    // 1-based; the headless view ignores it.
    virtual void setProgressStage(int /*stage*/, int /*stages*/, int /*step*/ = 1,
                                  int /*steps*/ = 1) {}

    // The guidance line: what the tool sees and the next step, or the sentences added to the last
    // status text. Shown as plain text, wrapped to two lines; a longer text is cut there and
    // whole in its tooltip.
    virtual void setGuidance(Guidance state, const QString& text) = 0;
    // Marks the version list's item that the ESC runs now; -1: none of them.
    virtual void setInstalledSoftware(int index) = 0;
    // For each item, the interim versions the rules lead through to reach it; empty: none.
    virtual void setSoftwareWays(const QStringList& /*interims*/) {}

    // Help > Save Support Report, once the link is free: writes the report to path with these
    // facts and what the window keeps itself (the messages it showed, the recent frames), then
    // says how it went.
    virtual void writeSupportReport(const QString& /*path*/, const SupportReportFacts& /*facts*/) {}
};

// Mode 0: status line; 1: dialog only (the line keeps its text); 2: line, then dialog. The status
// line gets text.line, the dialog text.whole; text.more is the caller's to show.
void ShowStatus(MainView& view, const StatusText& text, StatusMode mode);
inline void ShowStatus(MainView& view, const QString& text, StatusMode mode) {
    ShowStatus(view, StatusText::Plain(text), mode);
}

}  // namespace velmora
