// The sample language file that ships with the tool: every key the window reads, in both
// languages, and read the way the window reads it.

#include <gtest/gtest.h>

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "base/ini_file.h"
#include "base/lang_table.h"

namespace velmora {
namespace {

// Checks the language file that ships with the tool, both as raw bytes and through the readers in
// base/. The first test decodes the bytes as UTF-8, then looks up the keys listed here in the
// english and chinese sections through IniFile. The second writes an edited copy into a temporary
// folder and has LangTable load it, once for each value of lang_select. Its edit relies on the
// value 2 that the first test asserts. A key added to this list must be present in both sections.
const char* const kKeys[] = {
    "title",
    "file",
    "file_menu_exist",
    "device",
    "help",
    "help_menu_help",
    "help_menu_about",
    "image",
    "lversion",
    "upgrade_drive",
    "upgrade_succ",
    "upgrade_fail",
    "setting_succ",
    "setting_fail",
    "default_succ",
    "default_fail",
    // The controls, the added menu items and messages.
    "label_battery",
    "label_brake",
    "label_timing",
    "label_cutoff_type",
    "label_cutoff_voltage",
    "label_start",
    "label_governor",
    "group_setting",
    "label_send",
    "button_apply",
    "label_restore",
    "button_defaults",
    "group_link",
    "label_status",
    "button_upgrade",
    "firmware_list",
    "upgrade_progress",
    "group_connection",
    "lamp_esc",
    "lamp_busy",
    "menu_bar",
    "device_menu_adaptor",
    "file_menu_save",
    "file_menu_load",
    "help_menu_language",
    "file_replace",
    "help_no_viewer",
};

QByteArray ShippedFile() {
    QFile file(QStringLiteral(VELMORA_LANG_INI));
    // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and cannot stand in a
    // function that has to return one. If the open fails, the test is marked failed but goes on
    // with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(ShippedLanguageFile, HasEveryKeyInBothLanguages) {
    const QByteArray bytes = ShippedFile();
    // Stateless turns a sequence cut off at the end of the bytes into an error; otherwise the
    // decoder would keep it for a next call and hasError() would stay false.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)utf8.decode(bytes);
    EXPECT_FALSE(utf8.hasError()) << "not UTF-8";

    const IniFile ini(QStringLiteral(VELMORA_LANG_INI));
    EXPECT_EQ(ini.readInteger(QStringLiteral("set"), QStringLiteral("lang_select"), -1), 2);
    // A fallback that tells an absent key from one that is present but empty.
    const QString missing = QStringLiteral("<missing>");
    for (const char* section : {"english", "chinese"}) {
        for (const char* key : kKeys) {
            const QString value =
                ini.readString(QLatin1String(section), QLatin1String(key), missing);
            EXPECT_NE(value, missing) << section << "/" << key;
            // An empty picture keeps the built-in logo; every other text must say something.
            if (QLatin1String(key) != QLatin1String("image")) {
                EXPECT_FALSE(value.isEmpty()) << section << "/" << key;
            }
        }
    }
}

TEST(ShippedLanguageFile, SelectsEachLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exeDir = dir.path() + QLatin1Char('/');
    const QByteArray shipped = ShippedFile();
    struct Case {
        const char* select;
        const char* section;
        const char* title;
        const char* exit;
    };
    const Case cases[] = {
        {"2", "english", "Velmora USB LINK", "E&xit"},
        {"1", "chinese", "Velmora USB LINK 电调设置", "退出(&X)"},
    };
    for (const Case& c : cases) {
        QByteArray edited = shipped;
        // A plain byte replace: if the file spelled the setting differently, say with blanks
        // around the sign, nothing would change and the chinese case would load the english
        // section.
        edited.replace("lang_select=2", QByteArray("lang_select=") + c.select);
        QFile file(exeDir + QStringLiteral("lang.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited);
        // Closed before loading, so that the buffered bytes are on disk when LangTable opens the
        // file by its path.
        file.close();

        LangTable lang;
        lang.LoadLanguage(exeDir);
        EXPECT_EQ(lang.langSection(), QLatin1String(c.section));
        const WindowCaptions captions = lang.captions();
        EXPECT_EQ(captions.title, QString::fromUtf8(c.title)) << c.section;
        EXPECT_EQ(captions.exit, QString::fromUtf8(c.exit)) << c.section;
        EXPECT_TRUE(lang.imagePath().isEmpty()) << c.section;
        // Texts the tool continues keep their separating blank.
        if (QLatin1String(c.section) == QLatin1String("english")) {
            // The blank has to come from the file's own text: without it the joined message would
            // read "Upgrade failed(Return Error.)".
            EXPECT_EQ(
                lang.message(QStringLiteral("upgrade_fail")) + QStringLiteral("(Return Error.)"),
                QStringLiteral("Upgrade failed (Return Error.)"));
        }
    }
}

}  // namespace
}  // namespace velmora
