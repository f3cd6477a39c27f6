#pragma once
// Qt's own texts (the OK, Yes, No and Cancel of its message boxes and button boxes) in the
// window's language: Qt's translations of the Debian package qt6-translations-l10n.

#include <QTranslator>
#include <memory>

#include "base/lang_table.h"

namespace velmora {

class QtTranslations {
public:
    // Chinese installs Qt's Simplified Chinese translations in the application, at once; any other
    // language removes them. False when Chinese is asked for and they are not installed (Qt's
    // texts stay English).
    bool use(Language language);
    bool active() const { return translator_ != nullptr; }

private:
    std::unique_ptr<QTranslator> translator_;  // removes itself from the application when freed
};

}  // namespace velmora
