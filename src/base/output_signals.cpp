/*
 * Installs one empty handler for SIGPIPE and SIGXFSZ.
 */
#include "base/output_signals.h"

#include <csignal>

namespace velmora {

namespace {

void Nothing(int /*signal*/) {}

}  // namespace

void KeepRunningOnFailedOutput() {
    struct sigaction action {};
    action.sa_handler = Nothing;
    sigemptyset(&action.sa_mask);
    // System calls that these signals interrupt are restarted where the system allows it, rather
    // than failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace velmora
