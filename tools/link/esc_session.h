#pragma once
// What every command is handed, and the connection to the attached ESC through the same operations
// the window uses.

#include <QStringList>
#include <memory>

#include "adaptor_part.h"
#include "arguments.h"
#include "cli.h"
#include "cli_words.h"
#include "core/session.h"
#include "link/trace.h"
#include "output.h"

namespace velmora {

struct CommandContext {
    CliEnvironment& env;
    const Arguments& args;
    QStringList operands;  // the words after the command's name
    Output& output;
    std::shared_ptr<FrameTrace> trace;  // null without --trace
    QString commandUsage{};             // the command's short usage, for its usage errors
    // A write of the command was asked to stop (a second interrupt; see write_signals.h).
    bool stopAsked = false;
    // With several adaptors: this adaptor's part of the command; null with one.
    AdaptorPart* part = nullptr;

    int usage(const QString& why) { return output.usage(why, commandUsage); }
};

// The adaptor named with --adaptor, or the last listed when none is.
AdaptorChoice ChoiceOf(const QString& adaptorPath);

// The system's adaptors (or the virtual one named with --adaptor); every report traced when asked.
std::unique_ptr<HidBackend> MakeAdaptorBackend(CliEnvironment& env, const QString& adaptorPath,
                                               const std::shared_ptr<FrameTrace>& trace);

// Why a command that names an adaptor with --adaptor finds none there.
QString NoAdaptorAt(const QString& path);

class EscSession;
// Just before the first byte that changes the ESC. With several adaptors: the ESC's settings are
// saved (unless --no-backup; backup names the file) and the write waits until every other adaptor
// has saved its own; later steps of the command save nothing again. With one adaptor: nothing.
// Returns why the write must not go ahead, or nothing.
CliError BeforeFirstWrite(CommandContext& call, EscSession& s, QString& backup);

// The session of the ESC behind the adaptor the command uses. Its ready state is an identified
// ESC; no firmware database is needed for that. It answers the session's questions with No (the
// command line's options decide beforehand) and passes on what a command wants to watch.
class EscSession final : private SessionObserver, private Prompt {
public:
    explicit EscSession(CommandContext& call);

    using Read = ReadOnConnect;

    // Lists the adaptors and takes the last one, as the window does; nothing or why there is none
    // to use. The adaptor stays ours until the command ends; nothing is sent to one held elsewhere.
    CliError openAdaptor();
    // One probe as the supervisor makes it.
    CliError probe();
    // Probes, then reads what is asked; nothing or why not.
    CliError connect(Read what);
    QString guidance(Guidance state);
    // The window's database search, or the given file.
    void loadDatabase(const QString& db);
    // The file given to loadDatabase; empty for the search.
    const QString& database() const { return database_; }

    const EscModel& esc() const { return session_->model(); }
    Session& session() { return *session_; }

    // What a command watches of a firmware write; unset ones are ignored.
    std::function<void(const QString& text)> onStatus;
    // A release is about to be written (its status text follows through onStatus).
    std::function<void(const QString& version)> onWriteAnnounced;
    std::function<void(const WriteStage& stage)> onWriteProgress;
    std::function<void(const QString& version, const QString& reported)> onInterimWritten;
    // The questions the session asked (and that were answered with No).
    const QStringList& questions() const { return questions_; }

private:
    void statusText(const QString& text) override {
        if (onStatus) onStatus(text);
    }
    void writeAnnounced(const QString& version) override {
        if (onWriteAnnounced) onWriteAnnounced(version);
    }
    void writeProgress(const WriteStage& stage) override {
        if (onWriteProgress) onWriteProgress(stage);
    }
    void interimWritten(const QString& version, const QString& reported) override {
        if (onInterimWritten) onInterimWritten(version, reported);
    }
    bool ask(const QString& question) override {
        questions_ << question;
        return false;
    }
    CliEnvironment& env_;
    QString adaptorPath_;  // the one named with --adaptor, or empty
    QString database_;
    CliWords words_;
    std::unique_ptr<AdaptorHub> ownHub_;  // with one adaptor; with several the parts share one
    std::unique_ptr<Session> session_;
    QStringList questions_;
};

}  // namespace velmora
