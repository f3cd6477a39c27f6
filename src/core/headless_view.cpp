/*
 * Stores what the presenter draws and logs dialogs instead of opening them; list indexes are
 * checked against the items present, and a callback answers the questions.
 */
#include "core/headless_view.h"

namespace velmora {

HeadlessView::HeadlessView() : boxes(InitialSettingBoxes()) {}

void HeadlessView::setBusyLamp(Lamp lamp) {
    // Compared before the field is overwritten, so redrawing the same colour is not counted.
    if (lamp != busy) ++busyToggles;
    busy = lamp;
}

void HeadlessView::setProgressPosition(int position) {
    progressPos = position;
    // Called after the position is stored, so an observer that reads the fields sees the new one.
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

bool HeadlessView::askQuestion(const QString& text, const QString& caption) {
    messages.push_back({Message::Question, text, caption});
    // Logged first: the callback finds its question last in messages.
    return answer(text);
}

void HeadlessView::setItemText(SettingBox box, int index, const QString& text) {
    auto& c = combo(box);
    if (index >= 0 && index < c.items.size()) c.items[index] = text;
}

void HeadlessView::setSelectedIndex(SettingBox box, int index) {
    auto& c = combo(box);
    // With three items, index 3 or -1 selects nothing.
    c.selected = (index >= 0 && index < c.items.size()) ? index : -1;
}

void HeadlessView::setSoftwareIndex(int index) {
    software.selected = (index >= 0 && index < software.items.size()) ? index : -1;
}

}  // namespace velmora
