#pragma once
// Reads INI files the way the Windows profile functions do: section and key names compare without
// case, the first occurrence wins, blanks around names and values are trimmed, a value in a pair of
// quotes loses them (keeping the blanks inside), ';' starts a comment line. UTF-8 files are taken
// as they are; a file that is not valid UTF-8 is a legacy file, decoded per section (GB18030 for
// "chinese", Windows-1252 otherwise). A missing, unreadable or garbage file simply yields the
// defaults. The file is read and split into sections once, when the object is made; every lookup
// goes to that copy, so a later edit is seen by the next object made for the file.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "base/file_io.h"

namespace velmora {

class IniFile {
public:
    // A language file is a few kilobytes; a larger file is not one and reads as missing.
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;

    IniFile() = default;
    // Reads the file now, once; a file beyond maxBytes reads as unreadable.
    explicit IniFile(QString path, qint64 maxBytes = kDefaultMaxBytes);
    // The same for bytes already in memory, as if read whole from path (which only names them).
    static IniFile FromBytes(QString path, const QByteArray& bytes);
    const QString& path() const { return path_; }
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // A value that is not a whole number gives the fallback.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // The whole section at once, keys in lower case, the first occurrence of a key winning.
    QHash<QString, QString> readSection(const QString& section) const;
    // The same, for files whose loss must not pass unnoticed: a missing file is an empty section,
    // but a file that exists and cannot be read whole (too large, not a regular file, unreadable)
    // gives the reason instead.
    std::variant<QHash<QString, QString>, QString> readSectionOrError(const QString& section) const;

    enum class Encoding { Utf8, Legacy };

private:
    // Where a name or a value lies in names_ or text_, so a file costs a few allocations in all
    // rather than two per line.
    struct Span {
        qsizetype at = 0;
        qsizetype size = 0;
    };
    // One "key=value" line: the key decoded, in names_; the value as bytes (unquoted), in text_,
    // decoded on lookup because a legacy file's code page depends on the section asked for.
    struct Entry {
        Span key;
        Span value;
    };
    struct Section {
        Span name;  // in names_
        size_t firstEntry = 0;
        size_t entryCount = 0;
    };
    void parse(QByteArray raw);
    void decodeNames(qsizetype nameBytes);
    QStringView name(Span span) const { return QStringView(names_).sliced(span.at, span.size); }
    QByteArrayView value(Span span) const {
        return QByteArrayView(text_).sliced(span.at, span.size);
    }
    // The first section of that name, as the profile functions find it; nullptr when none.
    const Section* find(const QString& section) const;
    std::optional<QString> lookUp(const QString& section, const QString& key) const;
    QString decodedValue(const QString& section, QByteArrayView value) const;

    QString path_;
    FileRead::Status status_ = FileRead::Status::Missing;
    Encoding encoding_ = Encoding::Utf8;
    // The file's text: UTF-8 (a UTF-16 file converted), or a legacy file's bytes as they are.
    QByteArray text_;
    // Every section and key name, decoded once, one after the other.
    QString names_;
    // Shared lists: a copy of the reading (the language table keeps one) costs no copy of them.
    QList<Section> sections_;
    QList<Entry> entries_;  // all sections' entries, each section's together, in file order
};

}  // namespace velmora
