#pragma once
// MainView without widgets: the controls as plain data, for driving the window's presenter in the
// tests and the benchmarks.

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
        windowCaption = c.title;
    }
    bool loadLogo(const QString& path) override {
        logoPath = path;
        return true;
    }
    Lamp busyLamp() const override { return busy; }
    void setBusyLamp(Lamp lamp) override;
    bool progressVisible() const override { return progressShown; }
    void advanceProgress(int step) override;

    Lamp escLamp() const override { return esc; }
    void setEscLamp(Lamp lamp) override { esc = lamp; }
    QString caption() const override { return windowCaption; }
    QString statusLine() const override { return status; }
    void setStatusLine(const QString& text) override;
    void showInfoDialog(const QString& text) override;
    void showMessageBox(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override;

    int itemCount(SettingBox box) const override { return combo(box).items.size(); }
    QString itemText(SettingBox box, int index) const override {
        return combo(box).items.value(index);
    }
    void setItemText(SettingBox box, int index, const QString& text) override;
    int selectedIndex(SettingBox box) const override { return combo(box).selected; }
    void setSelectedIndex(SettingBox box, int index) override;
    bool settingEnabled(SettingBox box) const override { return combo(box).enabled; }
    void setSettingEnabled(SettingBox box, bool enabled) override { combo(box).enabled = enabled; }
    void setSettingUnapplied(SettingBox box, const QString& held) override {
        unapplied[static_cast<int>(box)] = held;
    }

    bool buttonEnabled(Button button) const override { return buttons[static_cast<int>(button)]; }
    void setButtonEnabled(Button button, bool enabled) override {
        buttons[static_cast<int>(button)] = enabled;
    }

    void clearSoftware() override {
        software.items.clear();
        software.selected = -1;
    }
    void addSoftware(const QString& versionName) override { software.items << versionName; }
    int softwareCount() const override { return software.items.size(); }
    void setSoftwareIndex(int index) override;
    QString softwareText() const override { return software.items.value(software.selected); }
    bool softwareEnabled() const override { return software.enabled; }
    void setSoftwareEnabled(bool enabled) override { software.enabled = enabled; }

    void removeDeviceItemsAfterFirst() override { deviceItems.resize(1); }
    void addDeviceItem(const QString& caption) override { deviceItems << caption; }

    QString versionLabel() const override { return version; }
    void setVersionLabel(const QString& text) override { version = text; }
    void setWindowEnabled(bool enabled) override { windowEnabled = enabled; }
    void setBusyCursor(bool busy) override { cursorBusy = busy; }
    bool supervisorTimerEnabled() const override { return timer; }
    void setSupervisorTimer(bool enabled) override { timer = enabled; }
    void setProgressMaximum(int maximum) override { progressMax = maximum; }
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override { progressShown = visible; }
    void setProgressStage(int stage, int stages, int /*step*/ = 1, int /*steps*/ = 1) override {
        if (onProgressStage) onProgressStage(stage, stages);
    }
    int progressPosition() const override { return progressPos; }
    void setGuidance(Guidance state, const QString& text) override {
        guidance = state;
        guidanceText = text;
        if (onGuidance) onGuidance(state, text);
    }
    void setInstalledSoftware(int index) override { installedSoftware = index; }
    void setSoftwareWays(const QStringList& interims) override { softwareWays = interims; }

    ComboData& combo(SettingBox box) { return boxes[static_cast<int>(box)]; }
    const ComboData& combo(SettingBox box) const { return boxes[static_cast<int>(box)]; }

    // Plain data, open to the tool and the tests.
    WindowCaptions captions;
    QString logoPath;
    Lamp busy = Lamp::Design;
    Lamp esc = Lamp::Design;
    QString windowCaption = QStringLiteral("Velmora USB LINK");
    QString status;
    QString version = QStringLiteral("Velmora USB LINK ");
    std::array<ComboData, kSettingBoxCount> boxes;
    // The ESC's item of each box marked as changed but not applied; empty: unmarked.
    std::array<QString, kSettingBoxCount> unapplied;
    ComboData software;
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
    QStringList softwareWays;

    struct Message {
        enum Kind { Info, Box, Question } kind;
        QString text;
        QString caption;
    };
    std::vector<Message> messages;
    // Answers questions; default: No.
    std::function<bool(const QString& text)> answer = [](const QString&) { return false; };
    // Optional observers for the tests.
    std::function<void(const QString&)> onStatusLine;
    std::function<void(int position, int maximum)> onProgress;
    std::function<void(int stage, int stages)> onProgressStage;
    std::function<void(Guidance state, const QString& text)> onGuidance;
};

}  // namespace velmora
