#pragma once
// Reads INI files the way the Windows profile functions do: section and key names compare without
// case, the first occurrence wins, blanks around names and values are trimmed, a value in a pair of
// quotes loses them (keeping the blanks inside), ';' starts a comment line. UTF-8 files are taken
// as they are; a file that is not valid UTF-8 is a legacy file, decoded per section (GB18030 for
// "chinese", Windows-1252 otherwise). A missing, unreadable or garbage file simply yields the
// defaults. The file is read afresh on each lookup, so edits are seen at once.

#include <QHash>
#include <QString>

namespace velmora {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // A value that is not a whole number gives the fallback.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // The whole section at once, keys in lower case, the first occurrence of a key winning.
    QHash<QString, QString> readSection(const QString& section) const;

private:
    QString path_;
};

}  // namespace velmora
