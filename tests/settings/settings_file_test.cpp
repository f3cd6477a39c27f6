// Settings files refused whole, and the identity's fields: pure checks without an ESC.

#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "settings/identity.h"

namespace velmora::testing {
namespace {

// Writes small settings files into a temporary directory and checks that the loader either returns
// the parsed file or a text that names the reason for refusing it. The refusals come first, then
// near misses that must still load. A second test covers the decoding of the ESC's fixed-width
// identity fields.
TEST(SettingsFile, RefusedFilesSayWhy) {
    QTemporaryDir dir;
    // Returns the path, so a table entry can create its file in place; the file is flushed and
    // closed when f goes out of scope, before the loader opens it. EXPECT is used because ASSERT
    // cannot stand in a lambda that returns a value.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    // Stops inside the open "settings" object, so that each case can put its own battery entry
    // between head and rest.
    const QByteArray head = R"({"productTitle":"AIRPLANE","controllerName":"C60","settings":{)";
    // Closes both objects. Cases that add top-level keys use rest.chopped(1) to drop the outer
    // brace and must bring their own. Timing is 1 here, which is why the full records below carry
    // 01 at byte 12.
    const QByteArray rest =
        R"("brake":0,"timing":1,"cutoff":0,"protection":0,"start":0,"governor":0}})";
    const QString fifo = dir.filePath("fifo.json");
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened the path
    // before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        const char* reason;  // part of the message
    };
    // Each file should have one defect, so that the reason is unambiguous. In "record not hex" the
    // count of 16 is right and only ZZ is wrong; in "record disagrees" byte 8 is 01 while battery
    // is 0; the two records both agree with the named values and differ only in their last two
    // bytes, so only the repeated key can refuse them.
    const Case cases[] = {
        {"a JSON array", write("array.json", "[1, 2]"), "not a JSON object"},
        {"broken JSON", write("broken.json", "{\"a\":"), "not a settings file"},
        {"huge number", write("huge.json", head + R"("battery":1e300,)" + rest), "out of range"},
        {"huge negative", write("neg.json", head + R"("battery":-1e300,)" + rest), "out of range"},
        {"below -1", write("minus2.json", head + R"("battery":-2,)" + rest), "out of range"},
        {"fraction", write("half.json", head + R"("battery":0.5,)" + rest), "out of range"},
        {"endless device", QStringLiteral("/dev/zero"), "not a regular file"},
        {"FIFO", fifo, "not a regular file"},
        {"too large", write("large.json", QByteArray(2 << 20, ' ')), "too large"},
        // The record must hold 16 bytes and agree with every named value.
        {"short record",
         write("short.json", head + R"("battery":0,)" + rest.chopped(1) + R"(,"record":"00 01"})"),
         "malformed settings record"},
        {"record not hex",
         write("nothex.json", head + R"("battery":0,)" + rest.chopped(1) +
                                  R"(,"record":"00 00 00 00 00 00 00 00 00 )"
                                  R"(00 00 00 00 00 ZZ 00"})"),
         "malformed settings record"},
        {"record disagrees",
         write("disagree.json", head + R"("battery":0,)" + rest.chopped(1) +
                                    R"(,"record":"00 00 00 00 00 00 00 00 )"
                                    R"(01 00 00 00 01 00 00 00"})"),
         "does not match the value of battery"},
        {"empty box, byte in range",
         write("minus.json", head + R"("battery":-1,)" + rest.chopped(1) +
                                 R"(,"record":"00 00 00 00 00 00 )"
                                 R"(00 00 01 00 00 00 01 00 00 00"})"),
         "does not match the value of battery"},
        // A key given twice: which one the user meant cannot be known.
        {"two records",
         write("tworecords.json",
               head + R"("battery":0,)" + rest.chopped(1) +
                   R"(,"record":"00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00",)"
                   R"("record":"00 00 00 00 00 00 00 00 00 00 00 00 01 00 EE FF"})"),
         "the key \"record\" is given twice"},
        {"a setting twice", write("twobrakes.json", head + R"("battery":0,"brake":1,)" + rest),
         "the key \"brake\" of \"settings\" is given twice"},
        {"the same key spelt with an escape",
         write("escaped.json",
               head + R"("battery":0,)" + rest.chopped(1) + R"(,"productTitl\u0065":"AIRPLANE"})"),
         "the key \"productTitle\" is given twice"},
        {"twice in a key nobody reads",
         write("unread.json",
               head + R"("battery":0,)" + rest.chopped(1) + R"(,"notes":[{"a":1,"a":2}]})"),
         "the key \"a\" of \"notes\" is given twice"},
    };
    for (const Case& c : cases) {
        auto loaded = LoadSettingsFile(c.path);
        ASSERT_TRUE(std::holds_alternative<QString>(loaded)) << c.what;
        const QString reason = std::get<QString>(loaded);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": " << reason;
        // This is Qt's text for a JSON parse without error; it must not end up in the reason when
        // the syntax was fine and the content was refused.
        EXPECT_FALSE(reason.contains(QLatin1String("no error occurred"))) << c.what;
    }
    // The same key in two different objects is no duplicate; nor is a key in an escaped string.
    auto apart = LoadSettingsFile(
        write("apart.json", head + R"("battery":0,)" + rest.chopped(1) +
                                R"(,"notes":[{"brake":1},{"brake":2}],"x":"\"brake\":"})"));
    // The text after << is evaluated only when the check fails, which is when the variant does
    // hold a QString.
    EXPECT_TRUE(std::holds_alternative<SettingsFile>(apart)) << std::get<QString>(apart);
    // -1 stands for a box with no item selected and is the lowest value accepted; -2 is refused
    // above.
    auto unselected = LoadSettingsFile(write("ok.json", head + R"("battery":-1,)" + rest));
    ASSERT_TRUE(std::holds_alternative<SettingsFile>(unselected));
    EXPECT_EQ(std::get<SettingsFile>(unselected).values[0], -1);
    // Battery -1 goes with a record whose byte 8 is 07, a value no battery item has, so the two
    // agree. With 01 in that byte the same -1 is refused above. The mixed case of Ee fF shows that
    // hex digits are read in either case.
    auto recorded = LoadSettingsFile(write("rec.json", head + R"("battery":-1,)" + rest.chopped(1) +
                                                           R"(,"record":"00 00 00 00 00 00 00 )"
                                                           R"(00 07 00 00 00 01 00 Ee fF"})"));
    ASSERT_TRUE(std::holds_alternative<SettingsFile>(recorded)) << std::get<QString>(recorded);
    const auto& record = std::get<SettingsFile>(recorded).record;
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)[8], 7);
    EXPECT_EQ((*record)[15], 0xFF);
}

TEST(Identity, FieldDecoding) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The text ends at the first NUL, so "\0XYZ" gives an empty string; blanks and tabs at the
    // ends are dropped while the space in "TWO WORDS" stays. Byte E9 is read as Latin-1 and
    // becomes U+00E9. The explicit lengths are needed because a plain literal would be cut at its
    // first NUL.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {std::string("AIRPLANE        ", 16), "AIRPLANE"},
        {std::string("AIRPLANE\0\0\0\0\0\0\0\0", 16), "AIRPLANE"},
        {std::string("  AB", 4), "AB"},
        {std::string("TWO WORDS\t", 10), "TWO WORDS"},
        {std::string("\0XYZ", 4), ""},
        {std::string("\xE9t\xE9", 3), "\u00E9t\u00E9"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(DecodeIdentityField(bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

}  // namespace
}  // namespace velmora::testing
