#pragma once
// The system's font configuration, loaded on a second thread while the application connects to
// the display. The first text of the window would otherwise load it on the user-interface thread:
// several milliseconds of reading and parsing the font configuration files before the first
// paint. Where the platform's fonts are not configured that way it does nothing.

#include <thread>

namespace velmora {

class FontWarmUp {
public:
    // Starts loading. Make it before the application object, so the two overlap.
    FontWarmUp();
    // Waits for the loading, if wait() was not called.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;
    // Waits until the configuration is loaded. Call before the first widget: text laid out while
    // the loading runs would load it a second time instead of using it.
    void wait();

private:
    std::thread thread_;
};

}  // namespace velmora
