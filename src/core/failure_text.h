#pragma once
// The words for a failed upgrade or settings change, the same in the window and on the command
// line: the plain outcome first, then the cause in plain words (an unplugged adaptor told apart
// from an ESC that stopped answering), then what to do, then the internal text as a details line.
// Every text comes from the language table, with its English text as the fallback.

#include <QString>
#include <QStringList>

#include "base/error.h"
#include "base/lang_table.h"
#include "core/face_words.h"
#include "core/guidance.h"

namespace velmora {

// Whether the adaptor was still there when the failure was known (AdaptorAccess::stillPresent).
enum class AdaptorAfter { Present, Gone };

struct FailureWords {
    QString outcome;  // what happened to the ESC, first
    QString cause;    // why, in plain words; may be empty
    QString reached;  // what reached the ESC, when the outcome does not say it; may be empty
    QString action;   // what to do next; may be empty
    QString note;     // where the settings from before were saved; may be empty
    QString details;  // "Details: " and the internal text; may be empty
    // The lines in order, the empty ones left out.
    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }
};

// What is known of a failed upgrade.
struct UpgradeFailureFacts {
    QString target;      // the version chosen, by the name the list shows
    QString failedStep;  // the version whose package or write failed (the target or an interim)
    // The failure: its code decides the cause; its text ("Hash1 Error.", "Return Error.") is the
    // details line.
    Error error;
    // How far the failed step got: from UpgradeFailureWritten.
    WrittenToEsc ofFailedStep = WrittenToEsc::Nothing;
    QStringList written;  // versions written whole before it (interim ones), in order
    QString reported;     // what the ESC reported after them; empty when none was written
    AdaptorAfter adaptor = AdaptorAfter::Present;
    // Who is told, and how it says to try again.
    const FaceWords* face = &WindowWords();
    // The command that runs the upgrade again, as the face words it; empty when it has none.
    QString retryCommand;
};

// The status line's text of a failed upgrade, as it has always read: the text for "upgrade_fail"
// followed by the reason in brackets.
QString UpgradeFailStatus(const LangTable& lang, const QString& reason);

FailureWords UpgradeFailureWords(const LangTable& lang, const UpgradeFailureFacts& facts);

// The settings changes whose failures are told.
enum class SettingsChange { Apply, Defaults };

// The words for a failed Apply (also a loaded or set file) or Defaults: the text for
// "setting_fail" or "default_fail" first, then the cause and whether the ESC was changed, then
// the internal text.
FailureWords SettingsFailureWords(const LangTable& lang, SettingsChange change, const Error& error,
                                  AdaptorAfter adaptor);

// What the command line reads of the ESC before a command does anything with it.
enum class EscRead { Identity, Settings };

// The words for such a read that failed: what could not be read (nothing was written), why, what
// to do, and the internal text.
FailureWords ReadFailureWords(const LangTable& lang, EscRead read, const Error& error,
                              AdaptorAfter adaptor);

// A word for a shell command line: as it is when nothing in it needs quoting, else in single
// quotes.
QString ShellWord(const QString& word);

}  // namespace velmora
