#pragma once
// What an operation on the ESC works with: the state record, the window, the link and the clock.

#include "app/lang_table.h"
#include "app/state.h"
#include "app/view.h"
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
