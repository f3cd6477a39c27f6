#pragma once
// A folder of firmware databases made for one test, with the files it needs.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "firmware/catalogue.h"
#include "firmware/database_writer.h"
#include "firmware/sqlite.h"

namespace velmora {

// The error's code, nullopt when the call succeeded.
template <typename T>
std::optional<ErrorCode> codeOf(const Result<T>& result) {
    if (result) return std::nullopt;
    return result.error().code;
}

inline const QString kTitle = QStringLiteral("AIRPLANE");

inline ReleaseSpec release(const QString& title, const QString& controller, const QString& name,
                           const QByteArray& package = "pkg", const QString& versionText = "1.0") {
    return {title, controller, versionText, name, package};
}

class FirmwareDatabase : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A database with the four tables, the given dbversion name (none when empty) and releases.
    QString makeDatabase(const QString& name, const QString& version,
                         const std::vector<ReleaseSpec>& releases = {}) {
        const QString file = path(name);
        EXPECT_TRUE(CreateFirmwareDatabase(file, version));
        for (const ReleaseSpec& r : releases) EXPECT_TRUE(AddRelease(file, r));
        return file;
    }

    // A SQLite file with its own schema (tables missing on purpose).
    QString makeRaw(const QString& name, const char* sql) {
        const QString file = path(name);
        sql::Connection db = sql::Connection::open(file, sql::OpenMode::ReadWriteCreate);
        EXPECT_TRUE(db.exec(sql)) << db.lastError().toStdString();
        return file;
    }

    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Fills a table's root page with garbage: its queries still compile, stepping fails.
    void overwriteRootPage(const QString& file, const char* table) {
        qint64 root = 0;
        {
            sql::Connection db = sql::Connection::open(file, sql::OpenMode::ReadWrite);
            sql::Statement q = db.prepare("select rootpage from sqlite_master where name=?");
            ASSERT_TRUE(q.bindText(1, table));
            ASSERT_EQ(q.step(), sql::Step::Row);
            root = q.columnInt64(0);
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek((root - 1) * 4096));
        f.write(QByteArray(4096, '\xff'));
    }

    // The names the directory search meets, in its order.
    QStringList directoryOrder() const {
        QStringList names;
        QDirIterator it(dir_.path(), {"*.db3"},
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            names.append(it.fileName());
        }
        return names;
    }

    QTemporaryDir dir_;
};

}  // namespace velmora
