#pragma once
// One ESC's window as its presenter drew it. Each ESC of the workshop draws into a mirror of its
// own, on the window's thread; the mirror keeps the whole picture and passes it on to the real
// window only while its ESC is the one shown. Showing another ESC draws that mirror's picture
// whole. Dialogs and questions always reach the window: a question must never wait unseen.

#include <functional>

#include "core/headless_view.h"

namespace velmora {

// What the workshop's list says of one ESC, worked out from what its presenter drew.
struct EscRow {
    QString adaptor;  // the adaptor's stable name
    Lamp lamp = Lamp::Off;
    QString esc;    // "AIRPLANE VM-40A V1.0"; empty when no ESC is listed
    QString doing;  // its state, the write under way with its share done, or the last result
    bool operator==(const EscRow&) const = default;
};

class MirrorView final : public MainView {
public:
    explicit MirrorView(MainView& window) : window_(window) {}

    // Passes drawings on to the window from now on, after drawing the whole kept picture there;
    // false: keeps them only.
    void show(bool shown);
    bool shown() const { return shown_; }
    // Draws everything kept into view.
    void replay(MainView& view) const;
    const HeadlessView& kept() const { return kept_; }
    bool factsDrawn() const { return factsDrawn_; }

    // The row as the last drawing left it. The ESC's identity comes from its presenter's model
    // (the workshop reads it when the Device menu changes); adaptor is set once.
    EscRow row() const;
    void setAdaptorName(const QString& name) { adaptor_ = name; }
    void setEscIdentity(const QString& esc);
    // Called after a drawing that may change the row.
    std::function<void()> rowMayChange;
    // Called when the presenter lists or loses an ESC: its identity is to be read again.
    std::function<void()> identityMayChange;
    // The window's facts as the window gets them from this mirror (the workshop adds what the
    // other ESCs need, such as refusing to close while one is being written); unset: as drawn.
    std::function<WindowFacts(const WindowFacts&)> factsForWindow;
    // Called after the presenter drew its facts.
    std::function<void()> factsChanged;

    // MainView
    void setBusyLamp(Lamp lamp) override;
    void applyCaptions(const WindowCaptions& c) override;
    void loadLogo(const QString& path) override;
    void setWindowFacts(const WindowFacts& f) override;
    void setEscLamp(Lamp lamp) override;
    void setStatusLine(const QString& text) override;
    void showInfoDialog(const QString& text) override { window_.showInfoDialog(text); }
    void showMessageBox(const QString& text, const QString& caption) override {
        window_.showMessageBox(text, caption);
    }
    bool askQuestion(const QString& text, const QString& caption) override {
        return window_.askQuestion(text, caption);
    }
    void setItemText(SettingBox box, int index, const QString& text) override;
    void setSelectedIndex(SettingBox box, int index) override;
    void setSettingUnapplied(SettingBox box, const QString& held) override;
    void setSettingEnabled(SettingBox box, bool enabled) override;
    void setButtonEnabled(Button button, bool enabled) override;
    void clearSoftware() override;
    void addSoftware(const QString& versionName) override;
    void setSoftwareIndex(int index) override;
    void setSoftwareEnabled(bool enabled) override;
    void removeDeviceItemsAfterFirst() override;
    void addDeviceItem(const QString& caption) override;
    void setVersionLabel(const QString& text) override;
    void setWindowEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    // The supervisor's timer runs on the presenter's worker and never reaches a mirror.
    void setSupervisorTimer(bool /*enabled*/) override {}
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setProgressVisible(bool visible) override;
    void setProgressStage(int stage, int stages, int step, int steps) override;
    void setGuidance(Guidance state, const QString& text) override;
    void setInstalledSoftware(int index) override;
    void setSoftwareWays(const QStringList& interims) override;
    void writeSupportReport(const QString& path, const SupportReportFacts& facts) override {
        window_.writeSupportReport(path, facts);
    }

private:
    // Keeps the drawing, passes it on while shown, and tells whether the row may have changed.
    template <typename Fn>
    void draw(Fn&& fn, bool rowChanges = false) {
        fn(static_cast<MainView&>(kept_));
        if (shown_) fn(window_);
        if (rowChanges && rowMayChange) rowMayChange();
    }
    MainView& window_;
    HeadlessView kept_;
    bool shown_ = false;
    // What HeadlessView does not keep, or keeps without telling whether it was drawn at all.
    bool captionsDrawn_ = false, factsDrawn_ = false;
    struct Stage {
        int stage = 0, stages = 0, step = 1, steps = 1;
    } stage_;
    QString adaptor_, esc_;
};

}  // namespace velmora
