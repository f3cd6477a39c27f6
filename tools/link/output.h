#pragma once
// Where a command's result and errors go: plain text for a person, or JSON with --json.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "cli.h"

namespace velmora {

enum class OutputForm { Text, Json };

// Why a command failed, as a script tells the cases apart: a stable code word in the JSON error
// beside the English text, and the exit code.
enum class Failure {
    Usage,              // usage: the command line cannot be run
    NoAdaptor,          // no_adaptor: none found, or none at the path named
    AdaptorInUse,       // adaptor_in_use: another program holds it
    CannotOpenAdaptor,  // cannot_open_adaptor: no permission, or something in the way
    NoEsc,              // no_esc: the adaptor is ready but no ESC answers
    UnsupportedEsc,     // unsupported_esc: no firmware database offers the ESC anything
    NoSettings,         // no_settings: the ESC has no settings to read or write
    RefusedByRules,     // refused_by_rules: the upgrade rules refuse the way to the version
    NotOffered,         // not_offered: the version is not offered for the ESC
    InterimNotChosen,   // interim_not_chosen: the way needs an interim version; not agreed to
    NothingToWrite,     // nothing_to_write: the rules leave nothing to write
    BadFile,            // bad_file: a file to read (settings, database, rules, trace) is unusable
    NotForThisEsc,      // not_for_this_esc: a settings file of another ESC
    CannotWriteFile,    // cannot_write_file: a file to write (settings, trace) cannot be
    BackupFailed,       // backup_failed: the settings could not be saved before a change
    LinkFailed,         // link_failed: the ESC did not answer an exchange as it must
    UpgradeFailed,      // upgrade_failed: the upgrade stopped; "written" says how far it got
    NotConfirmed,       // not_confirmed: written, but the ESC did not answer afterwards
    SettingsNotKept,    // settings_not_kept: settings acknowledged, but read back otherwise (or
                        // not readable)
    Interrupted,        // interrupted: a write stopped, or ended, after the user asked it to stop
};

const char* FailureCode(Failure failure);
int FailureExitCode(Failure failure);

// A failure with its text; an empty text is no failure.
struct CliError {
    Failure failure = Failure::LinkFailed;
    QString text;
    bool failed() const { return !text.isEmpty(); }
};

// Texts from the ESC or from files, made safe for a terminal: control characters (escape
// sequences, line breaks) and backslashes are written as escapes, so one value stays one line and
// cannot drive the terminal. JSON escapes them by itself.
QString PlainText(const QString& text);

class Output {
public:
    Output(QTextStream& out, QTextStream& err, OutputForm form)
        : out_(out), err_(err), form_(form) {}

    OutputForm form() const { return form_; }
    // The result stream, for a command's plain lines; the error stream, for progress and notes.
    QTextStream& out() { return out_; }
    QTextStream& err() { return err_; }

    // The result, once, in the form asked for, after what the error stream holds so far. text is
    // printed as it is: the caller escapes what came from outside.
    void result(const QJsonObject& json, const QString& text);
    // The failure: with --json an object with "error", "code" and "context" beside details on
    // the result stream, else each line of the text a line on the error stream. context: what the
    // tool was doing when it failed, outermost first ({"step 1 of 1", "writing 2.0"}); an empty
    // array when nothing is known. Returns the failure's exit code.
    int fail(const CliError& error, const QJsonObject& details = {},
             const QStringList& context = {});
    int fail(Failure failure, const QString& why, const QJsonObject& details = {}) {
        return fail(CliError{failure, why}, details);
    }
    // A failure told in several lines (FailureWords): each a line of its own on the error stream;
    // with --json "error" holds them all, one per line.
    int failLines(Failure failure, const QStringList& lines, const QJsonObject& details = {},
                  const QStringList& context = {});
    // A line of our own on the error stream, whatever the form.
    void error(const QString& text);
    // A command line that cannot be run: why, then commandUsage (the command's short usage, or
    // empty for a pointer to --help); with --json only the error object. Returns the usage exit
    // code.
    int usage(const QString& why, const QString& commandUsage = {});

private:
    void printJson(const QJsonObject& json);

    QTextStream& out_;
    QTextStream& err_;
    OutputForm form_;
};

}  // namespace velmora
