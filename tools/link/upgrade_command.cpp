// velmora-link upgrade: the whole way the rules give, worked out before the first write, then one
// write per version on it, each checked by what the ESC reports afterwards.

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "commands.h"
#include "core/guidance.h"
#include "write_signals.h"

namespace velmora {

namespace {

enum class InterimAnswer { None, Yes, No };

struct UpgradeRequest {
    QString version;  // the version name to reach
    InterimAnswer interim = InterimAnswer::None;
    ErrorStream errorStream = ErrorStream::File;
};

// Progress goes to the error stream. A terminal gets a bar redrawn in place, with the stage and the
// time left, ended before any other line is written there; a file or a pipe gets one line per
// stage instead of the redraws.
class TerminalProgress {
public:
    TerminalProgress(QTextStream& err, ErrorStream kind, Clock& clock)
        : err_(err), kind_(kind), clock_(clock) {}
    ~TerminalProgress() { endBar(); }
    void update(const WriteStage& stage) {
        if (kind_ != ErrorStream::Terminal) {
            // One line per image, as it has always read in logs.
            if (stage.image > 0 && std::pair(stage.release, stage.image) != named_)
                line(QStringLiteral("Image %1 of %2").arg(stage.image).arg(stage.images));
            named_ = {stage.release, stage.image};
            return;
        }
        if (stage.total == 0) return;
        const int percent = static_cast<int>(stage.done * 100 / stage.total);
        const QString bar =
            QStringLiteral("%1 [%2%3] %4%%5")
                .arg(StageName(stage), QString(percent * 30 / 100, QLatin1Char('#')),
                     QString(30 - percent * 30 / 100, QLatin1Char(' ')))
                .arg(percent)
                .arg(timeLeft(stage));
        if (bar == shown_) return;
        // Blanks over what a longer bar before left on the line.
        err_ << "\r" << bar << QString(std::max<qsizetype>(0, shown_.size() - bar.size()), ' ');
        err_.flush();
        shown_ = bar;
    }
    void line(const QString& text) {
        endBar();
        err_ << text << "\n";
        err_.flush();
    }
    void endBar() {
        if (!shown_.isEmpty()) err_ << "\n";
        shown_.clear();
    }

private:
    static QString StageName(const WriteStage& stage) {
        if (stage.image <= 0) return QStringLiteral("Preparing");
        return stage.releases > 1
                   ? QStringLiteral("Version %1 of %2, image %3 of %4")
                         .arg(stage.release)
                         .arg(stage.releases)
                         .arg(stage.image)
                         .arg(stage.images)
                   : QStringLiteral("Image %1 of %2").arg(stage.image).arg(stage.images);
    }

    // From the rate of the bytes acknowledged since the first report of this write; nothing
    // until a second has passed, as the first blocks say little about the rate.
    QString timeLeft(const WriteStage& stage) {
        if (!started_) {
            started_ = true;
            startTicks_ = clock_.ticks();
            startDone_ = stage.done;
            return {};
        }
        const uint32_t elapsedMs = elapsedSince(clock_, startTicks_);
        if (elapsedMs < 1000 || stage.done <= startDone_ || stage.done >= stage.total) return {};
        const uint64_t leftSeconds =
            (stage.total - stage.done) * elapsedMs / (stage.done - startDone_) / 1000;
        return QStringLiteral("  %1:%2 left")
            .arg(leftSeconds / 60)
            .arg(leftSeconds % 60, 2, 10, QLatin1Char('0'));
    }

    QTextStream& err_;
    ErrorStream kind_;
    Clock& clock_;
    QString shown_;                    // the bar as last drawn; empty: no bar open
    std::pair<int, int> named_{0, 0};  // the release and image last named on a line
    bool started_ = false;
    uint32_t startTicks_ = 0;
    uint64_t startDone_ = 0;
};

class Upgrade {
public:
    Upgrade(EscSession& escSession, const UpgradeRequest& request, CommandContext& call)
        : call_(call),
          stopAsked_(call.stopAsked),
          s_(escSession),
          c_(escSession.session()),
          r_(request),
          output_(call.output),
          progress_(call.output.err(), request.errorStream, escSession.session().clock()),
          before_(c_.model().firmwareVersion),
          after_(before_) {}

    int run() {
        const QStringList& offered = c_.offeredVersions();
        if (offered.indexOf(r_.version) < 0) {
            notOffered_ = true;
            return finish(offered.isEmpty() ? Failure::UnsupportedEsc : Failure::NotOffered,
                          NotOfferedForEsc(s_, r_.version));
        }
        const UpgradeWay way = c_.upgradeWay(r_.version);
        switch (way.kind) {
            case UpgradeWay::Kind::RulesUnusable:
                return finish(Failure::BadFile, way.problem);
            case UpgradeWay::Kind::Refused:
                return finish(Failure::RefusedByRules, way.problem);
            case UpgradeWay::Kind::NothingToWrite:
                return finish(Failure::NothingToWrite, QStringLiteral("nothing was written"));
            case UpgradeWay::Kind::ThroughInterim:
                if (r_.interim == InterimAnswer::Yes) break;
                return finish(Failure::InterimNotChosen,
                              r_.interim == InterimAnswer::None
                                  ? QStringLiteral("the rules ask for the interim version %1 "
                                                   "first; answer with --interim yes or "
                                                   "--interim no")
                                        .arg(InterimsOf(way.plan))
                                  : QStringLiteral("the rules ask for the interim version %1 "
                                                   "first; nothing was written")
                                        .arg(InterimsOf(way.plan)));
            case UpgradeWay::Kind::Direct:
                break;
        }
        const UpgradePlan& plan = way.plan;
        // With several adaptors every ESC's settings are saved before any is written.
        QString savedFirst;
        if (CliError e = BeforeFirstWrite(call_, s_, savedFirst); e.failed())
            return finish(e.failure, e.text);
        watchProgress();
        const LinkHold held = c_.link().hold();
        const UpgradeRun run = [&] {
            if (call_.part) return c_.upgradeAlong(plan.steps, call_.part->gate.stop());
            const EscWriteSignals writing(EscWrite::Firmware, stopAsked_);
            return c_.upgradeAlong(plan.steps, &writing);
        }();
        progress_.endBar();
        written_ = run.written;
        between_ = run.between;
        confirmed_ = run.confirmed;
        after_ = run.confirmed ? run.after : QString();
        backup_ = call_.part ? savedFirst : run.backup;
        failure_ = run.failure;
        if (run.error) context_ = run.error->context;
        failureStatus_ = run.line;
        retry_ = run.retry;
        upgraded_ = run.end == UpgradeRun::End::Upgraded;
        stoppedAt_ = run.stoppedAt;
        if (upgraded_) return finish(std::nullopt, run.text);
        if (run.end == UpgradeRun::End::Interrupted) return finish(Failure::Interrupted, run.text);
        return finish(run.end == UpgradeRun::End::NotConfirmed ? Failure::NotConfirmed
                      : run.end == UpgradeRun::End::Stopped    ? Failure::BackupFailed
                                                               : Failure::UpgradeFailed,
                      run.text);
    }

private:
    void watchProgress() {
        if (output_.form() == OutputForm::Json) return;
        s_.onWriteProgress = [this](const WriteStage& stage) { progress_.update(stage); };
        s_.onInterimWritten = [this](const QString& version, const QString& reported) {
            if (output_.form() != OutputForm::Text) return;
            progress_.line(QStringLiteral("Interim version %1 written; the ESC now reports %2. "
                                          "Going on to %3.")
                               .arg(version, reported, r_.version));
        };
        // Only the progress texts, which begin with the first release announced; the result is
        // printed once, at the end.
        s_.onWriteAnnounced = [this](const QString&) { announced_ = true; };
        s_.onStatus = [this](const QString& text) {
            if (!text.isEmpty() && announced_) progress_.line(PlainText(text));
        };
    }

    // failure: none when upgraded; text: the outcome as the session words it.
    int finish(std::optional<Failure> failure, QString text) {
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
        o["backup"] = backup_.isEmpty() ? QJsonValue() : QJsonValue(backup_);
        if (stoppedAt_) {
            // How far the release it stopped in got: whole images, then bytes of the next one.
            o["stopped"] = QJsonObject{{"version", stoppedAt_->version},
                                       {"imagesWritten", stoppedAt_->imagesWritten},
                                       {"images", stoppedAt_->images},
                                       {"bytes", static_cast<qint64>(stoppedAt_->bytes)},
                                       {"of", static_cast<qint64>(stoppedAt_->of)}};
            if (!retry_.isEmpty()) o["retry"] = retry_;
        }
        if (notOffered_) o["offered"] = QJsonArray::fromStringList(c_.offeredVersions());
        if (failure && !failure_.outcome.isEmpty()) {
            // The internal text as the status line has it, and the command to run it again.
            o["details"] = failureStatus_;
            if (!retry_.isEmpty()) o["retry"] = retry_;
            return output_.failLines(*failure, failure_.lines(), o, context_);
        }
        if (failure) return output_.fail(*failure, text, o);
        o["outcome"] = text;
        output_.result(o, PlainText(text) + QLatin1Char('\n'));
        return kExitOk;
    }

    CommandContext& call_;
    bool& stopAsked_;
    EscSession& s_;
    Session& c_;
    const UpgradeRequest& r_;
    Output& output_;
    TerminalProgress progress_;
    QString before_, after_, backup_;
    FailureWords failure_;   // a failure with an internal reason, in its lines
    QString failureStatus_;  // its short form, "Upgrade failed (Hash1 Error.)"
    QString retry_;
    QStringList context_;  // what the upgrade was doing when it failed, outermost first
    QStringList written_, between_;
    bool confirmed_ = true;  // nothing written yet: what the ESC reported is what it runs
    bool upgraded_ = false;
    bool notOffered_ = false;
    bool announced_ = false;  // a release was announced: status texts are progress now
    std::optional<WriteStop> stoppedAt_;
};

}  // namespace

int RunUpgrade(CommandContext& call) {
    const Arguments& a = call.args;
    if (!a.interim.isEmpty() && a.interim != QLatin1String("yes") &&
        a.interim != QLatin1String("no")) {
        return call.usage(QStringLiteral("--interim takes yes or no"));
    }
    if (QString e = CheckDatabaseOption(a.db); !e.isEmpty())
        return call.output.fail(Failure::BadFile, e);
    EscSession s(call);
    s.session().setSettingsBackupMode(BackupMode(a));
    if (CliError e = s.connect(EscSession::Read::SettingsIfAny); e.failed())
        return call.output.fail(e);
    s.loadDatabase(a.db);
    UpgradeRequest request;
    request.version = call.operands.first();
    request.interim = a.interim.isEmpty()                 ? InterimAnswer::None
                      : a.interim == QLatin1String("yes") ? InterimAnswer::Yes
                                                          : InterimAnswer::No;
    request.errorStream = call.env.errorStream;
    return Upgrade(s, request, call).run();
}

}  // namespace velmora
