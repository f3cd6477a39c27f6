/*
 * Checks the INI reader: text and integer lookups, strict section reads, size caps and the choice
 * of text encoding. Most tests write raw bytes to a temporary file, construct an IniFile on it and
 * look values up. The file is read during construction, so the order of writing, constructing and
 * looking up matters. readString and readInteger answer any failure with the caller's fallback,
 * while readSectionOrError returns either the section or an error text.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>
#include <string>

#include "../support/qt_print.h"

namespace velmora {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Calls without a name reuse test.ini, so a later write replaces the file an earlier object
    // was made from.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("test.ini")) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir_;
};

struct LookupCase {
    const char* what;
    // Raw bytes, since the encoding is part of what is tested. A literal converted to QByteArray
    // ends at its first NUL, which is why the UTF-16 case gives its length of 18.
    QByteArray file;
    const char* section;
    const char* key;
    QString expected;  // "<fallback>" when the lookup must fall back
};

TEST_F(IniFileTest, LookupFollowsWindowsProfileRules) {
    const QString fb = QStringLiteral("<fallback>");
    // Blanks are trimmed first, then one matching pair of quotes is dropped, which keeps the
    // blanks inside it; a lone or mismatched quote stays. Of repeated keys or sections the first
    // counts, and names ignore case, so [S] repeats [s]. Legacy bytes are decoded by section: one
    // file gives GB18030 for [chinese] and Windows-1252 for [english]. Literals are split before
    // "e" because a hex escape would swallow it as another digit.
    const std::vector<LookupCase> cases{
        {"names ignore case", "[English]\nTITLE=Hello\n", "english", "Title", "Hello"},
        {"first key wins", "[s]\nk=one\nk=two\n", "s", "k", "one"},
        {"first section wins", "[s]\na=1\n[t]\na=x\n[S]\na=2\n", "s", "a", "1"},
        {"blanks trimmed", "  [ s ]  \n\t key \t=  some value  \r\n", "s", "key", "some value"},
        {"comment lines skipped", "[s]\n;k=commented\n  ; k=also\nk=real\n", "s", "k", "real"},
        {"value keeps later '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"empty value is a value", "[s]\nk=\n", "s", "k", ""},
        {"double quotes dropped, inner blanks kept", "[s]\nk= \"Upgrade failed \" \n", "s", "k",
         "Upgrade failed "},
        {"single quotes dropped", "[s]\nk='a b '\n", "s", "k", "a b "},
        {"quoted empty text", "[s]\nk=\"\"\n", "s", "k", ""},
        {"unpaired quotes stay", "[s]\nk=\"open\n", "s", "k", "\"open"},
        {"mixed quotes stay", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
        {"inner quotes stay", "[s]\nk=say \"hi\"\n", "s", "k", "say \"hi\""},
        {"lone quote stays", "[s]\nk=\"\n", "s", "k", "\""},
        {"missing key", "[s]\nother=1\n", "s", "k", fb},
        {"key of another section", "[t]\nk=1\n[s]\n", "s", "k", fb},
        {"missing section", "[t]\nk=1\n", "s", "k", fb},
        {"key before any section", "k=1\n[s]\n", "s", "k", fb},
        {"CR-only line ends", "[s]\rk=old mac\r", "s", "k", "old mac"},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF[s]\nk=Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "s", "k", QStringLiteral("Grüße")},
        {"legacy Windows-1252",
         "[s]\nk=Gr\xFC\xDF"
         "e \x80\n",
         "s", "k", QStringLiteral("Grüße €")},
        {"legacy GB18030 in the chinese section",
         "[chinese]\ntitle=\xC4\xE3\xBA\xC3\n[english]\ntitle=caf\xE9\n", "chinese", "title",
         QStringLiteral("你好")},
        {"same legacy file, other section in Windows-1252",
         "[chinese]\ntitle=\xC4\xE3\xBA\xC3\n[english]\ntitle=caf\xE9\n", "english", "title",
         QStringLiteral("café")},
        {"UTF-16LE with BOM", QByteArray("\xFF\xFE[\0s\0]\0\n\0k\0=\0\xE9\0\n\0", 18), "s", "k",
         QStringLiteral("é")},
    };
    for (const auto& c : cases) {
        IniFile ini(write(c.file));
        EXPECT_EQ(ini.readString(c.section, c.key, fb), c.expected) << c.what;
        // Bytes already in memory read the same as the file holding them.
        EXPECT_EQ(IniFile::FromBytes("mem.ini", c.file).readString(c.section, c.key, fb),
                  c.expected)
            << c.what << " (from bytes)";
    }
}

TEST_F(IniFileTest, IntegersAndNotNumbers) {
    // 99 is the fallback. Both "0x" and "$" mark hexadecimal: $1F is 1 * 16 + 15 = 31. The whole
    // value must be a number, so "12abc" gives 99 and not 12, and 99999999999 is beyond a 32-bit
    // int, whose largest value is 2147483647.
    const std::vector<std::pair<QByteArray, int>> cases{
        {"2", 2},    {"257", 257},  {"-1", -1}, {" 12 ", 12}, {"0x10", 16},        {"$1F", 31},
        {"abc", 99}, {"12abc", 99}, {"", 99},   {"1.5", 99},  {"99999999999", 99}, {"0x", 99},
        {"+7", 7},
    };
    for (const auto& [value, expected] : cases) {
        IniFile ini(write("[set]\nlang_select=" + value + "\n"));
        EXPECT_EQ(ini.readInteger("set", "lang_select", 99), expected) << value.constData();
    }
    // A missing key gives the fallback just as an unusable value does.
    EXPECT_EQ(IniFile(write("[set]\n")).readInteger("set", "lang_select", 99), 99);
}

// The file is read when the object is made: every lookup after that answers from the same
// reading, even when the file is replaced or removed in between; the next object sees the change.
TEST_F(IniFileTest, LookupsUseTheReadingMadeAtLoad) {
    const QString path = write("[s]\nk=first\nn=1\n[t]\nx=y\n");
    const IniFile ini(path);
    // Overwrites the same path while ini still holds the first reading.
    write("[s]\nk=second\nn=2\n");
    EXPECT_EQ(ini.readString("s", "k", ""), "first");
    EXPECT_EQ(ini.readInteger("s", "n", 0), 1);
    EXPECT_EQ(ini.readSection("t").value("x"), "y");
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(ini.readString("s", "k", ""), "first");
    using Section = QHash<QString, QString>;
    auto strict = ini.readSectionOrError("s");
    // std::get throws when the variant holds the other type, so the type is asserted first.
    ASSERT_TRUE(std::holds_alternative<Section>(strict));
    EXPECT_EQ(std::get<Section>(strict).value("k"), "first");

    // Puts the removed file back at the same path; only the object made after this sees "second".
    write("[s]\nk=second\n");
    EXPECT_EQ(IniFile(path).readString("s", "k", ""), "second");
}

// Bytes the caller lends (raw data) may be reused as soon as the reading is made.
TEST_F(IniFileTest, ReadingFromBytesOwnsItsCopy) {
    std::string buffer = "[s]\nk=before\n[t]\nx=1\n";
    // fromRawData does not copy: the QByteArray points into buffer, which must stay unchanged
    // until FromBytes returns.
    const IniFile ini = IniFile::FromBytes(
        "mem.ini", QByteArray::fromRawData(buffer.data(), static_cast<qsizetype>(buffer.size())));
    // If the reading still pointed into buffer, the lookups below would find only X.
    std::fill(buffer.begin(), buffer.end(), 'X');
    EXPECT_EQ(ini.readString("s", "k", "fb"), "before");
    EXPECT_EQ(ini.readSection("t").value("x"), "1");
}

TEST_F(IniFileTest, UnreadableFilesFallBack) {
    // Something of every kind that is not a language file must give the fallback and return.
    EXPECT_EQ(IniFile().readString("s", "k", "fb"), "fb");
    EXPECT_EQ(IniFile(dir_.filePath("missing.ini")).readString("s", "k", "fb"), "fb");
    EXPECT_EQ(IniFile(dir_.path()).readString("s", "k", "fb"), "fb");  // a directory

    const QString fifo = dir_.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(IniFile(fifo).readString("s", "k", "fb"), "fb");  // would block if opened

    QByteArray huge = "[s]\nk=v\n";
    // The 8 bytes of real content bring the file just over 1 MiB, above the default cap. The
    // wanted key stands right at the start, so the fallback shows that an oversized file is
    // refused whole and not read up to the cap.
    huge += QByteArray(1024 * 1024, ';');
    EXPECT_EQ(IniFile(write(huge, "huge.ini")).readString("s", "k", "fb"), "fb");
    EXPECT_EQ(IniFile(write(huge, "huge.ini")).readInteger("s", "k", 5), 5);
}

TEST_F(IniFileTest, StrictSectionReadTellsMissingFromUnreadable) {
    using Section = QHash<QString, QString>;
    // Missing is an empty section; anything that exists but cannot be read whole is an error.
    auto missing = IniFile(dir_.filePath("missing.ini")).readSectionOrError("s");
    ASSERT_TRUE(std::holds_alternative<Section>(missing));
    EXPECT_TRUE(std::get<Section>(missing).isEmpty());

    const QString fifo = dir_.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 8 + 200 = 208 bytes: too large for the cap of 100 below, and within the later one of 1000.
    const QString big = write("[s]\nk=v\n" + QByteArray(200, ';'), "big.ini");
    for (const QString& path : {fifo, big, dir_.path()}) {
        auto read = IniFile(path, 100).readSectionOrError("s");
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << path;
        // The message must name the file, so that the user can tell which one failed.
        EXPECT_TRUE(std::get<QString>(read).contains(path)) << path;
    }
    // Its own cap: the same file within a larger one reads.
    auto read = IniFile(big, 1000).readSectionOrError("s");
    ASSERT_TRUE(std::holds_alternative<Section>(read));
    EXPECT_EQ(std::get<Section>(read).value("k"), "v");
}

TEST_F(IniFileTest, BinaryGarbageIsReadAsALegacyFile) {
    // The seed is fixed and std::mt19937 gives the same sequence everywhere, so each run tests the
    // same bytes.
    std::mt19937 random(20240501);
    QByteArray garbage;
    for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() & 0xFF);
    // The leading newline ends whatever line the garbage left open; without it "[s]" would not
    // start a line of its own.
    garbage += "\n[s]\nk=found\n";
    for (int i = 0; i < 1000; ++i) garbage += static_cast<char>(random() & 0xFF);
    IniFile ini(write(garbage, "garbage.ini"));
    EXPECT_EQ(ini.readString("s", "k", "fb"), "found");
    // The [chinese] section has its own legacy decoding, so this lookup takes the garbage through
    // that path as well and must still come back with the fallback.
    EXPECT_EQ(ini.readString("chinese", "title", "fb"), "fb");
}

}  // namespace
}  // namespace velmora
