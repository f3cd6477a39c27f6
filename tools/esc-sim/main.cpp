// velmora-esc-sim: a simulated ESC served on a virtual adaptor until SIGTERM or SIGINT.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <optional>

#include "base/output_signals.h"
#include "link/clock.h"
#include "link/event_loop_pump.h"
#include "replay.h"
#include "sim/simulated_esc.h"
#include "sim/socket_adaptor.h"

namespace {

using velmora::EscProfile;
using velmora::Fault;

// The read end is [0], watched by the event loop in main; the write end is [1], used by OnSignal.
// Both are -1 until main opens the pipe.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one,
// QCoreApplication::quit() is not, so the handler only leaves a byte and the event loop does the
// quitting.
void OnSignal(int) {
    char byte = 1;
    // The result can be ignored: the pipe does not block, and if it is full there are already
    // bytes waiting that will end the program.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Returns the exit code for a usage error, so that main can report and leave in one statement.
int Usage(const QString& message) {
    std::fprintf(stderr, "velmora-esc-sim: %s\nTry 'velmora-esc-sim --help'.\n",
                 qPrintable(message));
    return 2;
}

// Turns two hex digits per byte into a record, first digit pair first. Text of another length or
// with a character that is not a hex digit gives nullopt, so separators such as spaces are refused
// too.
std::optional<std::array<uint8_t, velmora::kSettingsRecordSize>> ParseRecord(const QString& hex) {
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    if (hex.size() != 2 * static_cast<int>(velmora::kSettingsRecordSize)) return std::nullopt;
    for (QChar c : hex) {
        // QByteArray::fromHex skips characters it does not know instead of failing. Without this
        // check a mistyped digit would give fewer bytes and leave the end of the record zero.
        if (!digits.contains(c)) return std::nullopt;
    }
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    std::array<uint8_t, velmora::kSettingsRecordSize> record{};
    // The copy cannot run past the array: the length check above fixes the number of digits at
    // twice its size, and all of them are valid.
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

// Bytes 0x0a 0xff become "0A FF".
QString Hex(const velmora::Frame& frame) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()))
            .toHex(' ')
            .toUpper());
}

}  // namespace

int main(int argc, char** argv) {
    velmora::KeepRunningOnFailedOutput();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-esc-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a simulated ESC on a virtual USB Link Adaptor: a Unix-domain SOCK_SEQPACKET "
        "socket at PATH that the tool connects to with --adaptor unix:PATH.\n"
        "Exit codes: 0 after SIGTERM or SIGINT, 1 when the socket cannot be served, 2 usage."));
    parser.addHelpOption();
    // Two names for one option: --socket works like --listen, and lookups through this object find
    // either.
    QCommandLineOption listen({QStringLiteral("listen"), QStringLiteral("socket")},
                              QStringLiteral("Socket path to serve (required)."),
                              QStringLiteral("PATH"));
    QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Product title (AIRPLANE)."),
                             QStringLiteral("T"));
    QCommandLineOption controller(QStringLiteral("controller"),
                                  QStringLiteral("Controller name (SIM-CTRL)."),
                                  QStringLiteral("C"));
    QCommandLineOption version(QStringLiteral("version"),
                               QStringLiteral("Firmware version text (1.00)."),
                               QStringLiteral("V"));
    QCommandLineOption afterUpgrade(
        QStringLiteral("after-upgrade"),
        QStringLiteral("Firmware version reported once both images have arrived."),
        QStringLiteral("V2"));
    QCommandLineOption settings(QStringLiteral("settings"),
                                QStringLiteral("Settings record as 32 hex digits."),
                                QStringLiteral("HEX16"));
    QCommandLineOption factory(QStringLiteral("factory"),
                               QStringLiteral("Factory settings record as 32 hex digits."),
                               QStringLiteral("HEX16"));
    QCommandLineOption identityLength(QStringLiteral("identity-length"),
                                      QStringLiteral("Bytes of the identity block served (48)."),
                                      QStringLiteral("N"));
    QCommandLineOption delay(QStringLiteral("delay"),
                             QStringLiteral("Reply delay in milliseconds (0)."),
                             QStringLiteral("MS"));
    QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Inject a fault, repeatable: KIND[:COUNT][@AFTER][=CODE] with KIND one of "
                       "silence, wrong-ack, bad-checksum, repeat-block, ack-bad-in-read, "
                       "refuse-blocks, bad-head, unplug, silence-after-upgrade; COUNT a number or "
                       "'forever'; AFTER the "
                       "host frames to let pass first; CODE the decimal link code of the wrong "
                       "acknowledgement or of the refused blocks."),
        QStringLiteral("SPEC"));
    QCommandLineOption verbose(QStringLiteral("verbose"),
                               QStringLiteral("Print every frame on stderr."));
    QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Play the ESC's side of a trace (or a support report) instead of the "
                       "simulated ESC, with the recorded pauses up to 10 s each; ends once the "
                       "tool has gone, exit code 0 only when the whole trace was played."),
        QStringLiteral("TRACE"));
    QCommandLineOption fast(QStringLiteral("fast"),
                            QStringLiteral("With --replay: answer at once, not after the recorded "
                                           "gaps."));
    QCommandLineOption replayAdaptor(
        QStringLiteral("replay-adaptor"),
        QStringLiteral("With --replay of a trace of several adaptors: the adaptor whose ESC to "
                       "play, by the name its lines are marked with."),
        QStringLiteral("NAME"));
    parser.addOptions({listen, title, controller, version, afterUpgrade, settings, factory,
                       identityLength, delay, fault, verbose, replay, fast, replayAdaptor});

    // parse() rather than process(): process() would print its own message and exit with 1 on a
    // bad option, while a usage error here has to end with 2.
    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser.errorText());
    // Answered before the checks for required and paired options, so that --help works without
    // --listen.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Usage(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments()[0]));
    }
    if (!parser.isSet(listen)) return Usage(QStringLiteral("--listen PATH is required"));
    // Options that have a meaning only in a replay are refused without one, rather than silently
    // ignored.
    if (parser.isSet(fast) && !parser.isSet(replay))
        return Usage(QStringLiteral("--fast goes with --replay"));
    if (parser.isSet(replayAdaptor) && !parser.isSet(replay))
        return Usage(QStringLiteral("--replay-adaptor goes with --replay"));

    // Options that are not given leave the profile's defaults in place. The profile and the faults
    // go to the simulated ESC only; with --replay they are still checked, but not passed on.
    EscProfile profile;
    if (parser.isSet(title)) profile.productTitle = parser.value(title).toLatin1();
    if (parser.isSet(controller)) profile.controllerName = parser.value(controller).toLatin1();
    if (parser.isSet(version)) profile.firmwareVersion = parser.value(version).toLatin1();
    if (parser.isSet(afterUpgrade))
        profile.versionAfterUpgrade = parser.value(afterUpgrade).toLatin1();
    // Both records follow the same rule, so one loop pairs each option with the profile field it
    // fills. The pointers let it write straight into the profile.
    for (auto [option, record] :
         {std::pair{&settings, &profile.settings}, std::pair{&factory, &profile.factorySettings}}) {
        if (!parser.isSet(*option)) continue;
        auto parsed = ParseRecord(parser.value(*option));
        if (!parsed)
            return Usage(QStringLiteral("--%1 needs 32 hex digits").arg(option->names()[0]));
        *record = *parsed;
    }
    bool ok = true;
    if (parser.isSet(identityLength)) {
        // Text that is not a whole number clears ok and gives 0, which is itself a valid length,
        // so ok has to be tested as well as the range. Both ends count: 0 and 512 pass, -1 and 513
        // do not.
        int n = parser.value(identityLength).toInt(&ok);
        if (!ok || n < 0 || n > 512)
            return Usage(QStringLiteral("--identity-length needs 0 to 512"));
        // The cast comes after the check for negative values; -1 would otherwise become a huge
        // size.
        profile.identityLength = static_cast<size_t>(n);
    }
    if (parser.isSet(delay)) {
        // The unsigned conversion also fails on a negative number, so "-5" ends in the usage error
        // below.
        profile.replyDelayMs = parser.value(delay).toUInt(&ok);
        if (!ok) return Usage(QStringLiteral("--delay needs a number of milliseconds"));
    }
    std::vector<Fault> faults;
    // Faults keep the order in which they were given. One bad SPEC ends the program before a
    // socket is opened.
    for (const QString& spec : parser.values(fault)) {
        auto parsed = velmora::ParseFault(spec);
        if (!parsed) return Usage(QStringLiteral("bad --fault '%1'").arg(spec));
        faults.push_back(*parsed);
    }

    // Opened before the handlers are installed, so that OnSignal finds a valid descriptor.
    // O_NONBLOCK keeps a handler from hanging on a full pipe.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("velmora-esc-sim: pipe");
        return 1;
    }
    // The braces zero the structure, so no flags are set; without SA_RESTART a blocking system
    // call may return early with EINTR when a signal arrives.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A signal that comes before the event loop runs is not lost: its byte stays in the pipe and
    // the notifier fires once the loop starts. Calling quit() before exec() would have had no
    // effect.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });

    QString path = parser.value(listen);
    int exitCode = 0;
    if (parser.isSet(replay)) {
        // RunReplay runs the event loop itself, so the notifier above ends a replay as well, and
        // its result becomes the exit code.
        exitCode = velmora::RunReplay(
            {parser.value(replay), path,
             parser.isSet(fast) ? velmora::ReplayPace::Fast : velmora::ReplayPace::Recorded,
             parser.isSet(verbose), parser.value(replayAdaptor)});
    } else {
        // Declared first and therefore destroyed last: the clock outlives the pump and the server
        // that are built on it.
        velmora::RealClock clock;
        // The device side runs on the event loop; its replies are due through the clock.
        velmora::EventLoopPump pump(clock);
        velmora::SocketAdaptorServer server(path, clock, profile);
        // Faults and callbacks are in place before listen(), so they already apply to the first
        // frame of the first connection.
        server.esc().addFaults(faults);
        if (parser.isSet(verbose)) {
            server.onTraffic = [](const velmora::Frame& frame, bool fromHost) {
                // Both labels are five characters wide, which keeps the bytes of the two
                // directions in line.
                std::fprintf(stderr, "%s %s\n", fromHost ? "host>" : "esc< ",
                             qPrintable(Hex(frame)));
            };
            server.onUnplug = [] { std::fputs("unplugged\n", stderr); };
        }
        // An empty text means success.
        if (QString error = server.listen(); !error.isEmpty()) {
            std::fprintf(stderr, "velmora-esc-sim: %s\n", qPrintable(error));
            return 1;
        }
        // Printed only once the socket is being served, so a script can wait for this line before
        // it connects. The flush matters there: stdout into a pipe is buffered, and the line would
        // otherwise stay unseen while the loop runs.
        std::printf("listening on %s\n", qPrintable(path));
        std::fflush(stdout);
        // quit() makes exec() return 0, the exit code for an end by signal.
        exitCode = QCoreApplication::exec();
    }  // the server removes its socket file
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return exitCode;
}
