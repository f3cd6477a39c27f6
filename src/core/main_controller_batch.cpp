// The presenter's part in work on several ESCs at once: what the selected ESC asks of the others,
// each ESC's part in it, its settings saved before any ESC is written to, and its own write.

#include <QDir>

#include "core/main_controller.h"
#include "settings/identity.h"

namespace velmora {

namespace {

// A batch's upgrade saves the settings in its phase 1: the write saves nothing more, so no
// second file and no second question come once other ESCs are being written to.
class NoBackupWhileWriting {
public:
    // The old mode is read in the initializer list, before the body changes it; the other way
    // round, None would be what the destructor puts back.
    explicit NoBackupWhileWriting(Session& session)
        : session_(session), before_(session.settingsBackupMode()) {
        session_.setSettingsBackupMode(SettingsBackupMode::None);
    }
    // Runs on every way out of the scope, so a return in the middle of a write cannot leave the
    // session with its backups turned off.
    ~NoBackupWhileWriting() { session_.setSettingsBackupMode(before_); }
    // A copy would put the mode back a second time, perhaps after someone else had changed it.
    NoBackupWhileWriting(const NoBackupWhileWriting&) = delete;
    NoBackupWhileWriting& operator=(const NoBackupWhileWriting&) = delete;

private:
    // Held by reference: the session must outlive this object.
    Session& session_;
    SettingsBackupMode before_;
};

}  // namespace

// Empty while no ESC is ready. The three values go into one arg() call, so a percent sign followed
// by a digit in a title is not taken for a placeholder of the next value.
QString MainController::escText() const {
    if (!session_.escReady()) return {};
    return QStringLiteral("%1 %2, %3")
        .arg(esc().productTitle, esc().controllerName, esc().firmwareVersion);
}

// Asked of the selected ESC. An empty refusal means the batch may go on; otherwise it holds the
// words for the user. The busy check comes first, so an ESC that is both busy and not ready is
// called busy. Settings batches carry values and upgrade batches carry a target, and batchPlan
// reads the one that fits the kind.
BatchRequest MainController::batchRequest(BatchKind kind) {
    BatchRequest request;
    request.kind = kind;
    request.words = BatchWordsOf(lang_);
    request.product = esc().productTitle;
    request.controller = esc().controllerName;
    if (linkBusy() || session_.flashing()) {
        request.refusal = lang_.text(QStringLiteral("batch_selected_busy"),
                                     QStringLiteral("The selected ESC is busy; try again when it "
                                                    "is done."));
    } else if (!session_.link().escConnected() || !session_.escReady()) {
        request.refusal = lang_.text(QStringLiteral("batch_selected_not_ready"),
                                     QStringLiteral("The selected ESC is not ready."));
    } else if (kind == BatchKind::ApplyToOthers) {
        if (!IsSettingsCapable(esc().productTitle) || !session_.heldRecord()) {
            request.refusal =
                lang_.text(QStringLiteral("batch_selected_no_settings"),
                           QStringLiteral("The selected ESC's settings were not read."));
        }
        // Filled even when a refusal was set just above, so the refusal has to be looked at before
        // the values are used.
        request.values = boxValues();
    } else {
        // value() gives an empty string when the chosen version is not among the versions, and
        // that becomes the refusal below instead of an access out of range.
        request.target = model_.versions.value(model_.version);
        if (request.target.isEmpty()) {
            request.refusal = lang_.text(QStringLiteral("batch_no_version"),
                                         QStringLiteral("No version is chosen in the list."));
        }
    }
    return request;
}

// Works out this ESC's part without writing anything. takesPart is set only at the end of the
// settings path and on the two upgrade ways that can be written; every other return carries the
// reason in text. The version and record noted here are what batchPrepare compares with later, to
// be sure the ESC is still the one the user was asked about.
BatchPlan MainController::batchPlan(const BatchRequest& request) const {
    BatchPlan plan;
    plan.esc = escText();
    plan.version = esc().firmwareVersion;
    plan.record = session_.heldRecord();
    // Puts the reason into the request's wording for a skipped ESC and returns a copy of the plan
    // as filled so far. The arg is put in only when there is one, since most reasons have no
    // placeholder.
    auto skip = [&](const char* key, const QString& fallback, const QString& arg = {}) {
        QString reason = lang_.text(QLatin1String(key), fallback);
        if (!arg.isEmpty()) reason = reason.arg(arg);
        plan.text = request.words.skipped.arg(reason);
        return plan;
    };
    if (linkBusy() || session_.flashing()) return skip("batch_busy", QStringLiteral("busy"));
    if (!session_.link().escConnected() || !session_.escReady())
        return skip("batch_not_ready", QStringLiteral("not ready"));
    // Title and controller must both match. The firmware version is left out, as ESCs of one kind
    // may run different ones.
    if (esc().productTitle != request.product || esc().controllerName != request.controller) {
        return skip("batch_other_kind", QStringLiteral("another kind of ESC (%1)"),
                    esc().productTitle + QLatin1Char(' ') + esc().controllerName);
    }
    if (request.kind == BatchKind::ApplyToOthers) {
        if (!IsSettingsCapable(esc().productTitle) || !plan.record)
            return skip("batch_no_settings", QStringLiteral("its settings were not read"));
        // Its own edits would be overwritten without a word: the user applies or undoes them.
        if (!unappliedSettings().empty()) {
            return skip("batch_unapplied", QStringLiteral("its form has changes not applied"));
        }
        // Only the settings the form shows go out; an empty box and every other byte stay as
        // this ESC holds them.
        SettingChoices choices;
        // A negative value stands for an empty box, while 0 is a real choice. Values of 2, -1 and
        // 0 in the first three boxes give choices for the first and the third only.
        for (int i = 0; i < kSettingBoxCount; ++i) {
            if (request.values[i] >= 0)
                choices.emplace_back(static_cast<SettingBox>(i), request.values[i]);
        }
        plan.wanted = session_.recordWith(choices);
        // Compared with what this ESC holds, not with the selected one, so the question lists the
        // changes particular to this ESC, and one that already matches is not written to.
        const SettingsChanges changes =
            ChangesBetween(plan.record, plan.wanted, RecordScope::Settings);
        if (changes.empty())
            return skip("batch_nothing_to_change", QStringLiteral("it holds these settings"));
        plan.text =
            ChangeLines(lang_, lang_.captions().settingLabels, changes).join(QStringLiteral("; "));
        plan.takesPart = true;
        return plan;
    }
    // The target comes from the selected ESC's list; this ESC may be offered other versions, even
    // though it is of the same kind.
    if (!session_.offeredVersions().contains(request.target)) {
        return skip("batch_not_offered", QStringLiteral("%1 is not offered to it"), request.target);
    }
    // Compared exactly, as the list marks the version it runs: one already there is left alone.
    if (esc().firmwareVersion == request.target) {
        return skip("batch_already_runs", QStringLiteral("it runs %1 already"), request.target);
    }
    const UpgradeWay way = session_.upgradeWay(request.target);
    switch (way.kind) {
        case UpgradeWay::Kind::RulesUnusable:
        case UpgradeWay::Kind::Refused:
            // The session words this problem itself, so it goes straight into the skipped text
            // without the look-up that skip does.
            plan.text = request.words.skipped.arg(way.problem);
            return plan;
        case UpgradeWay::Kind::NothingToWrite:
            return skip("batch_nothing_to_write", QStringLiteral("nothing to write"));
        case UpgradeWay::Kind::ThroughInterim:
            // The question about the interim version comes first and the way's own text is
            // appended below; a direct way falls on that same line with no question before it.
            plan.text = way.plan.question + QLatin1Char(' ');
            [[fallthrough]];
        case UpgradeWay::Kind::Direct:
            plan.text += WayText(lang_, esc().firmwareVersion, way.plan);
            // Steps also mark the plan as an upgrade: batchPrepare and batchWrite take a plan
            // without steps for a settings write.
            plan.steps = way.plan.steps;
            plan.takesPart = true;
            return plan;
    }
    // Each case above returns, so only a kind that none of them names gets here, and it takes no
    // part.
    return plan;
}

// Comes before batchWrite for each ESC. When goAhead is true the hold stays in place and the
// window stays disabled, so batchWrite or batchRelease has to follow. On a stop the hold is
// already released and the line says why the ESC was skipped.
BatchPrepared MainController::batchPrepare(const BatchPlan& plan) {
    BatchPrepared prepared;
    prepared.line.result = BatchLine::Result::Skipped;
    const BatchWords words = BatchWordsOf(lang_);
    // Releases the hold before answering, so an ESC that was stopped does not stay held while the
    // batch works on the others.
    auto stop = [&](const QString& reason) {
        batchRelease();
        prepared.line.text = words.skipped.arg(reason);
        return prepared;
    };
    // Returns without stop, because no hold has been taken yet that would need releasing.
    if (linkBusy() || session_.flashing()) {
        prepared.line.text =
            words.skipped.arg(lang_.text(QStringLiteral("batch_busy"), QStringLiteral("busy")));
        return prepared;
    }
    // Held from here to the end of the write: no supervisor's pass runs between.
    batchHold_.emplace(*this);
    // What is written is what the question showed.
    if (!session_.link().escConnected() || !session_.escReady() ||
        esc().firmwareVersion != plan.version || session_.heldRecord() != plan.record) {
        // An ESC swapped, upgraded or given other settings while the question was open ends here,
        // before the backup and before any write.
        return stop(lang_.text(QStringLiteral("batch_changed"),
                               QStringLiteral("the ESC changed since the question")));
    }
    // The ESC is read afresh after an upgrade: its presenter asks about edits it would lose.
    if (!plan.steps.isEmpty() && !mayDropEdits(EditsLostBy::Upgrade)) {
        // Only upgrades ask this. A settings plan needs no such question, since batchPlan skips an
        // ESC whose form has unapplied changes.
        return stop(lang_.text(QStringLiteral("batch_edits_kept"),
                               QStringLiteral("its changes not applied were kept")));
    }
    view_.setWindowEnabled(false);
    dropNote();
    // Kept in a member because batchWrite needs the path and the note after this method has
    // returned. It also runs ahead of the write, so a backup that fails or is declined stops this
    // ESC with nothing written.
    batchBackup_ = session_.backupSettingsFirst();
    if (!batchBackup_.goAhead) {
        const QString note = batchBackup_.note;
        return stop(note + QLatin1Char(' ') +
                    lang_.message(QStringLiteral("settings_nothing_written")));
    }
    prepared.goAhead = true;
    return prepared;
}

// May be called more than once: without a hold it does nothing. The hold is dropped before the
// guidance and the end of the command are handled, so both run with the ESC free again.
void MainController::batchRelease() {
    const bool held = batchHold_.has_value();
    batchHold_.reset();
    if (!held) return;
    updateGuidance();
    finishCommand();
}

BatchLine MainController::batchWrite(const BatchPlan& plan) {
    BatchLine line;
    line.esc = plan.esc;
    // Without batchPrepare's hold nothing is sent, because the checks and the backup it makes
    // cannot be relied on.
    if (!batchHold_) {
        line.result = BatchLine::Result::Failed;
        line.text = lang_.message(QStringLiteral("settings_nothing_written"));
        return line;
    }
    StatusText shown;
    // Both ways fill shown for the window and return the line for the summary; what they have in
    // common is added below.
    const BatchLine written =
        plan.steps.isEmpty() ? applyWritten(plan, shown) : upgradeWritten(plan, shown);
    line.result = written.result;
    line.wroteSomething = written.wroteSomething;
    line.text = written.text;
    line.backup = batchBackup_.path;
    // Once anything was written, the line and the window name the settings saved before.
    const QString& note = batchBackup_.note;
    // A failure that wrote nothing leaves the settings as they were, so the note would only
    // distract. The space is added only after existing text: an empty more becomes just the note.
    if (line.wroteSomething && !note.isEmpty()) {
        line.text += QLatin1Char(' ') + note;
        shown.more += (shown.more.isEmpty() ? QString() : QStringLiteral(" ")) + note;
    }
    backupToOffer_ = batchBackup_.path;
    // Released before the status is shown, so the guidance is updated first and the result is the
    // last thing drawn.
    batchRelease();
    // The window's own status line and guidance say the result; the summary is the one dialog.
    showStatus(shown, StatusMode::Line);
    return line;
}

// The settings half of batchWrite: sends the record that batchPlan built and turns the outcome
// into words for both the summary and the window.
BatchLine MainController::applyWritten(const BatchPlan& plan, StatusText& shown) {
    BatchLine line;
    showWorking(settingsWorkingText());
    const Result<void> written = session_.writeRecord(plan.wanted);
    if (written) {
        line.result = BatchLine::Result::Confirmed;
        line.wroteSomething = true;
        line.text = lang_.text(QStringLiteral("batch_settings_written"),
                               QStringLiteral("Settings written and read back."));
        shown = StatusText::Plain(lang_.message(QStringLiteral("setting_succ")));
        return line;
    }
    const ErrorCode code = written.error().code;
    // Only a write that could not be read back counts as not confirmed; every other error is a
    // failure.
    line.result = code == ErrorCode::NotReadBack ? BatchLine::Result::NotConfirmed
                                                 : BatchLine::Result::Failed;
    // Kept apart from the result: NotKept and MaybeApplied are failures, yet the ESC may no longer
    // hold its old settings, so batchWrite must name the backup.
    line.wroteSomething = code == ErrorCode::NotReadBack || code == ErrorCode::NotKept ||
                          code == ErrorCode::MaybeApplied;
    const FailureWords words = SettingsFailureWords(lang_, SettingsChange::Apply, written.error(),
                                                    session_.adaptorAfterFailure());
    line.text = words.lines().join(QLatin1Char(' '));
    // The outcome already stands in the window's first line, so it is cleared from this copy,
    // along with the details, to keep the second part short. The full text still has everything.
    FailureWords more = words;
    more.outcome.clear();
    more.details.clear();
    shown = {words.outcome, more.lines().join(QLatin1Char(' ')), words.text()};
    return line;
}

// The upgrade half of batchWrite. The line starts as Failed, and only two ends of the run change
// that.
BatchLine MainController::upgradeWritten(const BatchPlan& plan, StatusText& shown) {
    BatchLine line;
    line.result = BatchLine::Result::Failed;
    UpgradeRun run;
    {
        // The inner block ends right after the run, so the backup mode is back in place before the
        // outcome is handled.
        const NoBackupWhileWriting saved(session_);
        run = session_.upgradeAlong(plan.steps);
    }
    switch (run.end) {
        case UpgradeRun::End::Upgraded:
            line.result = BatchLine::Result::Confirmed;
            break;
        case UpgradeRun::End::NotConfirmed:
            line.result = BatchLine::Result::NotConfirmed;
            break;
        // These keep the Failed set at the top; run.text tells them apart for the user.
        case UpgradeRun::End::Failed:
        case UpgradeRun::End::Stopped:
        case UpgradeRun::End::Interrupted:
            break;
    }
    // A part of a release that reached the ESC leaves it unconfirmed.
    line.wroteSomething = !run.written.isEmpty() || !run.confirmed;
    line.text = run.text;
    shown = {run.line, run.more, run.text};
    return line;
}

// What another ESC's form can copy from this one. The names are filled in any case, but values
// stay empty unless the ESC is connected, ready, able to hold settings and already read;
// fillSettingsFrom reports missing values instead of copying.
BatchSource MainController::batchSource() const {
    BatchSource source{esc().productTitle, esc().controllerName, escText(), std::nullopt};
    if (session_.link().escConnected() && session_.escReady() &&
        IsSettingsCapable(esc().productTitle)) {
        if (const std::optional<SettingsRecord> held = session_.heldRecord())
            source.values = ValuesOfRecord(*held);
    }
    return source;
}

// Changes only the form, never the ESC: the user still has to press Apply. All checks come before
// the first box is touched, so a refusal leaves the form as it was.
void MainController::fillSettingsFrom(const QString& name, const BatchSource& source) {
    if (!source.values) {
        return tell(lang_
                        .text(QStringLiteral("batch_copy_unread"),
                              QStringLiteral("The settings of %1 were not read; nothing was "
                                             "copied."))
                        .arg(name));
    }
    if (source.product != esc().productTitle || source.controller != esc().controllerName) {
        return tell(lang_
                        .text(QStringLiteral("batch_copy_other_kind"),
                              QStringLiteral("%1 holds another kind of ESC (%2 %3); nothing "
                                             "was copied."))
                        .arg(name, source.product, source.controller));
    }
    // The boxes take the user's choices only while this ESC's settings are shown.
    if (session_.link().held() || !session_.heldRecord() ||
        !model_.boxes[static_cast<int>(SettingBox::Battery)].enabled) {
        // The battery box stands for the whole form here: while it is disabled, none of the boxes
        // is filled.
        return tell(lang_.text(QStringLiteral("batch_copy_not_ready"),
                               QStringLiteral("This ESC's settings cannot be edited now; nothing "
                                              "was copied.")));
    }
    // As if the user chose each: the form shows them marked unapplied until Apply.
    for (int i = 0; i < kSettingBoxCount; ++i) {
        // A negative value means the source has nothing to give for this box, which then keeps its
        // present choice.
        const int value = (*source.values)[static_cast<size_t>(i)];
        if (value >= 0) drawSelected(static_cast<SettingBox>(i), value);
    }
    // Once, after the last box, so the marks are worked out from the complete set of choices.
    markUnapplied();
}

}  // namespace velmora
