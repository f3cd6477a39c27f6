#pragma once
// Where a command's result and errors go: plain text for a person, or JSON with --json.

#include <QJsonObject>
#include <QString>
#include <QTextStream>

#include "cli.h"

namespace velmora {

enum class OutputForm { Text, Json };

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

    // The result, once, in the form asked for. text is printed as it is: the caller escapes what
    // came from outside.
    void result(const QJsonObject& json, const QString& text);
    // The failure: with --json an object with "error" beside details on the result stream, else
    // one line on the error stream. Returns exitCode.
    int fail(const QString& why, const QJsonObject& details = {}, int exitCode = kExitFailure);
    // A line of our own on the error stream, whatever the form.
    void error(const QString& text);
    // A command line that cannot be run: why, then the usage. Returns the usage exit code.
    int usage(const QString& why);

private:
    void printJson(const QJsonObject& json);

    QTextStream& out_;
    QTextStream& err_;
    OutputForm form_;
};

}  // namespace velmora
