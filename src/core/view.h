#pragma once
// What the window's presenter needs of the main window. The Qt window implements it with widgets;
// HeadlessView implements it with plain data for the tests.

#include <QString>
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

class MainView {
public:
    virtual ~MainView() = default;
    // The Busy lamp and the progress bar.
    virtual Lamp busyLamp() const = 0;
    virtual void setBusyLamp(Lamp lamp) = 0;  // repaints at once
    virtual bool progressVisible() const = 0;
    virtual void advanceProgress(int step) = 0;

    virtual void applyCaptions(const WindowCaptions& captions) = 0;
    // Replaces the logo with the picture at path; false (logo kept) when it is no readable picture.
    virtual bool loadLogo(const QString& path) = 0;

    virtual Lamp escLamp() const = 0;
    virtual void setEscLamp(Lamp lamp) = 0;  // repaints at once

    virtual QString caption() const = 0;
    virtual QString statusLine() const = 0;
    // The single-line box cuts a long text; its tooltip holds the whole of it.
    virtual void setStatusLine(const QString& text) = 0;
    // Modal information dialog captioned like the main window.
    virtual void showInfoDialog(const QString& text) = 0;
    // Modal message box with an information icon and OK.
    virtual void showMessageBox(const QString& text, const QString& caption) = 0;
    // Modal message box with a question icon, Yes and No; true for Yes.
    virtual bool askQuestion(const QString& text, const QString& caption) = 0;

    virtual int itemCount(SettingBox box) const = 0;
    virtual QString itemText(SettingBox box, int index) const = 0;
    virtual void setItemText(SettingBox box, int index, const QString& text) = 0;
    virtual int selectedIndex(SettingBox box) const = 0;  // -1: nothing selected
    virtual void setSelectedIndex(SettingBox box, int index) = 0;
    virtual bool settingEnabled(SettingBox box) const = 0;
    // Marks a box whose item differs from the ESC's (held: the ESC's item); empty: unmarked.
    virtual void setSettingUnapplied(SettingBox /*box*/, const QString& /*held*/) {}
    virtual void setSettingEnabled(SettingBox box, bool enabled) = 0;

    virtual bool buttonEnabled(Button button) const = 0;
    virtual void setButtonEnabled(Button button, bool enabled) = 0;

    virtual void clearSoftware() = 0;
    virtual void addSoftware(const QString& versionName) = 0;
    virtual int softwareCount() const = 0;
    virtual void setSoftwareIndex(int index) = 0;
    virtual QString softwareText() const = 0;  // the selected item, empty when none
    virtual bool softwareEnabled() const = 0;
    virtual void setSoftwareEnabled(bool enabled) = 0;

    // The Device menu: the fixed first item stays; later items are the identified ESC's.
    virtual void removeDeviceItemsAfterFirst() = 0;
    virtual void addDeviceItem(const QString& caption) = 0;  // shown checked

    virtual QString versionLabel() const = 0;
    virtual void setVersionLabel(const QString& text) = 0;
    virtual void setWindowEnabled(bool enabled) = 0;
    virtual void setBusyCursor(bool busy) = 0;

    // The supervisor's 100 ms timer.
    virtual bool supervisorTimerEnabled() const = 0;
    virtual void setSupervisorTimer(bool enabled) = 0;

    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressVisible(bool visible) = 0;
    // Which of the images of a release is being written, and which release of the upgrade's way,
    // 1-based; the headless view ignores it.
    virtual void setProgressStage(int /*stage*/, int /*stages*/, int /*step*/ = 1,
                                  int /*steps*/ = 1) {}
    virtual int progressPosition() const = 0;

    // The guidance line: what the tool sees and the next step, or the sentences added to the last
    // status text. Shown as plain text, wrapped to two lines; a longer text is cut there and
    // whole in its tooltip.
    virtual void setGuidance(Guidance state, const QString& text) = 0;
    // Marks the version list's item that the ESC runs now; -1: none of them.
    virtual void setInstalledSoftware(int index) = 0;
    // For each item, the interim versions the rules lead through to reach it; empty: none.
    virtual void setSoftwareWays(const QStringList& /*interims*/) {}
};

// Shows an ESC's value in a box, marks the factory item with "(*)" and enables the box. A value
// beyond the items selects nothing.
void LoadSettingBox(MainView& view, SettingBox box, int factoryIndex, int value);
void EnableSettingBoxes(MainView& view, bool enable);

// Mode 0: status line; 1: dialog only (the line keeps its text); 2: line, then dialog. The status
// line gets text.line, the dialog text.whole; text.more is the caller's to show.
void ShowStatus(MainView& view, const StatusText& text, StatusMode mode);
inline void ShowStatus(MainView& view, const QString& text, StatusMode mode) {
    ShowStatus(view, StatusText::Plain(text), mode);
}

}  // namespace velmora
