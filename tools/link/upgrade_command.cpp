// velmora-link upgrade: the whole way the rules give, worked out before the first write, then one
// write per version on it, each checked by what the ESC reports afterwards.

#include <QJsonArray>
#include <QJsonObject>

#include "commands.h"
#include "core/guidance.h"

namespace velmora {

namespace {

enum class InterimAnswer { None, Yes, No };

struct UpgradeRequest {
    QString version;  // the version name to reach
    InterimAnswer interim = InterimAnswer::None;
    ErrorStream errorStream = ErrorStream::File;
};

// Progress goes to the error stream. A terminal gets a bar redrawn in place, ended before any
// other line is written there; a file or a pipe gets one line per stage instead of the redraws.
class TerminalProgress {
public:
    TerminalProgress(QTextStream& err, ErrorStream kind) : err_(err), kind_(kind) {}
    ~TerminalProgress() { endBar(); }
    void percent(int percent) {
        if (kind_ != ErrorStream::Terminal || percent == lastPercent_) return;
        lastPercent_ = percent;
        const int filled = percent * 30 / 100;
        err_ << "\r[" << QString(filled, '#') << QString(30 - filled, ' ') << "] " << percent
             << "%";
        err_.flush();
        open_ = true;
    }
    void stage(const QString& text) {
        if (kind_ == ErrorStream::Terminal) return;
        line(text);
    }
    void line(const QString& text) {
        endBar();
        err_ << text << "\n";
        err_.flush();
    }
    void endBar() {
        if (open_) err_ << "\n";
        open_ = false;
        lastPercent_ = -1;
    }

private:
    QTextStream& err_;
    ErrorStream kind_;
    bool open_ = false;
    int lastPercent_ = -1;
};

class Upgrade {
public:
    Upgrade(EscSession& escSession, const UpgradeRequest& request, Output& output)
        : s_(escSession),
          c_(escSession.session()),
          r_(request),
          output_(output),
          progress_(output.err(), request.errorStream),
          before_(c_.state().firmwareVersion),
          after_(before_) {}

    int run() {
        if (c_.offeredVersions().indexOf(r_.version) < 0) {
            return finish(kExitFailure,
                          QStringLiteral("version %1 is not offered for this ESC").arg(r_.version));
        }
        auto planned = c_.planUpgrade(r_.version);
        if (const QString* error = std::get_if<QString>(&planned)) {
            return finish(kExitFailure, *error);
        }
        const UpgradePlan plan = std::get<UpgradePlan>(planned);
        if (plan.kind == UpgradePlan::Kind::Refused) return finish(kExitFailure, plan.refusal);
        if (plan.kind == UpgradePlan::Kind::Nothing) {
            return finish(kExitFailure, QStringLiteral("nothing was written"));
        }
        if (plan.kind == UpgradePlan::Kind::ThroughInterim && r_.interim != InterimAnswer::Yes) {
            const QString interim = plan.steps.mid(0, plan.steps.size() - 1).join(", ");
            return finish(kExitFailure,
                          r_.interim == InterimAnswer::None
                              ? QStringLiteral("the rules ask for the interim version %1 first; "
                                               "answer with --interim yes or --interim no")
                                    .arg(interim)
                              : QStringLiteral("the rules ask for the interim version %1 first; "
                                               "nothing was written")
                                    .arg(interim));
        }
        watchProgress();
        const LinkSessionGuard session(c_.state());
        const UpgradeRun run = c_.upgradeAlong(plan.steps);
        progress_.endBar();
        written_ = run.written;
        between_ = run.between;
        confirmed_ = run.confirmed;
        // Nothing written: what the ESC reported before is what it runs.
        if (!run.written.isEmpty()) after_ = run.confirmed ? run.after : QString();
        backup_ = run.backup;
        upgraded_ = run.end == UpgradeRun::End::Upgraded;
        return finish(run.end == UpgradeRun::End::Upgraded       ? kExitOk
                      : run.end == UpgradeRun::End::NotConfirmed ? kExitNotConfirmed
                                                                 : kExitFailure,
                      run.text);
    }

private:
    void watchProgress() {
        if (output_.form() == OutputForm::Json) return;
        s_.onWriteProgress = [this](const WriteStage& stage) {
            if (stage.image > 0 && std::pair(stage.release, stage.image) != shown_) {
                shown_ = {stage.release, stage.image};
                progress_.stage(
                    QStringLiteral("Image %1 of %2").arg(stage.image).arg(stage.images));
            }
            if (stage.total > 0)
                progress_.percent(static_cast<int>(stage.done * 100 / stage.total));
        };
        s_.onInterimWritten = [this](const QString& version, const QString& reported) {
            if (output_.form() != OutputForm::Text) return;
            progress_.line(QStringLiteral("Interim version %1 written; the ESC now reports %2. "
                                          "Going on to %3.")
                               .arg(version, reported, r_.version));
        };
        s_.onStatus = [this](const QString& text) {
            // Only the progress texts; the result is printed once, at the end.
            if (!text.isEmpty() && c_.state().messageKey == QLatin1String("upgrade_drive")) {
                progress_.line(PlainText(text));
            }
        };
    }

    // text: the outcome as the session words it.
    int finish(int rc, QString text) {
        QJsonArray messages;
        for (const QString& question : s_.questions()) messages << question;
        QJsonObject o{{"upgraded", upgraded_},
                      {"before", before_},
                      {"interim", QJsonArray::fromStringList(between_)},
                      {"written", QJsonArray::fromStringList(written_)},
                      // What the ESC runs is known only from its answer after the last write.
                      {"after", confirmed_ ? QJsonValue(after_) : QJsonValue()},
                      {"confirmed", confirmed_},
                      {"messages", messages}};
        if (!backup_.isEmpty()) o["backup"] = backup_;
        if (rc != kExitOk) return output_.fail(text, o, rc);
        o["outcome"] = text;
        output_.result(o, PlainText(text) + QLatin1Char('\n'));
        return rc;
    }

    EscSession& s_;
    Session& c_;
    std::pair<int, int> shown_{0, 0};  // the release and image last named
    const UpgradeRequest& r_;
    Output& output_;
    TerminalProgress progress_;
    QString before_, after_, backup_;
    QStringList written_, between_;
    bool confirmed_ = true;  // nothing written yet: what the ESC reported is what it runs
    bool upgraded_ = false;
};

}  // namespace

int RunUpgrade(CommandContext& call) {
    const Arguments& a = call.args;
    if (!a.interim.isEmpty() && a.interim != QLatin1String("yes") &&
        a.interim != QLatin1String("no")) {
        return call.output.usage(QStringLiteral("--interim takes yes or no"));
    }
    if (QString e = CheckDatabaseOption(a.db); !e.isEmpty()) return call.output.fail(e);
    EscSession s(call);
    s.session().setSettingsBackupMode(BackupMode(a));
    if (QString e = s.connect(EscSession::Read::SettingsIfAny); !e.isEmpty())
        return call.output.fail(e);
    s.loadDatabase(a.db);
    UpgradeRequest request;
    request.version = call.operands.first();
    request.interim = a.interim.isEmpty()                 ? InterimAnswer::None
                      : a.interim == QLatin1String("yes") ? InterimAnswer::Yes
                                                          : InterimAnswer::No;
    request.errorStream = call.env.errorStream;
    return Upgrade(s, request, call.output).run();
}

}  // namespace velmora
