// The parts of the session's texts that name the window's own menus.

#include <QFileInfo>

#include "core/face_words.h"

namespace velmora {

namespace {

class WindowFaceWords final : public FaceWords {
public:
    RestoreHint face() const override { return RestoreHint::Menu; }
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
