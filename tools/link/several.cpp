#include "several.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <mutex>

#include "core/latch.h"
#include "core/session_worker.h"

namespace velmora {

namespace {

// How long the command waits for all adaptors to end: far beyond the longest upgrade, whose every
// wait is bounded on its own.
constexpr uint32_t kAllEndedWaitMs = 60 * 60 * 1000;

// The adaptors of all parts as one backend: each part's own backend (a virtual adaptor's hands its
// reports to that part's worker) lists only the adaptor of that part.
class PartsBackend final : public HidBackend {
public:
    void add(const QString& path, std::unique_ptr<HidBackend> backend) {
        members_.push_back({AdaptorChoice::Path(path), std::move(backend)});
    }
    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> all;
        for (Member& m : members_) {
            for (HidDeviceInfo& d : m.backend->enumerate()) {
                const bool listed = std::any_of(all.begin(), all.end(), [&](const auto& known) {
                    return known.path == d.path;
                });
                if (m.choice.admits(d.path) && !listed) all.push_back(std::move(d));
            }
        }
        return all;
    }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        for (Member& m : members_) {
            if (m.choice.admits(info.path)) return m.backend->checkOut(info);
        }
        return nullptr;
    }
    void setOnDeviceChange(std::function<void()> handler) override {
        for (Member& m : members_) m.backend->setOnDeviceChange(handler);
    }
    void start() override {
        for (Member& m : members_) m.backend->start();
    }

private:
    struct Member {
        AdaptorChoice choice;
        std::unique_ptr<HidBackend> backend;
    };
    std::vector<Member> members_;
};

// One adaptor's error stream: each whole line goes on to the common one at once, behind the
// adaptor's name, so the progress of several adaptors can be told apart as it happens.
class PrefixedLines final : public QIODevice {
public:
    PrefixedLines(QTextStream& sink, std::mutex& mutex, QString prefix)
        : sink_(sink), mutex_(mutex), prefix_(std::move(prefix)) {
        open(QIODevice::WriteOnly);
    }
    // A last line without its end.
    void finish() {
        if (!pending_.isEmpty()) writeData("\n", 1);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        pending_.append(data, size);
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            // "velmora-link: NAME: why", as any message of the program begins.
            static const QString kProgram = QStringLiteral("velmora-link: ");
            if (line.startsWith(kProgram)) {
                line.insert(kProgram.size(), prefix_);
            } else {
                line.prepend(prefix_);
            }
            const std::lock_guard lock(mutex_);
            sink_ << line << "\n";
            sink_.flush();
        }
        return size;
    }

private:
    QTextStream& sink_;
    std::mutex& mutex_;
    QString prefix_;
    QByteArray pending_;
};

// Everything one adaptor's command works with; its result is kept until all have ended.
struct Part {
    Part(CommandContext& whole, const QString& path, const QString& name, SessionWorker& worker,
         AdaptorHub& hub, WriteGate& gate, std::mutex& errMutex)
        : errDevice(whole.env.err, errMutex, name + QStringLiteral(": ")),
          outStream(&out),
          errStream(&errDevice),
          args(whole.args),
          env{worker.clock(),         whole.env.makeBackend, whole.env.exeDir, outStream, errStream,
              ErrorStream::File,  // one line per stage, not a bar
              whole.env.makeBackendOn},
          output(outStream, errStream, whole.output.form()),
          call{env, args, whole.operands, output, nullptr, whole.commandUsage},
          part{hub, worker.clock(), gate} {
        args.adaptor = path;
        args.adaptors = {path};
        args.allAdaptors = false;
        call.part = &part;
    }
    QString out;
    PrefixedLines errDevice;
    QTextStream outStream, errStream;
    Arguments args;
    CliEnvironment env;
    Output output;
    CommandContext call;
    AdaptorPart part;
    int rc = kExitFailure;
    bool ended = false;
};

}  // namespace

NamedAdaptors AdaptorsOfCommandLine(CommandContext& call) {
    QStringList paths = call.args.adaptors;
    if (call.args.allAdaptors) {
        const std::unique_ptr<HidBackend> system = call.env.makeBackend(QString());
        for (const HidDeviceInfo& d : system->enumerate()) {
            const QString path = QString::fromStdString(d.path);
            if (IsUsbLinkAdaptor(d) && !paths.contains(path)) paths << path;
        }
        if (paths.isEmpty())
            return {{}, {Failure::NoAdaptor, QStringLiteral("no USB Link Adaptor found")}};
    }
    return {paths, {}};
}

int MostSeriousExit(const std::vector<int>& codes) {
    static constexpr std::array kOrder{kExitInterrupted,  kExitUsage,   kExitFailure,
                                       kExitNotConfirmed, kExitRefused, kExitNoEsc,
                                       kExitNoAdaptor};
    int most = kExitOk;
    auto rank = [](int code) {
        const auto* at = std::find(kOrder.begin(), kOrder.end(), code);
        // An unknown failure is a failure.
        return at == kOrder.end() ? 2 : static_cast<int>(at - kOrder.begin());
    };
    for (int code : codes) {
        if (code == kExitOk) continue;
        if (most == kExitOk || rank(code) < rank(most)) most = code;
    }
    return most;
}

int RunOnSeveral(CommandContext& call, const QStringList& paths, int (*run)(CommandContext&),
                 EscWrite kind) {
    const size_t count = static_cast<size_t>(paths.size());
    // First made, last gone: the backends and sessions run on the workers' clocks.
    std::vector<std::unique_ptr<SessionWorker>> workers;
    auto parts = std::make_unique<PartsBackend>();
    for (const QString& path : paths) {
        workers.push_back(std::make_unique<SessionWorker>());
        parts->add(path, call.env.makeBackendOn
                             ? call.env.makeBackendOn(path, workers.back()->clock())
                             : call.env.makeBackend(path));
    }
    std::unique_ptr<HidBackend> backend = std::move(parts);
    if (call.trace) {
        backend = std::make_unique<TracingHidBackend>(std::move(backend), call.trace,
                                                      TraceMarks::ByAdaptor);
    }
    AdaptorHub hub(std::move(backend));

    // Each adaptor by its stable name: its USB port, or the path when it is not present.
    const std::vector<HidDeviceInfo> present = hub.adaptors();
    QStringList names;
    for (const QString& path : paths) {
        const AdaptorChoice choice = AdaptorChoice::Path(path);
        const auto found = std::find_if(present.begin(), present.end(),
                                        [&](const auto& d) { return choice.admits(d.path); });
        names << (found == present.end() ? path : StableAdaptorName(*found));
    }

    std::mutex errMutex;
    WriteGate gate(count, kind, call.stopAsked);
    Latch ended(count);
    std::vector<std::unique_ptr<Part>> work;
    for (size_t i = 0; i < count; ++i) {
        work.push_back(std::make_unique<Part>(call, paths[static_cast<qsizetype>(i)],
                                              names[static_cast<qsizetype>(i)], *workers[i], hub,
                                              gate, errMutex));
    }
    for (size_t i = 0; i < count; ++i) {
        Part& p = *work[i];
        workers[i]->start();
        workers[i]->post([&p, &ended, run] {
            p.rc = run(p.call);
            // A part that ended before its write must not hold the others at the gate.
            p.part.leave();
            p.errStream.flush();
            p.outStream.flush();
            p.ended = true;
            ended.countDown();
        });
    }
    const bool allEnded = ended.wait(kAllEndedWaitMs);
    // Each worker's call has returned once it is stopped: what they wrote may be read now.
    for (auto& worker : workers) worker->stop();
    gate.disarm();

    std::vector<int> codes;
    QJsonArray results;
    QString text;
    for (size_t i = 0; i < count; ++i) {
        Part& p = *work[i];
        p.errDevice.finish();
        const QString& name = names[static_cast<qsizetype>(i)];
        if (!allEnded && !p.ended) {
            call.output.error(QStringLiteral("%1: the command did not end within %2 minutes")
                                  .arg(name)
                                  .arg(kAllEndedWaitMs / 60000));
        }
        codes.push_back(p.rc);
        if (call.output.form() == OutputForm::Json) {
            QJsonObject o = QJsonDocument::fromJson(p.out.toUtf8()).object();
            o[QStringLiteral("adaptor")] = name;
            results << o;
        } else {
            for (const QString& line : p.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                text += name + QStringLiteral(": ") + line + QLatin1Char('\n');
        }
    }
    call.output.err().flush();
    if (call.output.form() == OutputForm::Json) {
        call.output.out() << QJsonDocument(results).toJson(QJsonDocument::Indented);
    } else {
        call.output.out() << text;
    }
    return MostSeriousExit(codes);
}

}  // namespace velmora
