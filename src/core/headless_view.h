/*
 * The presenter's calls end in one of three ways: they overwrite a field, append to a list that
 * keeps the order of calls, or go on to an optional observer. Observers run inside the presenter's
 * call, after any field it sets is stored. Selections are checked against the items held at that
 * moment, so a list must be filled before its index is set. Questions are answered at once by a
 * callback, so a command runs through without waiting for a user.
 */
#pragma once
// MainView without widgets: the controls as plain data, for driving the window's presenter in the
// tests and the benchmarks. What the user does goes to the presenter (settingChosen and the
// like), never into these fields.

#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "base/setting_boxes.h"
#include "core/view.h"

namespace velmora {

class HeadlessView : public MainView {
public:
    HeadlessView();

    void applyCaptions(const WindowCaptions& c) override {
        captions = c;
        // Info dialogs carry no caption of their own and are logged under this one.
        windowCaption = c.title;
    }
    void loadLogo(const QString& path) override { logoPath = path; }
    void setWindowFacts(const WindowFacts& f) override { facts = f; }
    void setBusyLamp(Lamp lamp) override;

    void setEscLamp(Lamp lamp) override { esc = lamp; }
    void setStatusLine(const QString& text) override;
    void showInfoDialog(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override;

    void setItemText(SettingBox box, int index, const QString& text) override;
    void setSelectedIndex(SettingBox box, int index) override;
    void setSettingEnabled(SettingBox box, bool enabled) override { combo(box).enabled = enabled; }
    void setSettingUnapplied(SettingBox box, const QString& held) override {
        unapplied[static_cast<int>(box)] = held;
    }

    void setButtonEnabled(Button button, bool enabled) override {
        buttons[static_cast<int>(button)] = enabled;
    }

    void clearSoftware() override {
        software.items.clear();
        // An index into the old list would name a wrong version once new ones are added.
        software.selected = -1;
    }
    void addSoftware(const QString& versionName) override { software.items << versionName; }
    void setSoftwareIndex(int index) override;
    void setSoftwareEnabled(bool enabled) override { software.enabled = enabled; }

    // The first item stands for the adaptor and stays when an ESC is lost; the ESC's line is added
    // after it.
    void removeDeviceItemsAfterFirst() override { deviceItems.resize(1); }
    void addDeviceItem(const QString& caption) override { deviceItems << caption; }

    void setVersionLabel(const QString& text) override { version = text; }
    void setWindowEnabled(bool enabled) override { windowEnabled = enabled; }
    void setBusyCursor(bool busy) override { cursorBusy = busy; }
    void setSupervisorTimer(bool enabled) override { timer = enabled; }
    void setProgressMaximum(int maximum) override { progressMax = maximum; }
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override { progressShown = visible; }
    // Kept in no field: only the observer learns the stage, and the release counts are dropped.
    // Image 1 of 2 in release 2 of 3 arrives as (1, 2).
    void setProgressStage(int stage, int stages, int /*step*/ = 1, int /*steps*/ = 1) override {
        if (onProgressStage) onProgressStage(stage, stages);
    }
    void setGuidance(Guidance state, const QString& text) override {
        guidance = state;
        guidanceText = text;
        if (onGuidance) onGuidance(state, text);
    }
    void setInstalledSoftware(int index) override { installedSoftware = index; }
    void setSoftwareWays(const QStringList& interims) override { softwareWays = interims; }
    // No file is written; the path and the facts are kept for a test to look at.
    void writeSupportReport(const QString& path, const SupportReportFacts& f) override {
        supportReports.push_back({path, f});
    }

    // The box is the array index and is not checked, so it must be one of the kSettingBoxCount
    // boxes.
    ComboData& combo(SettingBox box) { return boxes[static_cast<int>(box)]; }
    const ComboData& combo(SettingBox box) const { return boxes[static_cast<int>(box)]; }
    // The selected version's name; empty when none.
    QString softwareText() const { return software.items.value(software.selected); }

    // Plain data, open to the tool and the tests.
    WindowCaptions captions;
    WindowFacts facts;
    QString logoPath;
    // Neither Off nor On, so the first real colour already counts in busyToggles.
    Lamp busy = Lamp::Design;
    Lamp esc = Lamp::Design;
    QString windowCaption = QStringLiteral("Velmora USB LINK");
    QString status;
    QString version = QStringLiteral("Velmora USB LINK ");
    std::array<ComboData, kSettingBoxCount> boxes;
    // The ESC's item of each box marked as changed but not applied; empty: unmarked.
    std::array<QString, kSettingBoxCount> unapplied;
    ComboData software;
    // Indexed by the value of Button; all start disabled.
    std::array<bool, 3> buttons{};
    QStringList deviceItems{QStringLiteral("USB Link Adaptor")};
    bool windowEnabled = true;
    bool cursorBusy = false;
    bool timer = false;
    int progressMax = 100;
    int progressPos = 0;
    bool progressShown = false;
    int busyToggles = 0;  // how often the Busy lamp changed colour
    Guidance guidance = Guidance::NoAdaptor;
    QString guidanceText;
    int installedSoftware = -1;
    // Taken from the upgrade plans of the versions offered; empty when the planning fails.
    QStringList softwareWays;
    struct SupportReport {
        QString path;
        SupportReportFacts facts;
    };
    std::vector<SupportReport> supportReports;

    struct Message {
        enum Kind { Info, Box, Question } kind;
        QString text;
        QString caption;
    };
    // One list for all three kinds, so the order in which dialogs and questions came can be
    // checked.
    std::vector<Message> messages;
    // Answers questions; default: No.
    std::function<bool(const QString& text)> answer = [](const QString&) { return false; };
    // Optional observers for the tests.
    std::function<void(const QString&)> onStatusLine;
    // Not called when only the maximum changes. A write of 5000 bytes sets the maximum first, so
    // its first call is (0, 5000).
    std::function<void(int position, int maximum)> onProgress;
    std::function<void(int stage, int stages)> onProgressStage;
    std::function<void(Guidance state, const QString& text)> onGuidance;
};

}  // namespace velmora
