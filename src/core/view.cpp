#include "core/view.h"

namespace velmora {

void ShowStatus(MainView& view, const StatusText& text, StatusMode mode) {
    if (mode != StatusMode::Dialog) view.setStatusLine(text.line);
    if (mode != StatusMode::Line) view.showInfoDialog(text.whole);
}

void LoadSettingBox(MainView& view, SettingBox box, int factoryIndex, int value) {
    static const QString kFactoryMark = QStringLiteral("(*)");
    for (int i = 0; i < view.itemCount(box); ++i) {
        QString text = view.itemText(box, i);
        const qsizetype mark = text.indexOf(kFactoryMark);
        if (mark >= 0) text.truncate(mark);
        if (i == factoryIndex) text += kFactoryMark;
        view.setItemText(box, i, text);
    }
    view.setSettingEnabled(box, true);
    view.setSelectedIndex(box, value < view.itemCount(box) ? value : -1);
}

void EnableSettingBoxes(MainView& view, bool enable) {
    for (int i = 0; i < kSettingBoxCount; ++i)
        view.setSettingEnabled(static_cast<SettingBox>(i), enable);
}

}  // namespace velmora
