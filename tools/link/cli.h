#pragma once
// The command-line tool, callable in-process so tests can run it against a simulated ESC.

#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>

#include "link/clock.h"
#include "link/hid_backend.h"

namespace velmora {

// kExitNotConfirmed: the firmware was written, but the ESC did not answer afterwards, so what it
// runs is not known. kExitNoAdaptor: no adaptor found (or none at the path named); kExitNoEsc: the
// adaptor is ready but no ESC answers; kExitRefused: the upgrade rules refuse the way. Scripts
// rely on these numbers: they never change meaning. kExitInterrupted: a write to the ESC stopped
// at the user's request (a second Ctrl-C or SIGTERM), the shells' code of an interrupted program.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitNotConfirmed = 3,
    kExitNoAdaptor = 4,
    kExitNoEsc = 5,
    kExitRefused = 6,
    kExitInterrupted = 130,
};

// Where the error stream goes: a terminal gets a progress bar redrawn in place, anything else one
// line per stage.
enum class ErrorStream { File, Terminal };

struct CliEnvironment {
    Clock& clock;
    // Makes the HID backend: the system's, or a virtual adaptor when adaptorPath is not empty.
    std::function<std::unique_ptr<HidBackend>(const QString& adaptorPath)> makeBackend;
    QString exeDir;  // with trailing separator
    QTextStream& out;
    QTextStream& err;
    ErrorStream errorStream = ErrorStream::File;
    // With several adaptors: the backend of one adaptor whose session runs on clock (a worker's),
    // so a virtual adaptor hands its reports to that worker. Unset: makeBackend.
    std::function<std::unique_ptr<HidBackend>(const QString& adaptorPath, Clock& clock)>
        makeBackendOn{};
};

// args excludes the program name.
int RunCli(const QStringList& args, CliEnvironment& env);

}  // namespace velmora
