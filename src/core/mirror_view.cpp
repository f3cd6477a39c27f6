/*
 * Stands between one ESC's presenter and the window that several ESCs can share. Each call is kept
 * in kept_ whether or not this ESC is the one shown, and the window is drawn only while it is.
 * When the ESC comes to the front, show() replays the kept state into the window, after which
 * calls go straight through. The same kept state gives row(), the ESC's short line in a list, and
 * the callbacks tell the owner when that line, the facts or the identity may have changed.
 */
#include "core/mirror_view.h"

namespace velmora {

// Replays only on the change from hidden to shown; a second show(true) draws nothing again. Hiding
// leaves the window alone, for whichever view is shown next.
void MirrorView::show(bool shown) {
    if (shown && !shown_) replay(window_);
    shown_ = shown;
}

// Draws the whole kept state over whatever the window held. The order matters: lists are filled
// before the indexes that point into them, and the progress maximum is set before the position.
void MirrorView::replay(MainView& view) const {
    const HeadlessView& k = kept_;
    // Facts and captions are drawn only once they have been set, so default values never replace
    // what the window shows.
    if (factsDrawn_) view.setWindowFacts(factsForWindow ? factsForWindow(k.facts) : k.facts);
    if (captionsDrawn_) view.applyCaptions(k.captions);
    if (!k.logoPath.isEmpty()) view.loadLogo(k.logoPath);
    view.setBusyLamp(k.busy);
    view.setEscLamp(k.esc);
    view.setStatusLine(k.status);
    for (int b = 0; b < kSettingBoxCount; ++b) {
        const auto box = static_cast<SettingBox>(b);
        const ComboData& c = k.combo(box);
        for (int i = 0; i < c.items.size(); ++i) view.setItemText(box, i, c.items[i]);
        // After the item texts, since the index refers to them.
        view.setSelectedIndex(box, c.selected);
        view.setSettingEnabled(box, c.enabled);
        view.setSettingUnapplied(box, k.unapplied[static_cast<size_t>(b)]);
    }
    for (int b = 0; b < static_cast<int>(k.buttons.size()); ++b) {
        view.setButtonEnabled(static_cast<Button>(b), k.buttons[static_cast<size_t>(b)]);
    }
    // Cleared first, or the versions of the ESC shown before would stay in the list. The ways, the
    // installed mark and the selection follow once the list is complete.
    view.clearSoftware();
    for (const QString& v : k.software.items) view.addSoftware(v);
    view.setSoftwareWays(k.softwareWays);
    view.setInstalledSoftware(k.installedSoftware);
    view.setSoftwareIndex(k.software.selected);
    view.setSoftwareEnabled(k.software.enabled);
    view.removeDeviceItemsAfterFirst();
    // Starts at 1 because the window keeps its own first item: with three kept items, the second
    // and third are added.
    for (qsizetype i = 1; i < k.deviceItems.size(); ++i) view.addDeviceItem(k.deviceItems[i]);
    view.setVersionLabel(k.version);
    view.setWindowEnabled(k.windowEnabled);
    view.setBusyCursor(k.cursorBusy);
    view.setProgressMaximum(k.progressMax);
    view.setProgressPosition(k.progressPos);
    // Stage 0 means that no stage was reported since the progress was last hidden, so there is
    // none to draw.
    if (stage_.stage > 0)
        view.setProgressStage(stage_.stage, stage_.stages, stage_.step, stage_.steps);
    view.setProgressVisible(k.progressShown);
    view.setGuidance(k.guidance, k.guidanceText);
}

// Built from the kept state alone, so it is right for hidden ESCs too. Running progress wins over
// everything else, and a ready ESC with a name and no status leaves doing empty.
EscRow MirrorView::row() const {
    EscRow r;
    r.adaptor = adaptor_;
    r.lamp = kept_.esc == Lamp::On ? Lamp::On : Lamp::Off;
    // The first device item is not an ESC, so the identity is shown only when another item follows
    // it.
    r.esc = kept_.deviceItems.size() > 1 ? esc_ : QString();
    if (kept_.progressShown) {
        // The guidance line names the version being written while it runs.
        const int share = kept_.progressMax > 0
                              ? static_cast<int>(100LL * kept_.progressPos / kept_.progressMax)
                              : 0;
        // The share first: a narrow row cuts the end of the line.
        r.doing = QStringLiteral("%1 % \u00B7 %2").arg(share).arg(kept_.guidanceText);
    } else if (kept_.guidance == Guidance::Ready && kept_.status.isEmpty() && !r.esc.isEmpty()) {
        // Its name and version are the row's first line; the lamp's words say the rest.
    } else if (kept_.guidance == Guidance::Working || kept_.status.isEmpty()) {
        // While work is running the guidance wins over an older status, and it also fills in when
        // there is no status.
        r.doing = kept_.guidanceText;
    } else {
        r.doing = kept_.status;  // the last result
    }
    return r;
}

void MirrorView::setEscIdentity(const QString& esc) {
    // The same identity again causes no redraw of the row.
    if (esc == esc_) return;
    esc_ = esc;
    if (rowMayChange) rowMayChange();
}

void MirrorView::setBusyLamp(Lamp lamp) {
    draw([=](MainView& v) { v.setBusyLamp(lamp); });
}
void MirrorView::applyCaptions(const WindowCaptions& c) {
    captionsDrawn_ = true;
    draw([&](MainView& v) { v.applyCaptions(c); });
}
// The text is captured by reference, here and in the other setters that take strings, so draw has
// to run the function before it returns and must not store it.
void MirrorView::loadLogo(const QString& path) {
    draw([&](MainView& v) { v.loadLogo(path); });
}
// Does not go through draw, because the two sides differ: kept_ gets the facts as given, and the
// window gets them after factsForWindow. Replay can then apply that function afresh. factsChanged
// is called for hidden ESCs as well.
void MirrorView::setWindowFacts(const WindowFacts& f) {
    factsDrawn_ = true;
    kept_.setWindowFacts(f);
    if (shown_) window_.setWindowFacts(factsForWindow ? factsForWindow(f) : f);
    if (factsChanged) factsChanged();
}
void MirrorView::setEscLamp(Lamp lamp) {
    // The setters that pass true change something row() reads.
    draw([=](MainView& v) { v.setEscLamp(lamp); }, true);
}
void MirrorView::setStatusLine(const QString& text) {
    draw([&](MainView& v) { v.setStatusLine(text); }, true);
}
void MirrorView::setItemText(SettingBox box, int index, const QString& text) {
    draw([&](MainView& v) { v.setItemText(box, index, text); });
}
void MirrorView::setSelectedIndex(SettingBox box, int index) {
    draw([=](MainView& v) { v.setSelectedIndex(box, index); });
}
void MirrorView::setSettingUnapplied(SettingBox box, const QString& held) {
    draw([&](MainView& v) { v.setSettingUnapplied(box, held); });
}
void MirrorView::setSettingEnabled(SettingBox box, bool enabled) {
    draw([=](MainView& v) { v.setSettingEnabled(box, enabled); });
}
void MirrorView::setButtonEnabled(Button button, bool enabled) {
    draw([=](MainView& v) { v.setButtonEnabled(button, enabled); });
}
void MirrorView::clearSoftware() {
    draw([](MainView& v) { v.clearSoftware(); });
}
void MirrorView::addSoftware(const QString& versionName) {
    draw([&](MainView& v) { v.addSoftware(versionName); });
}
void MirrorView::setSoftwareIndex(int index) {
    draw([=](MainView& v) { v.setSoftwareIndex(index); });
}
void MirrorView::setSoftwareEnabled(bool enabled) {
    draw([=](MainView& v) { v.setSoftwareEnabled(enabled); });
}
void MirrorView::removeDeviceItemsAfterFirst() {
    draw([](MainView& v) { v.removeDeviceItemsAfterFirst(); }, true);
    // Called after the draw, so whoever listens finds the device list already changed.
    if (identityMayChange) identityMayChange();
}
void MirrorView::addDeviceItem(const QString& caption) {
    draw([&](MainView& v) { v.addDeviceItem(caption); }, true);
    if (identityMayChange) identityMayChange();
}
void MirrorView::setVersionLabel(const QString& text) {
    draw([&](MainView& v) { v.setVersionLabel(text); });
}
void MirrorView::setWindowEnabled(bool enabled) {
    draw([=](MainView& v) { v.setWindowEnabled(enabled); });
}
void MirrorView::setBusyCursor(bool busy) {
    draw([=](MainView& v) { v.setBusyCursor(busy); });
}
void MirrorView::setProgressMaximum(int maximum) {
    draw([=](MainView& v) { v.setProgressMaximum(maximum); });
}
// With a maximum of 200, going from 50 to 51 stays at 25 percent and leaves the row alone; 52
// makes it 26 and redraws it.
void MirrorView::setProgressPosition(int position) {
    // The row shows the share done: redrawn only when its whole percent moves.
    const int before =
        kept_.progressMax > 0 ? static_cast<int>(100LL * kept_.progressPos / kept_.progressMax) : 0;
    // Changes kept_, so the old share has to be taken before this call and the new one after it.
    draw([=](MainView& v) { v.setProgressPosition(position); });
    const int after =
        kept_.progressMax > 0 ? static_cast<int>(100LL * kept_.progressPos / kept_.progressMax) : 0;
    // row() shows the share only while progress is visible, so a hidden change needs no redraw.
    if (before != after && kept_.progressShown && rowMayChange) rowMayChange();
}
void MirrorView::setProgressVisible(bool visible) {
    // Forgotten when progress is hidden, so a later replay does not draw the stage of a finished
    // run.
    if (!visible) stage_ = {};
    draw([=](MainView& v) { v.setProgressVisible(visible); }, true);
}
void MirrorView::setProgressStage(int stage, int stages, int step, int steps) {
    // Kept beside kept_, for replay to draw when the ESC is shown in the middle of a run.
    stage_ = {stage, stages, step, steps};
    draw([=](MainView& v) { v.setProgressStage(stage, stages, step, steps); });
}
void MirrorView::setGuidance(Guidance state, const QString& text) {
    draw([&](MainView& v) { v.setGuidance(state, text); }, true);
}
void MirrorView::setInstalledSoftware(int index) {
    draw([=](MainView& v) { v.setInstalledSoftware(index); });
}
void MirrorView::setSoftwareWays(const QStringList& interims) {
    draw([&](MainView& v) { v.setSoftwareWays(interims); });
}

}  // namespace velmora
