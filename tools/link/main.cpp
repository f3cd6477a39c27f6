// velmora-link: the tool's operations from the command line.

#include <QCoreApplication>
#include <QTextStream>

#include "cli.h"
#include "hid/hidapi_backend.h"
#include "sim/socket_adaptor.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    velmora::RealClock clock;
    QTextStream out(stdout);
    QTextStream err(stderr);
    velmora::CliEnvironment env{
        clock,
        [&clock](const QString& adaptorPath) -> std::unique_ptr<velmora::HidBackend> {
            if (adaptorPath.isEmpty()) return velmora::CreateSystemHidBackend();
            return std::make_unique<velmora::SocketHidBackend>(adaptorPath, clock);
        },
        QCoreApplication::applicationDirPath() + QLatin1Char('/'),
        out,
        err,
    };
    QStringList args = app.arguments();
    args.removeFirst();
    return velmora::RunCli(args, env);
}
