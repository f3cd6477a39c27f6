#include "gui/font_warm_up.h"

#ifdef VELMORA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace velmora {

FontWarmUp::FontWarmUp() {
#ifdef VELMORA_HAVE_FONTCONFIG
    // Loads the library's default configuration, the one Qt's font database asks for later.
    // Both calls may run at once: the library keeps whichever finishes first.
    thread_ = std::thread([] { FcInit(); });
#endif
}

FontWarmUp::~FontWarmUp() { wait(); }

void FontWarmUp::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace velmora
