// The parts of the session's texts that name the window's own menus.

#include <QDir>
#include <QFileInfo>

#include "core/face_words.h"

namespace velmora {

namespace {

// A folder in the home folder as ~/..., the way it is typed.
QString HomeShortened(const QString& folder) {
    const QString home = QDir::homePath();
    if (home != QLatin1String("/") && folder.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + QDir::toNativeSeparators(folder.mid(home.size()));
    }
    return QDir::toNativeSeparators(folder);
}

class WindowFaceWords final : public FaceWords {
public:
    QString unsupported(const LangTable& lang, const GuidanceFacts& facts) const override {
        // Two lines at most: the folder a user may write to, and the menu item that takes a
        // database from anywhere.
        return lang
            .text(QStringLiteral("guide_unsupported_window"),
                  QStringLiteral("ESC %1 (%2, %3) is in no firmware database \u2014 put "
                                 "the vendor's .db3 in %4 or use File \u25B8 Open "
                                 "Firmware Database\u2026"))
            .arg(facts.controllerName, facts.productTitle, facts.firmwareVersion,
                 HomeShortened(facts.userDatabaseFolder));
    }
    QString backupSaved(const LangTable& lang, const QString& path) const override {
        return lang
            .text(QStringLiteral("backup_saved"),
                  QStringLiteral("The settings from before were saved as %1; File \u25B8 "
                                 "Load Settings restores them."))
            .arg(QFileInfo(path).fileName());
    }
    QString backupStopAdvice(const LangTable&) const override { return {}; }
    QString retryCommand(const QString&, bool) const override { return {}; }
    QString upgradeAgain(const LangTable& lang, const QString& fix, const QString& target,
                         const QString&) const override {
        return lang
            .text(QStringLiteral("upgrade_again_window"),
                  QStringLiteral("%1, then choose %2 in the list and click Upgrade."))
            .arg(fix, target);
    }
};

}  // namespace

const FaceWords& WindowWords() {
    static const WindowFaceWords words;
    return words;
}

}  // namespace velmora
