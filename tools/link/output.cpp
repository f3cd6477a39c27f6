/*
 * Writes a command's outcome in the form chosen at construction. In text form the result goes to
 * the result stream and a failure goes line by line to the error stream; in JSON form either one
 * is an object on the result stream. fail() and failLines() hand over to each other by form, one
 * splitting the text and the other joining it. Both, like usage(), return the exit code for the
 * command to end with.
 */
#include "output.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "arguments.h"
#include "cli.h"

namespace velmora {

QString PlainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\') {
            // Doubled, so that a backslash in the text cannot be mistaken for the start of an
            // escape written here.
            out += QLatin1String("\\\\");
        } else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) {
            // Two digits are enough for the control characters, padded with a zero: a tab gives
            // \x09. Only the two separators take the four-digit form.
            out += u <= 0xFF ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void Output::result(const QJsonObject& json, const QString& text) {
    // What went to the error stream before (the end of a progress bar, a note) is shown first:
    // on a terminal both streams end up on one screen.
    err_.flush();
    if (form_ == OutputForm::Json) {
        printJson(json);
    } else {
        out_ << text;
    }
}

// There is no default, so a compiler can warn when a new Failure has no code word. The last return
// is reached only by a value outside the enumeration.
const char* FailureCode(Failure failure) {
    switch (failure) {
        case Failure::Usage:
            return "usage";
        case Failure::NoAdaptor:
            return "no_adaptor";
        case Failure::AdaptorInUse:
            return "adaptor_in_use";
        case Failure::CannotOpenAdaptor:
            return "cannot_open_adaptor";
        case Failure::NoEsc:
            return "no_esc";
        case Failure::UnsupportedEsc:
            return "unsupported_esc";
        case Failure::NoSettings:
            return "no_settings";
        case Failure::RefusedByRules:
            return "refused_by_rules";
        case Failure::NotOffered:
            return "not_offered";
        case Failure::InterimNotChosen:
            return "interim_not_chosen";
        case Failure::NothingToWrite:
            return "nothing_to_write";
        case Failure::BadFile:
            return "bad_file";
        case Failure::NotForThisEsc:
            return "not_for_this_esc";
        case Failure::CannotWriteFile:
            return "cannot_write_file";
        case Failure::BackupFailed:
            return "backup_failed";
        case Failure::LinkFailed:
            return "link_failed";
        case Failure::UpgradeFailed:
            return "upgrade_failed";
        case Failure::NotConfirmed:
            return "not_confirmed";
        case Failure::SettingsNotKept:
            return "settings_not_kept";
        case Failure::Interrupted:
            return "interrupted";
    }
    return "failed";
}

// Only failures with an exit code of their own are listed. The others share kExitFailure, so
// AdaptorInUse and LinkFailed differ by their code word alone, and a new Failure joins them unless
// it gets a case.
int FailureExitCode(Failure failure) {
    switch (failure) {
        case Failure::Usage:
            return kExitUsage;
        case Failure::NoAdaptor:
            return kExitNoAdaptor;
        case Failure::NoEsc:
            return kExitNoEsc;
        case Failure::RefusedByRules:
            return kExitRefused;
        case Failure::NotConfirmed:
            return kExitNotConfirmed;
        case Failure::Interrupted:
            return kExitInterrupted;
        default:
            return kExitFailure;
    }
}

int Output::fail(const CliError& failure, const QJsonObject& details, const QStringList& context) {
    if (form_ == OutputForm::Json) {
        err_.flush();
        // The details go in first, so error, code and context replace entries of the same name.
        QJsonObject o = details;
        o[QStringLiteral("error")] = failure.text;
        o[QStringLiteral("code")] = QLatin1String(FailureCode(failure.failure));
        o[QStringLiteral("context")] = QJsonArray::fromStringList(context);
        printJson(o);
        return FailureExitCode(failure.failure);
    }
    // A text of several lines (a refusal with its reason, a failure's words) keeps its lines.
    return failLines(failure.failure, failure.text.split(QLatin1Char('\n')), details);
}

// In text form details and context are not printed. The calls between this and fail() cannot go
// round in a circle, because each hands over only in the form that the other deals with itself.
int Output::failLines(Failure failure, const QStringList& lines, const QJsonObject& details,
                      const QStringList& context) {
    if (form_ == OutputForm::Json)
        return fail(CliError{failure, lines.join(QLatin1Char('\n'))}, details, context);
    // Each line escaped on its own: a text from outside still cannot break a line.
    for (const QString& line : lines) error(PlainText(line));
    return FailureExitCode(failure);
}

// Prints the text as it is; callers escape it first.
void Output::error(const QString& text) { err_ << "velmora-link: " << text << "\n"; }

int Output::usage(const QString& why, const QString& commandUsage) {
    const QString text = why.isEmpty() ? QStringLiteral("no command given") : why;
    if (form_ == OutputForm::Json) return fail(Failure::Usage, text);
    error(PlainText(text));
    if (commandUsage.isEmpty()) {
        err_ << "Run 'velmora-link --help' for the commands and options.\n";
    } else {
        // No line break is added, so commandUsage has to bring its own.
        err_ << commandUsage;
    }
    return kExitUsage;
}

void Output::printJson(const QJsonObject& json) {
    // The indented form ends with a line break, so none is added.
    out_ << QJsonDocument(json).toJson(QJsonDocument::Indented);
}

}  // namespace velmora
