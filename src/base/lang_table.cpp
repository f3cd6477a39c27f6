#include "base/lang_table.h"

#include <QHash>

namespace velmora {

namespace {
const QString kSelectorSection = QStringLiteral("set");

// The English texts of the message keys, as the sample language file has them. The texts that
// the tool continues end in a no-break space.
QString EnglishMessage(const QString& key) {
    static const QHash<QString, QString> texts{
        {QStringLiteral("upgrade_drive"), QStringLiteral("Upgrading firmware\u00A0")},
        {QStringLiteral("upgrade_succ"), QStringLiteral("Firmware upgraded successfully.")},
        {QStringLiteral("upgrade_fail"), QStringLiteral("Upgrade failed\u00A0")},
        {QStringLiteral("setting_succ"), QStringLiteral("Settings sent to the ESC.")},
        {QStringLiteral("setting_fail"), QStringLiteral("Sending the settings failed.")},
        {QStringLiteral("default_succ"), QStringLiteral("Factory settings restored.")},
        {QStringLiteral("default_fail"), QStringLiteral("Restoring the factory settings failed.")},
    };
    return texts.value(key, key);
}
}  // namespace

void LangTable::LoadLanguage(const QString& exeDir) {
    exeDir_ = exeDir;
    ini_ = IniFile(exeDir + QStringLiteral("lang.ini"));
    // Only the low 8 bits count: 257 selects the same language as 1.
    langIndex_ = static_cast<uint8_t>(ini_.readInteger(kSelectorSection, "lang_select", 2) & 0xFF);
    langSection_ = langIndex_ == 1 ? QStringLiteral("chinese") : QStringLiteral("english");
}

QString LangTable::text(const QString& key, const QString& fallback) const {
    return ini_.readString(langSection_, key, fallback);
}

QString LangTable::message(const QString& key) const {
    return text(key, fallback_ == MessageFallback::English ? EnglishMessage(key) : key);
}

WindowCaptions LangTable::captions() const {
    // The fallbacks deliberately carry no mnemonics or ellipses.
    WindowCaptions c;
    c.title = text("title", "Velmora USB LINK");
    c.file = text("file", "File");
    c.exit = text("file_menu_exist", "Exit");
    c.device = text("device", "Device");
    c.help = text("help", "Help");
    c.helpItem = text("help_menu_help", "Help");
    c.about = text("help_menu_about", "About");
    return c;
}

QString LangTable::imagePath() const {
    const QString name = text("image", QString());
    return name.isEmpty() ? QString() : exeDir_ + name;
}

}  // namespace velmora
