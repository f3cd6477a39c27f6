#include "base/captions.h"

namespace velmora {

QString PlainCaption(const QString& caption) {
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "(&X)" after a translated text is the mnemonic alone and goes whole.
        if (caption[i] == QLatin1Char('(') && i + 3 < caption.size() &&
            caption[i + 1] == QLatin1Char('&') && caption[i + 3] == QLatin1Char(')') &&
            caption[i + 2] != QLatin1Char('&')) {
            i += 3;
            continue;
        }
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) plain += caption[++i];
            continue;
        }
        plain += caption[i];
    }
    return plain.trimmed();
}

}  // namespace velmora
