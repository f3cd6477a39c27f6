#pragma once
// The command-line tool, callable in-process so tests can run it against a simulated ESC.

#include <functional>
#include <memory>

#include <QStringList>
#include <QTextStream>

#include "link/clock.h"
#include "link/hid_backend.h"

namespace velmora {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct CliEnvironment {
    Clock& clock;
    // Makes the HID backend: the system's, or a virtual adaptor when adaptorPath is not empty.
    std::function<std::unique_ptr<HidBackend>(const QString& adaptorPath)> makeBackend;
    QString exeDir;  // with trailing separator
    QTextStream& out;
    QTextStream& err;
};

// args excludes the program name.
int RunCli(const QStringList& args, CliEnvironment& env);

}  // namespace velmora
