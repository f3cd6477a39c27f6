/*
 * Prepares the session a command runs on and takes it step by step to an ESC that has been read,
 * turning each way of stopping into a CliError. connect() calls probe(), which calls
 * openAdaptor(), and the first failure is handed back unchanged, so a command calls just the
 * deepest step it needs. BeforeFirstWrite belongs before a command's first write and acts only
 * when the command runs as one part of several.
 */
#include "esc_session.h"

#include <QFileInfo>

#include "link/protocol.h"

namespace velmora {

QString NoAdaptorAt(const QString& path) {
    // A virtual adaptor is never listed by 'adaptors': the socket is what to look at.
    if (path.startsWith(QLatin1String("unix:"))) {
        // Drops the five characters of "unix:", so unix:/tmp/esc gives the socket path /tmp/esc.
        const QString socket = path.mid(5);
        const QString what = QFileInfo::exists(socket)
                                 ? QStringLiteral("nothing answers on the socket %1").arg(socket)
                                 : QStringLiteral("the socket %1 does not exist").arg(socket);
        // The three texts go in with one arg() call, so a percent sign in the path is not taken
        // for a placeholder.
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

AdaptorChoice ChoiceOf(const QString& adaptorPath) {
    return adaptorPath.isEmpty() ? AdaptorChoice::LastListed() : AdaptorChoice::Path(adaptorPath);
}

std::unique_ptr<HidBackend> MakeAdaptorBackend(CliEnvironment& env, const QString& adaptorPath,
                                               const std::shared_ptr<FrameTrace>& trace) {
    std::unique_ptr<HidBackend> backend = env.makeBackend(adaptorPath);
    // The tracing backend takes over the real one and stands in its place; the caller owns one
    // backend either way.
    if (trace) backend = std::make_unique<TracingHidBackend>(std::move(backend), trace);
    return backend;
}

EscSession::EscSession(CommandContext& call)
    : env_(call.env), adaptorPath_(call.args.adaptor), words_(call.args) {
    // With several adaptors the hub and the clock come from the part and ownHub_ stays null.
    // ownHub_ is declared before session_, so the session is destroyed while its hub still exists.
    if (!call.part) {
        ownHub_ = std::make_unique<AdaptorHub>(
            MakeAdaptorBackend(call.env, call.args.adaptor, call.trace));
    }
    AdaptorHub& hub = call.part ? call.part->hub : *ownHub_;
    Clock& clock = call.part ? call.part->clock : env_.clock;
    // Both bases are private: the conversion has to happen here, since make_unique could not make
    // it from *this.
    SessionObserver& observer = *this;
    Prompt& prompt = *this;
    // Only the adaptor named with --adaptor is listed or touched; the others stay free.
    session_ = std::make_unique<Session>(clock, hub, ChoiceOf(adaptorPath_), env_.exeDir, observer,
                                         prompt);
    if (call.output.form() == OutputForm::Json) {
        // Scripts read JSON: its texts stay the built-in English whatever language the user chose
        // (or whatever texts a language file changes).
        session_->lang().LoadLanguage(env_.exeDir, IniFile(), IniFile());
    } else {
        session_->lang().LoadLanguage(env_.exeDir);
    }
    // Printed, not shown in a window: plain English when no language file says otherwise.
    session_->lang().setMessageFallback(MessageFallback::English);
    session_->setFaceWords(words_);
    // The permission notice is printed with the error, once the adaptor's status is known.
    session_->adaptor().notice = [](const QString&) {};
    session_->adaptor().heldNotice = nullptr;  // connect() says it, with what to do
}

CliError EscSession::openAdaptor() {
    session_->adaptor().enumerateAdaptors();
    // Read after the listing, as the status is only known then; the same facts pick the guidance
    // for an adaptor that is held or cannot be opened.
    const GuidanceFacts facts = session_->guidanceFacts();
    switch (facts.adaptor) {
        case AdaptorStatus::Open:
            // A default CliError still carries LinkFailed. Its empty text is what makes it a
            // success, so callers must ask failed().
            return {};
        case AdaptorStatus::NoAdaptor:
            if (!adaptorPath_.isEmpty()) return {Failure::NoAdaptor, NoAdaptorAt(adaptorPath_)};
            return {Failure::NoAdaptor, guidance(Guidance::NoAdaptor)};
        case AdaptorStatus::InUse:
            return {Failure::AdaptorInUse, guidance(GuidanceFor(facts))};
        case AdaptorStatus::CannotOpen:
            // The constructor silenced the session's own notice, so the reason is printed here,
            // ahead of the error the caller reports.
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
    // Whatever is neither NoSettings nor Identity is worded as a failed read of the settings.
    const EscRead read =
        stopped->at == ConnectFailure::At::Identity ? EscRead::Identity : EscRead::Settings;
    return {Failure::LinkFailed, ReadFailureWords(session_->lang(), read, stopped->error,
                                                  session_->adaptorAfterFailure())
                                     .text()};
}

CliError BeforeFirstWrite(CommandContext& call, EscSession& s, QString& backup) {
    if (!call.part) return {};
    Session& session = s.session();
    // With --no-backup the step below still runs, in mode None, and its answer is handled the same
    // way.
    session.setSettingsBackupMode(call.args.noBackup ? SettingsBackupMode::None
                                                     : SettingsBackupMode::StopWhenItFails);
    const SettingsBackupStep saved = session.backupSettingsFirst();
    // Saved once, here: the write itself saves nothing again.
    session.setSettingsBackupMode(SettingsBackupMode::None);
    if (!saved.goAhead) {
        // This path never reaches readyToWrite(), so the part calls leave() instead.
        call.part->leave();
        return {Failure::BackupFailed, saved.note};
    }
    if (!saved.note.isEmpty()) call.output.err() << PlainText(saved.note) << "\n";
    // Set before the wait below, so the caller learns the file's name even when the wait fails.
    backup = saved.path;
    if (!call.part->readyToWrite()) {
        return {Failure::LinkFailed,
                QStringLiteral("the other adaptors' settings were not saved within %1 s; nothing "
                               "was written")
                    .arg(kWriteGateWaitMs / 1000)};
    }
    return {};
}

QString EscSession::guidance(Guidance state) {
    return GuidanceText(session_->lang(), state, session_->guidanceFacts());
}

void EscSession::loadDatabase(const QString& db) {
    // Kept even when empty: NoFirmwareText tells by it whether the search or a given file came up
    // with nothing.
    database_ = db;
    if (db.isEmpty()) {
        session_->loadFirmwareDatabase();
    } else {
        session_->useDatabase(db);
    }
    session_->loadSoftwareList();
}

}  // namespace velmora
