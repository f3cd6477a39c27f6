// The session's longer workflows: the way of an upgrade and one release written and confirmed.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <vector>

#include "core/session.h"
#include "firmware/catalogue.h"
#include "firmware/upgrade_rules.h"

namespace velmora {

ReleaseWrite Session::writeRelease(const PreparedFirmware& firmware, BackupFirst backup) {
    ReleaseWrite result;
    if (backup == BackupFirst::Yes) backupNote_.clear();
    acknowledged_ = 0;  // what the ESC acknowledged of this write, nothing yet
    if (!escReady()) {
        result.failure = Error{ErrorCode::EscNotReady,
                               QStringLiteral("USB Error"),
                               {QStringLiteral("writing %1").arg(firmware.name)}};
        return result;
    }
    announceWrite(firmware.name);
    // Saved only now: a damaged package or a refusal leaves no copy behind.
    if (backup == BackupFirst::Yes) {
        const SettingsBackupStep saved = backupSettingsFirst();
        backupNote_ = saved.note;
        if (!saved.goAhead) {
            result.stopNote = saved.note;
            result.stoppedBeforeWriting = true;
            return result;
        }
    }
    flashing_ = true;
    Result<void> written = writeFirmware(firmware);
    flashing_ = false;
    if (!written) {
        if (written.error().code == ErrorCode::StoppedOnRequest)
            result.stoppedOnRequest = lastStop_;
        result.failure = written.error();
        return result;
    }

    // Identified again at once, so the Device menu and the list show what the ESC runs now. The
    // version from before is no longer the ESC's: only its answer tells what it runs.
    model_.firmwareVersion.clear();
    link_.noteEscLost();
    model_.settingsRead = false;
    const bool done = probeEsc() && identifyFresh();
    if (!done && !link_.escConnected()) disconnect();
    if (model_.firmwareVersion.isEmpty() && !link_.escConnected()) {
        result.after = AfterWrite::NoAnswer;
    } else {
        // By the release written: its version name, or the version text stored with it.
        const QString& now = model_.firmwareVersion;
        const bool reportsIt = !now.isEmpty() && (now == firmware.name || now == firmware.version);
        result.after = reportsIt ? AfterWrite::ReportsIt : AfterWrite::ReportsOther;
    }
    return result;
}

QString AfterWriteText(const LangTable& lang, AfterWrite after, const QString& version,
                       const QString& reported) {
    switch (after) {
        case AfterWrite::NoAnswer:
            return lang
                .text(QStringLiteral("upgrade_unconfirmed"),
                      QStringLiteral("Firmware %1 written; the ESC did not answer afterwards, so "
                                     "its version is not confirmed."))
                .arg(version);
        case AfterWrite::ReportsOther:
            return lang
                .text(QStringLiteral("upgrade_other_version"),
                      QStringLiteral("The firmware was written, but the ESC now reports %1, not "
                                     "%2."))
                .arg(reported, version);
        case AfterWrite::ReportsIt:
            break;
    }
    return UpgradedText(lang, reported).whole;
}

StatusText UpgradedText(const LangTable& lang, const QString& reported) {
    return StatusText::Joined(
        lang.message(QStringLiteral("upgrade_succ")), QStringLiteral(" "),
        lang.text(QStringLiteral("upgrade_now"), QStringLiteral("The ESC now runs %1."))
            .arg(reported));
}

IniFile Session::ruleFile() const {
    return IniFile(QFileInfo(model_.databasePath).absolutePath() + QLatin1Char('/') +
                       QLatin1String(kRuleFileName),
                   kMaxRuleFileBytes);
}

std::variant<std::vector<UpgradePlan>, QString> Session::planUpgrades(
    const QStringList& targets) const {
    const IniFile rules = ruleFile();
    // One read of the section for every decision; the decisions read this copy. Rules that
    // exist but cannot be read must not turn into "no rules": that would flash a path the vendor
    // forbids.
    auto read = rules.readSectionOrError(RuleSection(model_.productTitle, model_.controllerName));
    if (const QString* error = std::get_if<QString>(&read)) {
        return QStringLiteral("The upgrade rules cannot be read (%1); nothing was flashed.")
            .arg(*error);
    }
    const RuleValues& section = std::get<RuleValues>(read);
    std::vector<UpgradePlan> plans;
    for (const QString& target : targets)
        plans.push_back(PlanUpgrade(section, model_.firmwareVersion, target));
    return plans;
}

QString InterimsOf(const UpgradePlan& plan) {
    if (plan.kind != UpgradePlan::Kind::ThroughInterim) return {};
    return plan.steps.mid(0, plan.steps.size() - 1).join(QStringLiteral(", "));
}

UpgradeWay Session::upgradeWay(const QString& target) const {
    using Kind = UpgradeWay::Kind;
    auto planned = planUpgrades({target});
    if (const QString* error = std::get_if<QString>(&planned))
        return {Kind::RulesUnusable, {}, *error};
    UpgradeWay way;
    way.plan = std::get<std::vector<UpgradePlan>>(planned).front();
    switch (way.plan.kind) {
        case UpgradePlan::Kind::Nothing:
            way.kind = Kind::NothingToWrite;
            break;
        case UpgradePlan::Kind::Refused:
            way.kind = Kind::Refused;
            way.problem = way.plan.refusal;
            break;
        case UpgradePlan::Kind::ThroughInterim:
            way.kind = Kind::ThroughInterim;
            break;
        case UpgradePlan::Kind::Direct:
            way.kind = Kind::Direct;
            break;
    }
    return way;
}

namespace {

// A failure with an internal reason: the status line keeps its short form, the guidance line takes
// the words without the details line, and a dialog says all of them.
StatusText FailureStatus(const QString& line, const FailureWords& words) {
    FailureWords shown = words;
    shown.details.clear();
    return {line, shown.lines().join(QLatin1Char(' ')), words.text()};
}

}  // namespace

UpgradeRun Session::upgradeAlong(const QStringList& steps, const StopRequest* stop) {
    UpgradeRun run;
    // Until something is written the ESC runs what it reported.
    run.after = model_.firmwareVersion;
    const QString target = steps.isEmpty() ? QString() : steps.last();
    // Once anything reached the ESC, the result names the settings saved before.
    bool reachedEsc = false;
    auto finish = [&](UpgradeRun::End end, StatusText text) {
        if (!backupNote_.isEmpty() && (reachedEsc || !run.written.isEmpty())) {
            if (!run.failure.outcome.isEmpty()) {
                run.failure.note = backupNote_;
                text = FailureStatus(text.line, run.failure);
            } else {
                text.whole += (text.whole.endsWith(QLatin1Char('.')) ? QStringLiteral(" ")
                                                                     : QStringLiteral(". ")) +
                              backupNote_;
                text.more += (text.more.isEmpty() ? QString() : QStringLiteral(" ")) + backupNote_;
            }
        }
        run.end = end;
        lastUpgradeFailure_ = run.error;
        run.text = std::move(text.whole);
        run.line = std::move(text.line);
        run.more = std::move(text.more);
        return run;
    };
    // Every package of the way is checked before the first byte: a damaged target must not be
    // found only after the interim version is on the ESC. Each is fetched and decoded once, so
    // the bytes checked are the bytes written.
    auto stepOf = [&](qsizetype i) {
        return QStringLiteral("step %1 of %2").arg(i + 1).arg(steps.size());
    };
    Progress way([this](const Progress& root) { reportWrite(root); });
    way.setStopRequest(stop);
    std::vector<PreparedFirmware> releases;
    releases.reserve(static_cast<size_t>(steps.size()));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto decoded = fetchRelease(steps[i]);
        if (!decoded) {
            describeFailure(run, steps, i, decoded.error().prefixed(stepOf(i)),
                            WrittenToEsc::Nothing);
            return finish(UpgradeRun::End::Failed, FailureStatus(run.line, run.failure));
        }
        way.addStep(static_cast<uint64_t>(decoded->image1.size() + decoded->image2.size()),
                    steps[i]);
        releases.push_back(std::move(*decoded));
    }
    upgradeProgress_ = &way;
    wayShown_ = false;
    // However the way ends: its progress goes, and a bar that was shown is hidden.
    struct Release {
        Session& session;
        ~Release() {
            session.upgradeProgress_ = nullptr;
            if (std::exchange(session.wayShown_, false)) session.observer_.writeEnded();
        }
    } release{*this};

    // The user asked the way to stop at where: it says what is on the ESC now.
    auto interrupted = [&](const WriteStop& where) {
        run.stoppedAt = where;
        reachedEsc = where.begun();
        if (reachedEsc) {
            run.confirmed = false;
            run.lastAfter = AfterWrite::NoAnswer;
            run.after.clear();
        }
        run.retry = retryCommand(steps, run.written);
        const QString text = stoppedText(run, steps, where);
        run.failure = {};
        run.error.reset();
        return finish(UpgradeRun::End::Interrupted, StatusText{text, {}, text});
    };

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        // Before a release: the one before, if any, is whole on the ESC and was confirmed.
        if (way.stopHere()) return interrupted(WriteStop{step, 0, 2, 0, 0});
        const ReleaseWrite w = writeRelease(releases[static_cast<size_t>(i)],
                                            i == 0 ? BackupFirst::Yes : BackupFirst::AlreadyMade);
        if (i == 0) run.backup = backupNote_.isEmpty() ? QString() : lastBackup_;
        if (w.stoppedBeforeWriting)
            return finish(UpgradeRun::End::Stopped, StatusText::Plain(w.stopNote));
        if (w.stoppedOnRequest) return interrupted(*w.stoppedOnRequest);
        if (w.failure) {
            const Error failure = w.failure->prefixed(stepOf(i));
            const WrittenToEsc ofStep =
                UpgradeFailureWritten(failure, static_cast<int>(acknowledged_));
            reachedEsc = ofStep == WrittenToEsc::Part;
            describeFailure(run, steps, i, failure, ofStep);
            if (reachedEsc) {
                // Part of a release is on the ESC and it was not asked again: what it runs now
                // is not known, whatever it reported before.
                run.confirmed = false;
                run.lastAfter = AfterWrite::NoAnswer;
                run.after.clear();
            }
            return finish(UpgradeRun::End::Failed, FailureStatus(run.line, run.failure));
        }
        way.stepDone();
        run.written << step;
        run.lastAfter = w.after;
        run.confirmed = w.after != AfterWrite::NoAnswer;
        run.after = run.confirmed ? model_.firmwareVersion : QString();
        if (i + 1 == steps.size()) {
            if (w.after == AfterWrite::ReportsIt)
                return finish(UpgradeRun::End::Upgraded, UpgradedText(lang_, run.after));
            return finish(w.after == AfterWrite::NoAnswer ? UpgradeRun::End::NotConfirmed
                                                          : UpgradeRun::End::Failed,
                          StatusText::Plain(AfterWriteText(lang_, w.after, step, run.after)));
        }
        if (w.after != AfterWrite::ReportsIt) {
            QString text = AfterWriteText(lang_, w.after, step, run.after);
            if (text.endsWith(QLatin1Char('.'))) text.chop(1);
            return finish(
                UpgradeRun::End::Failed,
                StatusText::Plain(text + QStringLiteral("; %1 was not written.").arg(target)));
        }
        run.between << run.after;
        observer_.interimWritten(step, run.after);
    }
    return finish(UpgradeRun::End::Failed,
                  StatusText::Plain(QStringLiteral("nothing was written")));
}

void Session::describeFailure(UpgradeRun& run, const QStringList& steps, qsizetype failed,
                              const Error& error, WrittenToEsc ofStep) const {
    UpgradeFailureFacts facts;
    facts.target = steps.last();
    facts.failedStep = steps[failed];
    facts.error = error;
    facts.ofFailedStep = ofStep;
    facts.written = run.written;
    if (!run.written.isEmpty()) facts.reported = run.after;
    facts.adaptor = adaptorAfterFailure();
    facts.face = words_;
    run.retry = retryCommand(steps, run.written);
    facts.retryCommand = run.retry;
    run.line = UpgradeFailStatus(lang_, error.text);
    run.failure = UpgradeFailureWords(lang_, facts);
    run.error = error;
}

QString Session::retryCommand(const QStringList& steps, const QStringList& written) const {
    if (steps.isEmpty()) return {};
    return words_->retryCommand(steps.last(), steps.size() - written.size() > 1);
}

QString Session::stoppedText(const UpgradeRun& run, const QStringList& steps,
                             const WriteStop& where) const {
    const QString written = run.written.join(QStringLiteral(", "));
    QString text;
    if (!where.begun() && run.written.isEmpty()) {
        text = lang_.text(QStringLiteral("upgrade_stopped_nothing"),
                          QStringLiteral("Stopped on request; nothing was written to the ESC."));
    } else if (!where.begun()) {
        text =
            lang_
                .text(QStringLiteral("upgrade_stopped_between"),
                      QStringLiteral("Stopped on request after %1 was written; the ESC reports "
                                     "%2; %3 was not written."))
                .arg(written, run.after, steps.mid(run.written.size()).join(QStringLiteral(", ")));
    } else {
        // How far the release got: "image 1 of 2 written, image 2 of 2 in part (16 of 40 bytes)".
        QStringList how;
        if (where.imagesWritten > 0) {
            how << lang_
                       .text(QStringLiteral("upgrade_stopped_images"),
                             QStringLiteral("image %1 of %2 written"))
                       .arg(where.imagesWritten)
                       .arg(where.images);
        }
        if (where.bytes > 0) {
            how << lang_
                       .text(QStringLiteral("upgrade_stopped_part"),
                             QStringLiteral("image %1 of %2 in part (%3 of %4 bytes)"))
                       .arg(where.imagesWritten + 1)
                       .arg(where.images)
                       .arg(where.bytes)
                       .arg(where.of);
        }
        if (!run.written.isEmpty()) {
            text = lang_
                       .text(QStringLiteral("upgrade_stopped_after"),
                             QStringLiteral("%1 was written. "))
                       .arg(written);
        }
        text += lang_
                    .text(QStringLiteral("upgrade_stopped_part_way"),
                          QStringLiteral("Stopped on request part way through %1: %2. The ESC may "
                                         "not work until it is upgraded again."))
                    .arg(where.version, how.join(QStringLiteral(", ")));
    }
    if (!run.retry.isEmpty()) {
        text += QLatin1Char(' ') +
                lang_.text(QStringLiteral("upgrade_stopped_retry"), QStringLiteral("Run: %1"))
                    .arg(run.retry);
    }
    return text;
}

}  // namespace velmora
