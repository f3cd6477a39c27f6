/*
 * Puts the status line in place first, because the dialog that may follow is modal.
 */
#include "core/view.h"

namespace velmora {

void ShowStatus(MainView& view, const StatusText& text, StatusMode mode) {
    if (mode != StatusMode::Dialog) view.setStatusLine(text.line);
    if (mode != StatusMode::Line) view.showInfoDialog(text.whole);
}

}  // namespace velmora
