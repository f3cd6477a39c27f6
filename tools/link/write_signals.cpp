/*
 * Turns stop signals into a count that a running write can poll, instead of letting them end the
 * process. The constructor saves the current signal actions and installs its own; the handler
 * raises the count and prints a notice, stopRequested() reads the count, and the destructor passes
 * the answer to stopAsked and restores the saved actions. Count, kind and saved actions are
 * file-wide, so two overlapping objects would overwrite each other's state.
 */
#include "write_signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace velmora {

namespace {

// Touched by the handler: lock-free, so async-signal-safe.
std::atomic<int> stopSignals{0};
std::atomic<int> writeKind{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kFirst[] =
    "\nvelmora-link: stopping now may leave the ESC unusable; the write goes on. A second "
    "Ctrl-C (or SIGTERM) stops it after the block being written.\n";
constexpr char kSecondFirmware[] = "\nvelmora-link: stopping after the block being written.\n";
constexpr char kSecondSettings[] = "\nvelmora-link: stopping once this short write has ended.\n";

// N counts the terminating zero of the literal, so N - 1 bytes are written.
template <size_t N>
void Say(const char (&text)[N]) {
    // Nothing to do when the error stream is gone: the count is what matters.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, N - 1);
}

void OnStopSignal(int /*signal*/) {
    // The write in Say can change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    // fetch_add returns the old count, so the first signal gives 1; from the third on nothing is
    // printed.
    const int seen = stopSignals.fetch_add(1) + 1;
    if (seen == 1) {
        Say(kFirst);
    } else if (seen == 2) {
        if (writeKind.load() == static_cast<int>(EscWrite::Firmware)) {
            Say(kSecondFirmware);
        } else {
            Say(kSecondSettings);
        }
    }
    errno = savedErrno;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kSignals)];

}  // namespace

EscWriteSignals::EscWriteSignals(EscWrite kind, bool& stopAsked) : stopAsked_(stopAsked) {
    // Reset before the handler is installed, or two signals from an earlier write would stop this
    // one at once.
    stopSignals = 0;
    writeKind = static_cast<int>(kind);
    struct sigaction counting {};
    counting.sa_handler = OnStopSignal;
    sigemptyset(&counting.sa_mask);
    // One at a time: a SIGTERM during a SIGINT's handler waits for it.
    sigaddset(&counting.sa_mask, SIGINT);
    sigaddset(&counting.sa_mask, SIGTERM);
    // Restartable system calls that the handler interrupts resume rather than fail with EINTR.
    counting.sa_flags = SA_RESTART;
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], kSignals[i] == SIGHUP ? &ignoring : &counting, &previous[i]);
    }
}

EscWriteSignals::~EscWriteSignals() {
    // An earlier true is kept, even if this write saw fewer than two signals.
    stopAsked_ = stopAsked_ || stopRequested();
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

bool EscWriteSignals::stopRequested() const { return stopSignals.load() >= 2; }

}  // namespace velmora
