#include "output.h"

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
            out += QLatin1String("\\\\");
        } else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) {
            out += u <= 0xFF ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void Output::result(const QJsonObject& json, const QString& text) {
    if (form_ == OutputForm::Json) {
        printJson(json);
    } else {
        out_ << text;
    }
}

int Output::fail(const QString& why, const QJsonObject& details, int exitCode) {
    if (form_ == OutputForm::Json) {
        QJsonObject o = details;
        o[QStringLiteral("error")] = why;
        printJson(o);
    } else {
        error(PlainText(why));
    }
    return exitCode;
}

void Output::error(const QString& text) { err_ << "velmora-link: " << text << "\n"; }

int Output::usage(const QString& why) {
    if (!why.isEmpty()) error(why);
    err_ << UsageText();
    return kExitUsage;
}

void Output::printJson(const QJsonObject& json) {
    out_ << QJsonDocument(json).toJson(QJsonDocument::Indented);
}

}  // namespace velmora
