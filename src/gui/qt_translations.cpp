/*
 * Switches Qt's own texts through one translator, which is held exactly while Chinese is in use.
 */
#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace velmora {

bool QtTranslations::use(Language language) {
    if (language != Language::Chinese) {
        translator_.reset();
        return true;
    }
    if (translator_) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // Kept only after a successful load, so after a failure active() stays false and the next call
    // tries again.
    translator_ = std::move(translator);
    return true;
}

}  // namespace velmora
