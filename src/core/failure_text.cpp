/*
 * Turns an error code, the adaptor's presence and how far a write got into the lines a user reads
 * after a failed upgrade, settings change or ESC read. For an upgrade the error is first reduced
 * to one cause, and that cause picks both the explanation and the fix, so the two cannot disagree.
 * Settings changes and reads share a smaller choice of link causes. The builders fill a
 * FailureWords, leave what does not apply empty, and lines() later drops those fields. Nothing
 * here talks to the ESC or changes shared state.
 */
#include "core/failure_text.h"

#include <algorithm>

#include "firmware/catalogue.h"
#include "firmware/package.h"

namespace velmora {

namespace {

// What stopped an upgrade, as the user can act on it.
enum class UpgradeCause {
    Unplugged,
    // Also where CauseOf ends for an error code without a case of its own, as long as the adaptor
    // is still present.
    EscSilent,
    PackageDamaged,
    // Seven error codes share this cause, from NoDatabaseFile to ImageTooLarge, because the remedy
    // offered to the user is the same for them: another database.
    DatabaseCannotGive,
    EscNotReady,
    LocalCrypto,
};

// Decided on the error's code and on whether the adaptor is still there, never on its text.
UpgradeCause CauseOf(const Error& error, AdaptorAfter adaptor) {
    // Codes with a case here outrank the adaptor's state. PackageDamaged with the adaptor Gone is
    // still reported as a damaged package, since unplugging does not explain it. A new error code
    // that has nothing to do with the link needs a case here, or it will be blamed on the ESC or
    // the cable.
    switch (error.code) {
        case ErrorCode::PackageDamaged:
            return UpgradeCause::PackageDamaged;
        case ErrorCode::NoDatabaseFile:
        case ErrorCode::ProductNotListed:
        case ErrorCode::OpenFailed:
        case ErrorCode::NotADatabase:
        case ErrorCode::QueryFailed:
        case ErrorCode::ReleaseNotFound:
        case ErrorCode::ImageTooLarge:
            return UpgradeCause::DatabaseCannotGive;
        case ErrorCode::EscNotReady:
            return UpgradeCause::EscNotReady;
        case ErrorCode::CryptoUnavailable:
            return UpgradeCause::LocalCrypto;
        default:
            break;
    }
    // Everything else is the link: either the adaptor went, or the ESC behind it fell silent.
    return adaptor == AdaptorAfter::Gone ? UpgradeCause::Unplugged : UpgradeCause::EscSilent;
}

// The internal text goes in through a single arg() call, so a "%1" inside it is shown as it stands
// and not replaced.
QString Details(const LangTable& lang, const QString& internal) {
    return lang.text(QStringLiteral("failure_details"), QStringLiteral("Details: %1"))
        .arg(internal);
}

// Chooses among four sentences from two questions: was an interim version written whole before the
// failure, and did the failed step itself leave part of an image behind. Only the sentences for a
// partial write warn that the ESC may not work. With nothing in f.written, f.reported is not used,
// as it is empty then.
QString UpgradeOutcome(const LangTable& lang, const UpgradeFailureFacts& f) {
    const bool part = f.ofFailedStep == WrittenToEsc::Part;
    if (f.written.isEmpty()) {
        return part ? lang.text(QStringLiteral("upgrade_failed_part"),
                                QStringLiteral("The upgrade to %1 failed part way; the ESC may not "
                                               "work until it is upgraded again."))
                          .arg(f.target)
                    : lang.text(QStringLiteral("upgrade_failed_nothing"),
                                QStringLiteral("The upgrade to %1 failed; nothing was written to "
                                               "the ESC."))
                          .arg(f.target);
    }
    // An interim version is on the ESC already: say what it runs now.
    const QString interim = f.written.join(QStringLiteral(", "));
    // With target 1.3, written {1.1, 1.2} and failedStep 1.3, this says that interim version "1.1,
    // 1.2" was written, then 1.3 only in part. failedStep is named apart from the target because
    // an interim step can be the one that broke. The three values go in with one arg() call, so a
    // % in one of them cannot catch the next.
    if (part) {
        return lang
            .text(QStringLiteral("upgrade_failed_part_after_interim"),
                  QStringLiteral("The upgrade to %1 failed part way: interim version %2 was "
                                 "written, then %3 only in part; the ESC may not work until it "
                                 "is upgraded again."))
            .arg(f.target, interim, f.failedStep);
    }
    // The failed step wrote nothing, so the ESC still runs the last interim version; the sentence
    // gives the version it reported instead of a warning.
    return lang
        .text(QStringLiteral("upgrade_failed_after_interim"),
              QStringLiteral("The upgrade to %1 failed after interim version %2 was written; "
                             "the ESC now reports %3."))
        .arg(f.target, interim, f.reported);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a cause is added. EscNotReady leaves the switch so that the function ends in a return on
// each path.
QString UpgradeCauseText(const LangTable& lang, UpgradeCause cause, const UpgradeFailureFacts& f) {
    switch (cause) {
        case UpgradeCause::Unplugged:
            return lang.text(QStringLiteral("upgrade_cause_unplugged"),
                             QStringLiteral("The USB Link Adaptor was unplugged during the "
                                            "upgrade."));
        case UpgradeCause::EscSilent:
            // The same silence reads differently by progress: after a partial write the ESC
            // "stopped answering during the write", before it the ESC simply "did not answer".
            // This keeps the cause in step with the outcome line, which makes the same
            // distinction.
            return f.ofFailedStep == WrittenToEsc::Part
                       ? lang.text(QStringLiteral("upgrade_cause_stopped"),
                                   QStringLiteral("The ESC stopped answering during the write; "
                                                  "the adaptor is still connected."))
                       : lang.text(QStringLiteral("upgrade_cause_no_answer"),
                                   QStringLiteral("The ESC did not answer; the adaptor is still "
                                                  "connected."));
        // Names failedStep, not the target: on the way to 1.3 through interim 1.2, a damaged 1.2
        // package must be reported as 1.2.
        case UpgradeCause::PackageDamaged:
            return lang
                .text(QStringLiteral("upgrade_cause_damaged"),
                      QStringLiteral("The firmware package of %1 in the database is damaged."))
                .arg(f.failedStep);
        case UpgradeCause::DatabaseCannotGive:
            return lang
                .text(QStringLiteral("upgrade_cause_database"),
                      QStringLiteral("The firmware database could not give version %1."))
                .arg(f.failedStep);
        case UpgradeCause::LocalCrypto:
            // Nothing was sent: neither the ESC nor the package is to blame.
            return lang
                .text(QStringLiteral("upgrade_cause_crypto"),
                      QStringLiteral("The crypto library of this installation could not decode "
                                     "the firmware package of %1; the ESC was not asked."))
                .arg(f.failedStep);
        case UpgradeCause::EscNotReady:
            break;
    }
    return lang.text(QStringLiteral("upgrade_cause_not_ready"),
                     QStringLiteral("The ESC was not ready."));
}

// Returns a clause without a full stop, because callers set it into a longer sentence.
// ReadFailureWords, for one, makes "Check the ESC's power and cable, then run the command again."
// A translation has to stay such a clause too.
QString UpgradeFix(const LangTable& lang, UpgradeCause cause) {
    switch (cause) {
        case UpgradeCause::Unplugged:
            return lang.text(QStringLiteral("upgrade_fix_unplugged"),
                             QStringLiteral("Plug the adaptor in again with the ESC connected and "
                                            "powered"));
        case UpgradeCause::EscSilent:
            return lang.text(QStringLiteral("upgrade_fix_no_answer"),
                             QStringLiteral("Check the ESC's power and cable"));
        // A damaged package and a database that cannot supply the version have different
        // explanations but one remedy, since the package comes out of the database.
        case UpgradeCause::PackageDamaged:
        case UpgradeCause::DatabaseCannotGive:
            return lang.text(QStringLiteral("upgrade_fix_database"),
                             QStringLiteral("Put a sound firmware database from the vendor in "
                                            "place"));
        case UpgradeCause::LocalCrypto:
            return lang.text(QStringLiteral("upgrade_fix_crypto"),
                             QStringLiteral("Install the program again"));
        case UpgradeCause::EscNotReady:
            break;
    }
    return lang.text(QStringLiteral("upgrade_fix_not_ready"),
                     QStringLiteral("Connect and power the ESC"));
}

// Why an exchange of a settings command failed: decided on the error's code and on whether the
// adaptor is still there, never on the internal text.
QString LinkCause(const LangTable& lang, const Error& error, AdaptorAfter adaptor) {
    // Tested before the adaptor, so an ESC that was not ready is reported as such even if the
    // adaptor has gone since.
    if (error.code == ErrorCode::EscNotReady) {
        return lang.text(QStringLiteral("settings_cause_not_ready"),
                         QStringLiteral("The ESC was not ready."));
    }
    if (adaptor == AdaptorAfter::Gone) {
        return lang.text(QStringLiteral("settings_cause_unplugged"),
                         QStringLiteral("The USB Link Adaptor was unplugged."));
    }
    return lang.text(QStringLiteral("settings_cause_no_answer"),
                     QStringLiteral("The ESC stopped answering; the adaptor is still "
                                    "connected."));
}

}  // namespace

// Gives text() its lines. A failure with only an outcome and details yields two lines, with no
// blank ones between them.
QStringList FailureWords::lines() const {
    QStringList all;
    // The order of this list is the order the user reads. A field added to FailureWords stays
    // unseen until its address is put in here.
    for (const QString* line : {&outcome, &cause, &reached, &action, &note, &details}) {
        if (!line->isEmpty()) all << *line;
    }
    return all;
}

// Joined with + and not arg(), so neither the message nor the reason is searched for placeholders.
// The reason "Hash1 Error." comes out as the message followed directly by "(Hash1 Error.)",
// without a space.
QString UpgradeFailStatus(const LangTable& lang, const QString& reason) {
    return lang.message(QStringLiteral("upgrade_fail")) + QLatin1Char('(') + reason +
           QLatin1Char(')');
}

// The cause is worked out once and handed to both the explanation and the fix. facts.face is used
// without a check and must point to a live object; it defaults to the window's words.
FailureWords UpgradeFailureWords(const LangTable& lang, const UpgradeFailureFacts& facts) {
    const UpgradeCause cause = CauseOf(facts.error, facts.adaptor);
    FailureWords words;
    words.outcome = UpgradeOutcome(lang, facts);
    words.cause = UpgradeCauseText(lang, cause, facts);
    // The face builds the whole sentence, because how to try again differs between a menu and a
    // typed command. The fix goes in as a clause, and retryCommand may be empty.
    words.action =
        facts.face->upgradeAgain(lang, UpgradeFix(lang, cause), facts.target, facts.retryCommand);
    // The details repeat the status line's wording, so the text in the window's or command line's
    // message can be matched with the status.
    words.details = Details(lang, UpgradeFailStatus(lang, facts.error.text));
    return words;
}

// Sorts the failure by how far the change got: kept by the ESC or not, made but not read back,
// perhaps made, or not sent. The first two return early, because the "reached" line at the end
// would contradict them. The action and note fields stay empty here.
FailureWords SettingsFailureWords(const LangTable& lang, SettingsChange change, const Error& error,
                                  AdaptorAfter adaptor) {
    FailureWords words;
    // A starting value that holds for most paths; the NotReadBack branch replaces it, since there
    // the change itself succeeded.
    words.outcome = lang.message(change == SettingsChange::Apply ? QStringLiteral("setting_fail")
                                                                 : QStringLiteral("default_fail"));
    // Written and acknowledged, but not kept: the error names each setting.
    if (change == SettingsChange::Apply && error.code == ErrorCode::NotKept) {
        // The error's text serves as the cause itself, so no details line is added to say it
        // twice, and the link is not blamed.
        words.cause = error.text;
        return words;
    }
    if (error.code == ErrorCode::NotReadBack) {
        // The change itself went well: that comes first, then why the read after it failed.
        words.outcome =
            change == SettingsChange::Apply
                ? lang.text(QStringLiteral("setting_not_read_back"),
                            QStringLiteral("The settings were sent and acknowledged, but "
                                           "reading them back failed."))
                : lang.text(QStringLiteral("default_not_read_back"),
                            QStringLiteral("The ESC restored its factory settings, but "
                                           "reading them back failed."));
        words.cause = LinkCause(lang, error, adaptor);
        words.details = Details(lang, error.text);
        return words;
    }
    // From here on the exchange itself failed, so the cause is one of the link's, and "reached"
    // tells whether the ESC may have changed.
    words.cause = LinkCause(lang, error, adaptor);
    // Only a change that went out without its acknowledgement may have changed the ESC; every
    // other failure came before anything that changes it.
    if (error.code == ErrorCode::MaybeApplied && change == SettingsChange::Apply) {
        words.reached = lang.text(QStringLiteral("setting_maybe_written"),
                                  QStringLiteral("The new settings may or may not have reached "
                                                 "the ESC."));
    } else if (error.code == ErrorCode::MaybeApplied) {
        words.reached = lang.text(QStringLiteral("default_maybe_restored"),
                                  QStringLiteral("The ESC may or may not have restored its factory "
                                                 "settings."));
    } else {
        words.reached = lang.text(QStringLiteral("settings_nothing_written"),
                                  QStringLiteral("Nothing was written to the ESC."));
    }
    words.details = Details(lang, error.text);
    return words;
}

// Used before a command changes anything, which is why both outcomes can state that nothing was
// written.
FailureWords ReadFailureWords(const LangTable& lang, EscRead read, const Error& error,
                              AdaptorAfter adaptor) {
    FailureWords words;
    words.outcome =
        read == EscRead::Identity
            ? lang.text(QStringLiteral("read_identity_failed"),
                        QStringLiteral("Reading the ESC's identity failed; nothing was written "
                                       "to the ESC."))
            : lang.text(QStringLiteral("read_settings_failed"),
                        QStringLiteral("Reading the ESC's settings failed; nothing was written "
                                       "to the ESC."));
    words.cause = LinkCause(lang, error, adaptor);
    // Follows the same order as LinkCause, not ready first, then unplugged, then silent, so that
    // the action fits the cause just given. Changing the order in one place means changing it in
    // the other.
    const UpgradeCause cause = error.code == ErrorCode::EscNotReady ? UpgradeCause::EscNotReady
                               : adaptor == AdaptorAfter::Gone      ? UpgradeCause::Unplugged
                                                                    : UpgradeCause::EscSilent;
    words.action = lang.text(QStringLiteral("read_again_cli"),
                             QStringLiteral("%1, then run the command again."))
                       .arg(UpgradeFix(lang, cause));
    words.details = Details(lang, error.text);
    return words;
}

// Makes a word that a POSIX shell reads back as exactly one argument. "1.2" stays as it is, "my
// file" becomes 'my file', and an empty word becomes '' instead of vanishing from the command.
QString ShellWord(const QString& word) {
    // A list of what may stay bare, so a character nobody thought of, such as a space, $, ~ or an
    // accented letter, leads to quoting.
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:@%+=,-");
    // all_of is true for an empty range, so the emptiness test is needed to get an empty word
    // quoted.
    const bool quiet = !word.isEmpty() && std::all_of(word.begin(), word.end(),
                                                      [](QChar c) { return plain.contains(c); });
    if (quiet) return word;
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. This has to come before the outer
    // quotes are added, or they would be replaced too.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace velmora
