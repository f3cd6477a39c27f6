#include "esc_session.h"

#include <QFileInfo>

#include "link/protocol.h"

namespace velmora {

namespace {

// The one adaptor named on the command line; the others are not listed, so they stay untouched.
// A virtual adaptor may be named with or without its "unix:" prefix.
class OnlyAdaptor final : public HidBackend {
public:
    OnlyAdaptor(std::unique_ptr<HidBackend> inner, QString path)
        : inner_(std::move(inner)), path_(path.toStdString()) {}
    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> list;
        for (auto& d : inner_->enumerate()) {
            if (d.path == path_ || d.path == kVirtualScheme + path_) list.push_back(std::move(d));
        }
        return list;
    }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        return inner_->checkOut(info);
    }
    void setOnDeviceChange(std::function<void()> h) override {
        inner_->setOnDeviceChange(std::move(h));
    }
    void start() override { inner_->start(); }

private:
    static inline const std::string kVirtualScheme = "unix:";
    std::unique_ptr<HidBackend> inner_;
    std::string path_;
};

}  // namespace

QString NoAdaptorAt(const QString& path) {
    // A virtual adaptor is never listed by 'adaptors': the socket is what to look at.
    if (path.startsWith(QLatin1String("unix:"))) {
        const QString socket = path.mid(5);
        const QString what = QFileInfo::exists(socket)
                                 ? QStringLiteral("nothing answers on the socket %1").arg(socket)
                                 : QStringLiteral("the socket %1 does not exist").arg(socket);
        return QStringLiteral(
                   "No USB Link Adaptor found at %1 \u2014 %2; start a virtual adaptor "
                   "with: velmora-esc-sim --listen %3")
            .arg(path, what, ShellWord(socket));
    }
    return QStringLiteral(
               "No USB Link Adaptor found at %1 \u2014 'velmora-link adaptors' lists the adaptors "
               "present")
        .arg(path);
}

std::unique_ptr<HidBackend> MakeAdaptorBackend(CliEnvironment& env, const QString& adaptorPath,
                                               const std::shared_ptr<FrameTrace>& trace) {
    std::unique_ptr<HidBackend> backend = env.makeBackend(adaptorPath);
    if (!adaptorPath.isEmpty())
        backend = std::make_unique<OnlyAdaptor>(std::move(backend), adaptorPath);
    if (trace) backend = std::make_unique<TracingHidBackend>(std::move(backend), trace);
    return backend;
}

EscSession::EscSession(CommandContext& call)
    : env_(call.env),
      adaptorPath_(call.args.adaptor),
      backend_(MakeAdaptorBackend(call.env, call.args.adaptor, call.trace)) {
    SessionObserver& observer = *this;
    Prompt& prompt = *this;
    session_ =
        std::make_unique<Session>(state_, env_.clock, *backend_, env_.exeDir, observer, prompt);
    if (call.output.form() == OutputForm::Json) {
        // Scripts read JSON: its texts stay the built-in English whatever language the user chose
        // (or whatever texts a language file changes).
        session_->lang().LoadLanguage(env_.exeDir, IniFile(), IniFile());
    } else {
        session_->lang().LoadLanguage(env_.exeDir);
    }
    // Printed, not shown in a window: plain English when no language file says otherwise.
    session_->lang().setMessageFallback(MessageFallback::English);
    session_->setRestoreHint(RestoreHint::CommandLine);
    // A failure names the command that runs it again, with what this run was told to use.
    QString options;
    if (!call.args.adaptor.isEmpty())
        options += QStringLiteral(" --adaptor ") + ShellWord(call.args.adaptor);
    if (!call.args.db.isEmpty()) options += QStringLiteral(" --db ") + ShellWord(call.args.db);
    if (call.args.noBackup) options += QStringLiteral(" --no-backup");
    session_->setCommandOptions(options);
    // The permission notice is printed with the error, once the adaptor's status is known.
    session_->adaptor().notice = [](const QString&) {};
    session_->adaptor().heldNotice = nullptr;  // connect() says it, with what to do
}

CliError EscSession::openAdaptor() {
    session_->adaptor().enumerateAdaptors();
    const GuidanceFacts facts = session_->guidanceFacts();
    switch (facts.adaptor) {
        case AdaptorStatus::Open:
            return {};
        case AdaptorStatus::NoAdaptor:
            if (!adaptorPath_.isEmpty()) return {Failure::NoAdaptor, NoAdaptorAt(adaptorPath_)};
            return {Failure::NoAdaptor, guidance(Guidance::NoAdaptor)};
        case AdaptorStatus::InUse:
            return {Failure::AdaptorInUse, guidance(GuidanceFor(facts))};
        case AdaptorStatus::CannotOpen:
            env_.err << AdaptorOpenNotice(session_->lang(), session_->adaptor().openProblem())
                     << "\n";
            return {Failure::CannotOpenAdaptor, guidance(GuidanceFor(facts))};
    }
    return {Failure::CannotOpenAdaptor, guidance(GuidanceFor(facts))};
}

CliError EscSession::probe() {
    if (CliError e = openAdaptor(); e.failed()) return e;
    if (!session_->probeEsc()) return {Failure::NoEsc, guidance(Guidance::NoEsc)};
    return {};
}

CliError EscSession::connect(Read what) {
    if (CliError e = probe(); e.failed()) return e;
    const std::optional<ConnectFailure> stopped = session_->connect(what);
    if (!stopped) return {};
    if (stopped->at == ConnectFailure::At::NoSettings)
        return {Failure::NoSettings, stopped->error.text};
    const EscRead read =
        stopped->at == ConnectFailure::At::Identity ? EscRead::Identity : EscRead::Settings;
    return {Failure::LinkFailed, ReadFailureWords(session_->lang(), read, stopped->error,
                                                  session_->adaptorAfterFailure())
                                     .text()};
}

QString EscSession::guidance(Guidance state) {
    return GuidanceText(session_->lang(), state, session_->guidanceFacts());
}

void EscSession::loadDatabase(const QString& db) {
    database_ = db;
    if (db.isEmpty()) {
        session_->loadFirmwareDatabase();
    } else {
        session_->useDatabase(db);
    }
    session_->loadSoftwareList();
}

}  // namespace velmora
