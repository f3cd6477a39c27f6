/*
 * Checks whole-file reading and writing against a real temporary directory. ReadRegularFile
 * returns a status with the bytes and takes a size cap; WriteFileAtomically returns an error text,
 * where empty means success. Setup and checking go through plain QFile and system calls, so they
 * do not lean on the functions under test. After a write the tests look at the directory listing
 * as well as the content, because a leftover temporary file shows only there.
 */
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../support/file_size_limit.h"
#include "../support/qt_print.h"

namespace velmora {
namespace {

using testing::FileSizeLimit;

class FileIoTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Returns the full path, so a case table can create its file in place.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path(name);
    }
    static QByteArray contents(const QString& file) {
        QFile f(file);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Only the files a test made itself: no temporary file may be left behind.
    QStringList entries() const {
        // Hidden brings in names that begin with a dot, and System brings in FIFOs and broken
        // links; without them such leftovers would go unseen.
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir_;
};

TEST_F(FileIoTest, ReadsRegularFilesUpToTheCapOnly) {
    // A plain blocking open of a FIFO for reading waits for a writer, so a reader that did not
    // guard against this would hang the test.
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linked = path("link");
    ASSERT_TRUE(QFile::link(write("target", "linked"), linked));
    struct Case {
        const char* what;
        QString path;
        qint64 cap;
        FileRead::Status status;
        QByteArray bytes;
    };
    // The cap is inclusive: 5 bytes with a cap of 5 are read, 6 bytes are TooLarge. A refused read
    // hands out no partial bytes.
    const Case cases[] = {
        {"regular file", write("small", "hello"), 5, FileRead::Status::Ok, "hello"},
        {"empty file", write("empty", ""), 5, FileRead::Status::Ok, ""},
        {"symlink to a file", linked, 100, FileRead::Status::Ok, "linked"},
        {"one byte too many", write("big", "hello!"), 5, FileRead::Status::TooLarge, {}},
        {"missing", path("missing"), 5, FileRead::Status::Missing, {}},
        {"directory", dir_.path(), 5, FileRead::Status::NotRegular, {}},
        {"FIFO without a writer", fifo, 5, FileRead::Status::NotRegular, {}},
        {"endless device", QStringLiteral("/dev/zero"), 5, FileRead::Status::NotRegular, {}},
    };
    for (const Case& c : cases) {
        const FileRead read = ReadRegularFile(c.path, c.cap);
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(read.bytes, c.bytes) << c.what;
        EXPECT_EQ(read.error(c.path).isEmpty(), c.status == FileRead::Status::Ok) << c.what;
    }
}

TEST_F(FileIoTest, WritesWholeAndKeepsPermissions) {
    const QString file = path("out.json");
    ASSERT_EQ(WriteFileAtomically(file, "first"), QString());
    EXPECT_EQ(contents(file), "first");
    // 0640 is unlike the common defaults 0644 and 0600, so a replacement file that did not take
    // over the old mode would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(file, "second, longer"), QString());
    EXPECT_EQ(contents(file), "second, longer");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), QStringList{"out.json"});
}

TEST_F(FileIoTest, RefusesSymlinksAndFilesThatAreNotRegular) {
    // A link planted where the user saves must not let the write reach its target.
    const QString victim = write("victim", "precious");
    const QString link = path("saved.json");
    ASSERT_TRUE(QFile::link(victim, link));
    const QString dangling = path("dangling.json");
    // Writing through this link would create "nowhere", which is checked for below.
    ASSERT_TRUE(QFile::link(path("nowhere"), dangling));
    const QString fifo = path("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString& target : {link, dangling, fifo, dir_.path()}) {
        EXPECT_FALSE(WriteFileAtomically(target, "new").isEmpty()) << target;
    }
    EXPECT_EQ(contents(victim), "precious");
    // A rename over the link would spare the victim but turn the link into a regular file, so the
    // link itself is checked too.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFile::exists(path("nowhere")));
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    // A device node is not replaced either (as root, a rename would do it). Only root may make
    // one, like /dev/full here.
    const QString device = path("full");
    // Where mknod is not permitted, this part is skipped and the test still passes.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        EXPECT_FALSE(WriteFileAtomically(device, "x").isEmpty());
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

TEST_F(FileIoTest, AFailedWriteLeavesTheOldFileAsItWas) {
    const QString file = write("settings.json", "old settings");
    QString error;
    {
        // 1000 bytes cannot fit within a limit of 64, so the write fails underway. The old file is
        // written before the limit starts, and the block ends the limit before the results are
        // checked.
        FileSizeLimit limit(64);
        error = WriteFileAtomically(file, QByteArray(1000, 'n'));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(file), "old settings");
    EXPECT_EQ(entries(), QStringList{"settings.json"});
}

}  // namespace
}  // namespace velmora
