#include "base/lang_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmora {
namespace {

class LangTableTest : public ::testing::Test {
protected:
    QString exeDir() const { return dir_.path() + QLatin1Char('/'); }
    void writeLang(const QByteArray& bytes) {
        QFile file(dir_.filePath("lang.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    LangTable load() {
        LangTable table;
        table.LoadLanguage(exeDir());
        return table;
    }
    QTemporaryDir dir_;
};

TEST_F(LangTableTest, SelectorPicksTheSection) {
    struct Case {
        const char* file;  // nullptr: no lang.ini
        uint8_t index;
        const char* section;
    };
    const Case cases[]{
        {"[set]\nlang_select=1\n", 1, "chinese"},
        {"[set]\nlang_select=257\n", 1, "chinese"},  // low 8 bits
        {"[set]\nlang_select=2\n", 2, "english"},
        {"[set]\nlang_select=0\n", 0, "english"},
        {"[set]\nlang_select=3\n", 3, "english"},
        {"[set]\n", 2, "english"},
        {"[set]\nlang_select=chinese\n", 2, "english"},
        {nullptr, 2, "english"},
    };
    for (const Case& c : cases) {
        QFile::remove(dir_.filePath("lang.ini"));
        if (c.file) writeLang(c.file);
        LangTable table = load();
        const char* what = c.file ? c.file : "no file";
        EXPECT_EQ(table.langIndex(), c.index) << what;
        EXPECT_EQ(table.langSection(), c.section) << what;
    }
}

TEST_F(LangTableTest, CaptionsWithoutFileAreTheBuiltInTexts) {
    const WindowCaptions c = load().captions();
    EXPECT_EQ(c.title, "Velmora USB LINK");
    const QStringList menus{c.file, c.exit, c.device, c.help, c.helpItem, c.about};
    EXPECT_EQ(menus, (QStringList{"File", "Exit", "Device", "Help", "Help", "About"}));
}

TEST_F(LangTableTest, ChineseSectionWithOnlyTitleFallsBackForMenus) {
    writeLang(
        "[set]\nlang_select=1\n"
        "[chinese]\ntitle=\xE6\xB5\x8B\xE8\xAF\x95\n"
        "[english]\ntitle=English\nfile=Datei\n");
    const WindowCaptions c = load().captions();
    EXPECT_EQ(c.title, QStringLiteral("测试"));
    const QStringList menus{c.file, c.exit, c.device, c.help, c.helpItem, c.about};
    EXPECT_EQ(menus, (QStringList{"File", "Exit", "Device", "Help", "Help", "About"}));
}

TEST_F(LangTableTest, LegacyChineseFileStillReads) {
    writeLang(
        "[set]\nlang_select=1\n[chinese]\ntitle=\xC4\xE3\xBA\xC3\nsetting_succ=\xB3\xC9\xB9\xA6\n");
    LangTable table = load();
    EXPECT_EQ(table.captions().title, QStringLiteral("你好"));
    EXPECT_EQ(table.message("setting_succ"), QStringLiteral("成功"));
}

TEST_F(LangTableTest, MessagesAreLookedUpWhenShown) {
    writeLang("[english]\nsetting_succ=Settings sent\ntitle=Before\n");
    LangTable table = load();
    EXPECT_EQ(table.message("setting_succ"), "Settings sent");
    EXPECT_EQ(table.message("default_fail"), "default_fail");  // the key is its own fallback
    EXPECT_EQ(table.text("lversion", QString()), QString());

    writeLang("[english]\nsetting_succ=Changed meanwhile\ntitle=After\n");
    EXPECT_EQ(table.message("setting_succ"), "Changed meanwhile");
}

TEST_F(LangTableTest, ImagePathIsBesideTheExecutable) {
    writeLang("[english]\nimage=pics/logo.gif\n");
    EXPECT_EQ(load().imagePath(), exeDir() + "pics/logo.gif");
    writeLang("[english]\nimage=\n");
    EXPECT_EQ(load().imagePath(), QString());
    writeLang("[english]\n");
    EXPECT_EQ(load().imagePath(), QString());
}

TEST_F(LangTableTest, FileInTheCurrentFolderIsIgnored) {
    QTemporaryDir current;
    QFile stray(current.filePath("lang.ini"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("[set]\nlang_select=1\n");
    stray.close();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    LangTable table = load();  // exe folder without lang.ini
    QDir::setCurrent(before);
    EXPECT_EQ(table.langSection(), "english");
}

}  // namespace
}  // namespace velmora
