/*
 * Shows a status text on the status line, in a dialog or in both, as mode asks.
 */
#include "base/view.h"

namespace velmora {

void ShowStatus(MainView& view, const QString& text, StatusMode mode) {
    if (mode != StatusMode::Dialog) view.setStatusLine(text);
    if (mode != StatusMode::Line) view.showInfoDialog(text);
}

}  // namespace velmora
