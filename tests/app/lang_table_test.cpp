/*
 * Checks which section of lang.ini a LangTable selects, where its texts come from and how the
 * selector is rewritten when a language is chosen. A temporary folder plays the executable's
 * folder, and tests with a user file keep that in a second one. Files have to be written and
 * closed before LoadLanguage, because a table answers from its last load. The selector edit is
 * tested as a pure change of bytes through WithLanguageSelector and on disk through
 * chooseLanguage.
 */
#include "base/lang_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velmora {
namespace {

class LangTableTest : public ::testing::Test {
protected:
    QString exeDir() const { return dir_.path() + QLatin1Char('/'); }
    // Replaces the whole file. The QFile closes when the function returns, so the bytes are on
    // disk before a load that follows. A failed ASSERT leaves just this helper, not the test that
    // called it.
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
    // The number and the section are separate results: 0 and 3 are kept as the index yet read
    // [english], while a missing or non-numeric selector becomes 2. 257 is 0x101, so its low byte
    // 1 selects [chinese].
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
        // Without this, the row with no file would read the one left by the row before it.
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
    // The title bytes are UTF-8 for the two expected characters. The [english] section is there to
    // show that a gap in [chinese] is filled from the built-in texts and not from another section:
    // Datei must not appear.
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
    // C4 announces a two-byte UTF-8 sequence, but E3 cannot continue one, so these bytes are not
    // UTF-8. Read as GB2312, C4E3 BAC3 and B3C9 B9A6 are the characters expected below.
    writeLang(
        "[set]\nlang_select=1\n[chinese]\ntitle=\xC4\xE3\xBA\xC3\nsetting_succ=\xB3\xC9\xB9\xA6\n");
    LangTable table = load();
    EXPECT_EQ(table.captions().title, QStringLiteral("你好"));
    EXPECT_EQ(table.message("setting_succ"), QStringLiteral("成功"));
}

// Both files are read once per load: texts shown later come from that reading, so an edit made
// while the program runs is seen after the next load (the next start, or choosing a language).
TEST_F(LangTableTest, TextsComeFromTheFilesAsLoaded) {
    QTemporaryDir config;
    const QString userFile = config.filePath("lang.ini");
    auto writeUser = [&](const QByteArray& bytes) {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    writeLang("[english]\nsetting_succ=Settings sent\ntitle=Before\n");
    writeUser("[english]\nlamp_busy=Mine\n");
    LangTable table;
    table.LoadLanguage(exeDir(), userFile);
    EXPECT_EQ(table.message("setting_succ"), "Settings sent");
    EXPECT_EQ(table.message("default_fail"), "default_fail");  // the key is its own fallback
    EXPECT_EQ(table.text("lversion", QString()), QString());

    // Both files change on disk, selector included, but nothing is loaded; the four checks that
    // follow must still see the old contents.
    writeLang("[set]\nlang_select=1\n[english]\nsetting_succ=Changed meanwhile\ntitle=After\n");
    writeUser("[english]\nlamp_busy=Changed too\n");
    EXPECT_EQ(table.message("setting_succ"), "Settings sent");
    EXPECT_EQ(table.captions().title, "Before");
    EXPECT_EQ(table.captions().busyLamp, "Mine");
    EXPECT_EQ(table.langSection(), "english");

    // The reload switches to [chinese], which neither file has: title yields the passed fallback
    // and the busy caption its built-in text.
    table.LoadLanguage(exeDir(), userFile);
    EXPECT_EQ(table.langSection(), "chinese");
    EXPECT_EQ(table.text("title", QString()), QString());
    EXPECT_EQ(table.captions().busyLamp, "Busy");  // the user's text was for English
}

TEST_F(LangTableTest, ImagePathIsBesideTheExecutable) {
    writeLang("[english]\nimage=pics/logo.gif\n");
    EXPECT_EQ(load().imagePath(), exeDir() + "pics/logo.gif");
    // An empty value and a missing key both give an empty path, not the bare folder.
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
    // The current folder belongs to the whole process, so it is put back before the check.
    QDir::setCurrent(before);
    EXPECT_EQ(table.langSection(), "english");
}

// The user's own file is read before the program's: its choice and its texts win, and what it
// does not say comes from the program's file.
TEST_F(LangTableTest, UserFileComesFirst) {
    struct Case {
        const char* what;
        const char* user;  // nullptr: no user file
        const char* program;
        uint8_t index;
        const char* title;
        const char* exit;
    };
    const char* program =
        "[set]\nlang_select=2\n[english]\ntitle=Program\nfile_menu_exist=Quit\n"
        "[chinese]\ntitle=ProgramCn\nfile_menu_exist=QuitCn\n";
    // Choice and texts are resolved separately, key by key: in "user choice and text" the user's
    // file supplies selector and exit text, the program's [chinese] the title. A non-numeric
    // choice still counts as one: cn gives 2, the program's 1 is not consulted, and with no
    // [english] texts in either file the built-in ones show.
    const Case cases[]{
        {"no user file", nullptr, program, 2, "Program", "Quit"},
        {"user chooses chinese", "[set]\nlang_select=1\n", program, 1, "ProgramCn", "QuitCn"},
        {"user text wins", "[english]\ntitle=Mine\n", program, 2, "Mine", "Quit"},
        {"user choice and text", "[set]\nlang_select=1\n[chinese]\nfile_menu_exist=MyQuit\n",
         program, 1, "ProgramCn", "MyQuit"},
        {"user's garbage choice is english", "[set]\nlang_select=cn\n", "[set]\nlang_select=1\n", 2,
         "Velmora USB LINK", "Exit"},
        {"no program file", "[set]\nlang_select=1\n[chinese]\ntitle=Mine\n", nullptr, 1, "Mine",
         "Exit"},
    };
    QTemporaryDir config;
    const QString userFile = config.filePath("lang.ini");
    for (const Case& c : cases) {
        // Both files go first, so that a null entry really means an absent file.
        QFile::remove(userFile);
        QFile::remove(dir_.filePath("lang.ini"));
        if (c.user) {
            QFile file(userFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.user);
        }
        if (c.program) writeLang(c.program);
        LangTable table;
        table.LoadLanguage(exeDir(), userFile);
        EXPECT_EQ(table.langIndex(), c.index) << c.what;
        EXPECT_EQ(table.captions().title, c.title) << c.what;
        EXPECT_EQ(table.captions().exit, c.exit) << c.what;
    }
}

TEST(LanguageSelectorTest, ReplacesOrAddsOnlyTheSelector) {
    struct Case {
        const char* what;
        QByteArray before, after;
    };
    // Each row selects language 1. A selector in the first [set] section is replaced whatever its
    // case or spacing; if that section has none, a new line goes directly under the header.
    // Without a [set] section one is put at the top, after a byte-order mark if there is one. New
    // lines use the file's own line end.
    const Case cases[]{
        {"empty file", "", "[set]\nlang_select=1\n"},
        {"replaced in place", "; mine\n[Set]\n  LANG_SELECT = 2 \nother=x\n[english]\ntitle=T\n",
         "; mine\n[Set]\nlang_select=1\nother=x\n[english]\ntitle=T\n"},
        {"added to the set section", "[english]\nlang_select=2\n[set]\nother=x\n",
         "[english]\nlang_select=2\n[set]\nlang_select=1\nother=x\n"},
        {"set section last, no final line end", "[english]\ntitle=T\n[set]",
         "[english]\ntitle=T\n[set]\nlang_select=1\n"},
        {"commented selector kept", "[set]\n;lang_select=2\n",
         "[set]\nlang_select=1\n;lang_select=2\n"},
        {"only the first set section counts", "[set]\n[x]\n[set]\nlang_select=2\n",
         "[set]\nlang_select=1\n[x]\n[set]\nlang_select=2\n"},
        {"CRLF file stays CRLF", "[english]\r\ntitle=T\r\n",
         "[set]\r\nlang_select=1\r\n[english]\r\ntitle=T\r\n"},
        {"byte-order mark stays first", "\xEF\xBB\xBF[english]\ntitle=T\n",
         "\xEF\xBB\xBF[set]\nlang_select=1\n[english]\ntitle=T\n"},
        {"set section right after the byte-order mark",
         "\xEF\xBB\xBF[set]\r\nlang_select=2\r\n[english]\r\ntitle=T\r\n",
         "\xEF\xBB\xBF[set]\r\nlang_select=1\r\n[english]\r\ntitle=T\r\n"},
        {"selector added to the set section after the mark", "\xEF\xBB\xBF[set]\nother=x\n",
         "\xEF\xBB\xBF[set]\nlang_select=1\nother=x\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithLanguageSelector(c.before, 1), c.after) << c.what;
    }
}

TEST_F(LangTableTest, ChoosingALanguageWritesOnlyTheUsersFile) {
    writeLang("[set]\nlang_select=2\n[chinese]\ntitle=Cn\n");
    QTemporaryDir config;
    const QString userFile = config.filePath("velmora-usb-link/lang.ini");  // folder made on use
    LangTable table;
    table.LoadLanguage(exeDir(), userFile);
    // The call itself updates the table: index and title change without another LoadLanguage. An
    // empty return value means success.
    EXPECT_EQ(table.chooseLanguage(Language::Chinese), QString());
    EXPECT_EQ(table.langIndex(), 1);
    EXPECT_EQ(table.captions().title, "Cn");
    QFile written(userFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The user's file gets the selector alone; the title Cn still comes from the program's file.
    EXPECT_EQ(written.readAll(), "[set]\nlang_select=1\n");
    QFile program(dir_.filePath("lang.ini"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "[set]\nlang_select=2\n[chinese]\ntitle=Cn\n");

    // A file with a byte-order mark: each choice changes the one [set] section and takes effect,
    // every time, and the user's other lines stay.
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\xEF\xBB\xBF[set]\nlang_select=2\n; mine\n[chinese]\ntitle=Mine\n");
    }
    // The file starts at 2, so the sequence changes it to 1, 2 and 1 again; a second [set] section
    // or a lost mark would show up in the byte comparison afterwards.
    for (Language choice : {Language::Chinese, Language::English, Language::Chinese}) {
        ASSERT_EQ(table.chooseLanguage(choice), QString());
        EXPECT_EQ(table.langIndex(), static_cast<uint8_t>(choice));
        // A fresh table sees what is on disk, not what the first table holds in memory.
        LangTable nextStart;
        nextStart.LoadLanguage(exeDir(), userFile);
        EXPECT_EQ(nextStart.langIndex(), static_cast<uint8_t>(choice));
    }
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(),
                  "\xEF\xBB\xBF[set]\nlang_select=1\n; mine\n[chinese]\ntitle=Mine\n");
    }
    EXPECT_EQ(table.captions().title, "Mine");

    // What cannot be edited as lines, or is not a plain file, is left alone.
    const QByteArray utf16("\xFF\xFE[\0s\0e\0t\0]\0", 12);
    // The array above is given its length, 12, because a plain C string would end at the first
    // zero byte, after three bytes.
    QFile::remove(userFile);
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(utf16);
    }
    // A non-empty result reports the refusal, and the file must then be the same byte for byte.
    EXPECT_NE(table.chooseLanguage(Language::English), QString());
    QFile kept(userFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), utf16);
    kept.close();
    QFile::remove(userFile);
    // A folder now takes the file's own name, so the selector cannot be written there as a file.
    ASSERT_TRUE(QDir().mkpath(userFile));
    EXPECT_NE(table.chooseLanguage(Language::English), QString());
    EXPECT_TRUE(QFileInfo(userFile).isDir());
}

}  // namespace
}  // namespace velmora
