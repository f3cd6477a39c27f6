/*
 * Keeps in memory what a window would display, so operations can run without one and their effects
 * can be read afterwards. Setters store the new value first and then call the matching callback,
 * if one is set. Dialogs do not wait for anybody: they are appended to one message list in the
 * order shown, and questions get their reply from the answer callback.
 */
#include "app/headless_view.h"

namespace velmora {

// The number is the index of the item selected at the start, the one marked (*): 1 picks
// "Middle(*)" in the third box. The order of the boxes must match SettingLabels().
std::array<ComboData, kSettingBoxCount> InitialSettingBoxes() {
    return {{
        {{"Li-XX(*)", "NiXX"}, 0, false},
        {{"Off(*)", "On"}, 0, false},
        {{"Low", "Middle(*)", "High"}, 1, false},
        {{"Slow down(*)", "Cut off"}, 0, false},
        {{"Low(*)", "Middle", "High"}, 0, false},
        {{"Normal(*)", "Soft"}, 0, false},
        {{"Off(*)", "On"}, 0, false},
    }};
}

const std::array<QString, kSettingBoxCount>& SettingLabels() {
    static const std::array<QString, kSettingBoxCount> labels{
        "Battery Type", "Brake",      "Timing Mode",  "Cut Off Type",
        "Low Batt. Protection", "Start Mode", "Governor Mode"};
    return labels;
}

HeadlessView::HeadlessView() : boxes(InitialSettingBoxes()) {}

// Counts changes only; setting the same lamp state again leaves the counter alone.
void HeadlessView::setBusyLamp(Lamp lamp) {
    if (lamp != busy) ++busyToggles;
    busy = lamp;
}

void HeadlessView::advanceProgress(int step) { setProgressPosition(progressPos + step); }

void HeadlessView::setProgressPosition(int position) {
    progressPos = position;
    if (onProgress) onProgress(progressPos, progressMax);
}

void HeadlessView::setStatusLine(const QString& text) {
    status = text;
    if (onStatusLine) onStatusLine(text);
}

void HeadlessView::showInfoDialog(const QString& text) {
    messages.push_back({Message::Info, text, windowCaption});
}

void HeadlessView::showMessageBox(const QString& text, const QString& caption) {
    messages.push_back({Message::Box, text, caption});
}

// Recorded before the reply is fetched, so the question is already in the list while answer runs.
bool HeadlessView::askQuestion(const QString& text, const QString& caption) {
    messages.push_back({Message::Question, text, caption});
    return answer(text);
}

void HeadlessView::setItemText(SettingBox box, int index, const QString& text) {
    auto& c = combo(box);
    if (index >= 0 && index < c.items.size()) c.items[index] = text;
}

// An index outside the list clears the selection: with three items, 3 is stored as -1.
void HeadlessView::setSelectedIndex(SettingBox box, int index) {
    auto& c = combo(box);
    c.selected = (index >= 0 && index < c.items.size()) ? index : -1;
}

void HeadlessView::setSoftwareIndex(int index) {
    software.selected = (index >= 0 && index < software.items.size()) ? index : -1;
}

// Line skips the dialog and Dialog skips the status line; any other mode does both, status line
// first.
void ShowStatus(MainView& view, const QString& text, StatusMode mode) {
    if (mode != StatusMode::Dialog) view.setStatusLine(text);
    if (mode != StatusMode::Line) view.showInfoDialog(text);
}

}  // namespace velmora
