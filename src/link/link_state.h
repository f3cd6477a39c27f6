#pragma once
// What the link itself keeps between exchanges: the frame bytes, whether the ESC answers, and the
// one-exchange-at-a-time rule.

#include <cstdint>

namespace velmora {

struct LinkState {
    uint8_t frameHead = 0xA5;
    uint8_t frameTail = 0x5A;
    bool escConnected = false;
    // The supervisor's pass is running (a device change waits for it).
    bool pollBusy = false;
    // An exchange with the ESC is running; nothing else may start one.
    bool linkSession = false;
};

// Holds the link for one exchange and gives it back however the scope is left. Refuses when the
// link is already held (taken() is false then, and nothing is changed on leaving).
class LinkSessionGuard {
public:
    explicit LinkSessionGuard(LinkState& state) : state_(state), taken_(!state.linkSession) {
        state_.linkSession = true;
    }
    ~LinkSessionGuard() {
        if (taken_) state_.linkSession = false;
    }
    LinkSessionGuard(const LinkSessionGuard&) = delete;
    LinkSessionGuard& operator=(const LinkSessionGuard&) = delete;
    bool taken() const { return taken_; }

private:
    LinkState& state_;
    bool taken_;
};

}  // namespace velmora
