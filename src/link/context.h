#pragma once
// What an operation on the ESC works with: the state record, the window, the link and the clock.

#include "base/lang_table.h"
#include "base/state.h"
#include "base/view.h"
#include "link/clock.h"
#include "link/protocol.h"

namespace velmora {

struct LinkContext {
    AppState& state;
    MainView& view;
    LinkProtocol& link;
    Clock& clock;
    const LangTable& lang;
};

}  // namespace velmora
