#include "base/ini_file.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

#include "base/file_io.h"

namespace velmora {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Views into the file's bytes, so a line costs no copies until its key and value are kept.
QByteArrayView trimmed(QByteArrayView bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin])) ++begin;
    while (end > begin && isBlank(bytes[end - 1])) --end;
    return bytes.sliced(begin, end - begin);
}

// A value wholly enclosed in a pair of the same quotes loses them, so a text can keep blanks at
// its ends. Quote bytes never occur inside a GBK character, so this is safe on legacy files too.
QByteArrayView unquoted(QByteArrayView value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.sliced(1, value.size() - 2);
    }
    return value;
}

using Encoding = IniFile::Encoding;

struct Text {
    Encoding encoding;
    QByteArray bytes;  // UTF-8 for UTF-8 and UTF-16 files, raw bytes for legacy files
};

Text classify(const QByteArray& raw) {
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(
            raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::ConvertInitialBom);
        return {Encoding::Utf8, QString(utf16(raw.mid(2))).toUtf8()};
    }
    QByteArray body = raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(body);
    if (!utf8.hasError()) return {Encoding::Utf8, body};
    return {Encoding::Legacy, raw};
}

// Windows-1252 for names and non-Chinese sections of legacy files. A single-byte code page, so one
// table built once serves every line.
QString decodeWestern(QByteArrayView bytes) {
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> t{};
        QStringDecoder decoder("windows-1252");
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            QString one = decoder.isValid() ? decoder(QByteArray(1, byte)) : QString();
            t[b] = one.size() == 1 ? one[0] : QChar(static_cast<char16_t>(b));  // Latin-1
        }
        return t;
    }();
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) text[i] = table[static_cast<uint8_t>(bytes[i])];
    return text;
}

QString decodeChinese(const QByteArray& bytes) {
    for (const char* name : {"GB18030", "GBK"}) {
        QStringDecoder decoder(name);
        if (decoder.isValid()) return decoder(bytes);
    }
    return decodeWestern(bytes);
}

QString decodeName(Encoding encoding, QByteArrayView bytes) {
    return encoding == Encoding::Legacy ? decodeWestern(bytes) : QString::fromUtf8(bytes);
}

QString decodeValue(Encoding encoding, const QString& section, const QByteArray& bytes) {
    if (encoding != Encoding::Legacy) return QString::fromUtf8(bytes);
    if (section.compare(QLatin1String("chinese"), Qt::CaseInsensitive) == 0) {
        return decodeChinese(bytes);
    }
    return decodeWestern(bytes);
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Decimal with an optional sign, or hexadecimal written "0x..." or "$...". Must fit 32 bits.
std::optional<int> parseInteger(const QString& text) {
    QString digits = text;
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.startsWith('-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith('$')) {
        base = 16;
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const bool decimal = u >= '0' && u <= '9';
        const bool hexLetter = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!decimal && !(base == 16 && hexLetter)) return std::nullopt;
    }
    bool ok = false;
    qlonglong value = digits.toLongLong(&ok, base);
    if (!ok) return std::nullopt;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

IniFile::IniFile(QString path, qint64 maxBytes) : path_(std::move(path)) {
    FileRead read = ReadRegularFile(path_, maxBytes);
    status_ = read.status;
    if (read.ok()) parse(read.bytes);
}

IniFile IniFile::FromBytes(QString path, const QByteArray& bytes) {
    IniFile file;
    file.path_ = std::move(path);
    file.status_ = FileRead::Status::Ok;
    file.parse(bytes);
    return file;
}

void IniFile::parse(const QByteArray& raw) {
    const Text text = classify(raw);
    encoding_ = text.encoding;
    // Lines before the first section belong to none and are never found.
    Section* current = nullptr;
    const QByteArray& bytes = text.bytes;
    qsizetype pos = 0;
    while (pos <= bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const QByteArrayView line = trimmed(QByteArrayView(bytes).sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArrayView name =
                trimmed(line.sliced(1, (close < 0 ? line.size() : close) - 1));
            current = &sections_.emplace_back(Section{decodeName(encoding_, name), {}});
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!current || equals < 0) continue;
        current->entries.push_back({decodeName(encoding_, trimmed(line.first(equals))),
                                    unquoted(trimmed(line.sliced(equals + 1))).toByteArray()});
    }
}

const IniFile::Section* IniFile::find(const QString& section) const {
    // Later sections of the same name are not looked at.
    const QString wanted = section.trimmed();
    for (const Section& s : sections_) {
        if (sameName(s.name, wanted)) return &s;
    }
    return nullptr;
}

QString IniFile::decodedValue(const QString& section, const QByteArray& value) const {
    return decodeValue(encoding_, section.trimmed(), value);
}

std::optional<QString> IniFile::lookUp(const QString& section, const QString& key) const {
    const Section* found = find(section);
    if (!found) return std::nullopt;
    // The first matching key wins, as with the profile functions.
    const QString wanted = key.trimmed();
    for (const Entry& entry : found->entries) {
        if (sameName(entry.key, wanted)) return decodedValue(section, entry.value);
    }
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& fallback) const {
    return lookUp(section, key).value_or(fallback);
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const {
    const std::optional<QString> value = lookUp(section, key);
    if (!value) return fallback;
    return parseInteger(*value).value_or(fallback);
}

QHash<QString, QString> IniFile::readSection(const QString& section) const {
    auto values = readSectionOrError(section);
    if (auto* found = std::get_if<QHash<QString, QString>>(&values)) return std::move(*found);
    return {};
}

std::variant<QHash<QString, QString>, QString> IniFile::readSectionOrError(
    const QString& section) const {
    if (status_ == FileRead::Status::Missing) return QHash<QString, QString>();
    if (status_ != FileRead::Status::Ok) return FileRead{status_, {}}.error(path_);
    QHash<QString, QString> values;
    const Section* found = find(section);
    if (!found) return values;
    for (const Entry& entry : found->entries) {
        const QString name = entry.key.toLower();
        if (!values.contains(name)) values.insert(name, decodedValue(section, entry.value));
    }
    return values;
}

}  // namespace velmora
