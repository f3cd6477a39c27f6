#pragma once
// An output that cannot be written (a closed pipe, a file at its size limit) must be a failed
// write the program can report, never a signal that kills it, perhaps half way through flashing an
// ESC. Every program of ours calls this first thing in main.

namespace velmora {

// SIGPIPE and SIGXFSZ no longer end the process: the write that raised them fails with EPIPE or
// EFBIG instead. They are caught by a handler that does nothing rather than ignored, so programs
// started from ours get the usual defaults again.
void KeepRunningOnFailedOutput();

}  // namespace velmora
