// The package builder as users run it: databases it makes must list and decode in the tool.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "firmware/catalogue.h"
#include "firmware/hex.h"
#include "firmware/package.h"

namespace velmora {
namespace {

// Runs the packer and waits up to 60 seconds. Returns its exit code, or -1 when it can't start,
// runs too long or crashes, so -1 can't be mistaken for the 0, 1 and 2 the tests expect. errors
// may be null, and stays untouched if the wait fails.
int runFwpack(const QStringList& args, QString* errors = nullptr) {
    QProcess process;
    process.start(QStringLiteral(VELMORA_FWPACK_PATH), args);
    if (!process.waitForFinished(60000)) return -1;
    if (errors != nullptr) *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// gtest makes a new fixture object for each test, so every test starts with its own empty
// directory, and QTemporaryDir removes it afterwards.
class Fwpack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // ASSERT_TRUE here leaves this helper, not the calling test. The QFile closes as f goes out of
    // scope, so the bytes are written out before the packer starts.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The tests edit this list by position: 1 is the database, 3 the title, 10 and 11 the first
    // image, 12 and 13 the second. Moving an entry means changing them as well.
    QStringList addArgs(const QString& name, const QString& image1, const QString& image2) {
        return {"add",      path("fw.db3"), "--title",  "AIRPLANE",  "--controller",
                "C60",      "--version",    "1.3",      "--name",    name,
                "--image1", path(image1),   "--image2", path(image2)};
    }
    QTemporaryDir dir_;
};

TEST_F(Fwpack, BuiltReleasesListAndDecodeToTheirImages) {
    QByteArray binary(1000, '\0');
    // 7 is odd, so the sequence runs through all 256 byte values, CR, LF and zero among them,
    // before repeating: 3, 10, 17 and so on, with 262 wrapping to 6 at i = 37.
    for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + 3);
    writeFile("image1.bin", binary);
    writeFile("image2.hex", "0a1B\r\nFF00\r\n");

    ASSERT_EQ(runFwpack({"create", path("fw.db3"), "--dbversion", "DB-7"}), 0);
    ASSERT_EQ(runFwpack(addArgs("1.3", "image1.bin", "image2.hex")), 0);
    ASSERT_EQ(runFwpack(addArgs("1.4@", "image2.hex", "image1.bin")), 0);

    const auto found = FindFirmwareDatabase(dir_.path(), "AIRPLANE");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "DB-7");
    // The "1.4@" release was added with exit code 0, but the listing leaves it out.
    EXPECT_EQ(ListSoftware(path("fw.db3"), "C60", "AIRPLANE"), QStringList{"1.3"});

    const auto row = FetchPackage(path("fw.db3"), "C60", "AIRPLANE", "1.3");
    ASSERT_TRUE(std::holds_alternative<PackageRow>(row));
    EXPECT_EQ(std::get<PackageRow>(row).version, "1.3");
    const auto decoded = DecodePackage(std::get<PackageRow>(row).package, "1.3");
    ASSERT_TRUE(std::holds_alternative<DecodedImages>(decoded));
    EXPECT_EQ(std::get<DecodedImages>(decoded).image1, binary);
    // The length is given because the last byte is zero and would otherwise end the array at three
    // bytes.
    EXPECT_EQ(std::get<DecodedImages>(decoded).image2, QByteArray("\x0a\x1b\xff\x00", 4));
}

TEST_F(Fwpack, HexImagesWithEitherLineEndDecodeAlike) {
    ASSERT_EQ(runFwpack({"create", path("fw.db3")}), 0);
    const QByteArray expected("\x0a\x1b\xff\x00\x12", 5);
    const std::pair<const char*, QByteArray> files[] = {
        {"crlf.hex", "0a1B\r\nFF00\r\n12\r\n"},
        {"lf.hex", "0a1B\nFF00\n12\n"},
        {"mixed.hex", "0a1B\nFF00\r\n12"},
    };
    // Gives the files versions 2.0, 2.1 and 2.2, so that each fetch below finds the row just
    // added.
    int release = 0;
    for (const auto& [name, text] : files) {
        writeFile(name, text);
        const QString version = QStringLiteral("2.%1").arg(release++);
        QStringList args = addArgs(version, name, name);
        args[args.indexOf("--version") + 1] = version;
        QString errors;
        ASSERT_EQ(runFwpack(args, &errors), 0) << name << errors;
        const auto row = FetchPackage(path("fw.db3"), "C60", "AIRPLANE", version);
        ASSERT_TRUE(std::holds_alternative<PackageRow>(row)) << name;
        const auto decoded = DecodePackage(std::get<PackageRow>(row).package, version);
        ASSERT_TRUE(std::holds_alternative<DecodedImages>(decoded)) << name;
        EXPECT_EQ(std::get<DecodedImages>(decoded).image1, expected) << name;
    }
}

// Exit code 2 means the command line itself is wrong, 1 that a well-formed command could not be
// carried out. Both must come with a message on standard error.
TEST_F(Fwpack, ExitCodesTellUsageFromFailure) {
    writeFile("image.bin", "\x01\x02");
    writeFile("bad.hex", "0A1");
    writeFile("empty.bin", "");
    ASSERT_EQ(runFwpack({"create", path("fw.db3")}), 0);
    struct Case {
        const char* name;
        QStringList args;
        int exit;
    } cases[] = {
        {"no arguments", {}, 2},
        {"unknown command", {"remove", path("fw.db3")}, 2},
        {"create without a file", {"create"}, 2},
        {"unknown option", {"create", path("new.db3"), "--colour", "red"}, 2},
        {"option without value", {"create", path("new.db3"), "--dbversion"}, 2},
        {"add without an image", addArgs("1.3", "image.bin", "image.bin").mid(0, 12), 2},
        {"empty version name", addArgs("", "image.bin", "image.bin"), 2},
        {"database exists", {"create", path("fw.db3")}, 1},
        {"no such database",
         [&] {
             // Starts from good arguments and swaps in a single bad one, so that the exit code can
             // be put down to it.
             QStringList a = addArgs("1.3", "image.bin", "image.bin");
             a[1] = path("missing.db3");
             return a;
         }(),
         1},
        {"image missing", addArgs("1.3", "nothing.bin", "image.bin"), 1},
        {"image not hex", addArgs("1.3", "image.bin", "bad.hex"), 1},
        {"image empty", addArgs("1.3", "empty.bin", "image.bin"), 1},
        // The tool reads database texts as Latin-1; anything else would be stored as "?".
        {"title outside Latin-1",
         [&] {
             QStringList a = addArgs("1.3", "image.bin", "image.bin");
             a[3] = QString::fromUtf8("AIRPLANE\u2708");
             return a;
         }(),
         1},
        {"version name outside Latin-1",
         addArgs(QString::fromUtf8("1.3\u03b2"), "image.bin", "image.bin"), 1},
        {"database version outside Latin-1",
         {"create", path("new.db3"), "--dbversion", QString::fromUtf8("V\u20ac")},
         1},
    };
    for (const Case& c : cases) {
        QString errors;
        EXPECT_EQ(runFwpack(c.args, &errors), c.exit) << c.name;
        EXPECT_FALSE(errors.isEmpty()) << c.name;
    }
    // Failed commands leave no file behind: neither a refused create nor an add to a database that
    // isn't there.
    EXPECT_FALSE(QFile::exists(path("new.db3")));
    EXPECT_FALSE(QFile::exists(path("missing.db3")));
    // The failed adds must also leave fw.db3 as created, with no release and no product.
    EXPECT_EQ(ListSoftware(path("fw.db3"), "C60", "AIRPLANE"), QStringList());
    EXPECT_EQ(SummariseDatabase(path("fw.db3"))->products, QStringList());
}

}  // namespace
}  // namespace velmora
