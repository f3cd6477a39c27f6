// velmora-link: the tool's operations from the command line.

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "base/output_signals.h"
#include "cli.h"
#include "hid/hidapi_backend.h"
#include "sim/socket_adaptor.h"

namespace {
bool IsSocket(const QString& path) {
    // stat() follows symbolic links, so a link to a socket counts as one; a path that cannot be
    // examined does not.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}
}  // namespace

int main(int argc, char** argv) {
    velmora::KeepRunningOnFailedOutput();
    QCoreApplication app(argc, argv);
    velmora::RealClock clock;
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A virtual adaptor is named unix:SOCKET (or by the socket itself); anything else is a device
    // of the system's, e.g. /dev/hidraw2.
    const auto backendOn = [](const QString& adaptorPath,
                              velmora::Clock& on) -> std::unique_ptr<velmora::HidBackend> {
        // The scheme is tested first, so a unix: name stays virtual even when its socket does not
        // exist. An empty path names no adaptor and goes to the system's backend.
        const bool virtualAdaptor =
            adaptorPath.startsWith(QLatin1String(velmora::kVirtualAdaptorScheme)) ||
            (!adaptorPath.isEmpty() && IsSocket(adaptorPath));
        if (!virtualAdaptor) return velmora::CreateSystemHidBackend();
        return std::make_unique<velmora::SocketHidBackend>(adaptorPath, on);
    };
    // The lambda keeps clock by reference, which holds because clock is declared earlier in main
    // and outlives env. The plain backendOn lets its caller pass another clock.
    velmora::CliEnvironment env{
        clock,
        [&clock, backendOn](const QString& adaptorPath) { return backendOn(adaptorPath, clock); },
        QCoreApplication::applicationDirPath() + QLatin1Char('/'),
        out,
        err,
        ::isatty(STDERR_FILENO) == 1 ? velmora::ErrorStream::Terminal : velmora::ErrorStream::File,
        backendOn,
    };
    QStringList args = app.arguments();
    // The first argument is the program's own name; RunCli gets only the words after it.
    args.removeFirst();
    return velmora::RunCli(args, env);
}
