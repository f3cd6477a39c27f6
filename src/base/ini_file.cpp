#include "base/ini_file.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

#include "base/file_io.h"

namespace velmora {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

QByteArray trimmed(QByteArray bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin])) ++begin;
    while (end > begin && isBlank(bytes[end - 1])) --end;
    return bytes.mid(begin, end - begin);
}

// A value wholly enclosed in a pair of the same quotes loses them, so a text can keep blanks at
// its ends. Quote bytes never occur inside a GBK character, so this is safe on legacy files too.
QByteArray unquoted(QByteArray value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

// A file beyond the cap is ignored whole rather than cut in the middle of a line.
std::optional<QByteArray> readCapped(const QString& path, qint64 maxBytes) {
    FileRead read = ReadRegularFile(path, maxBytes);
    if (!read.ok()) return std::nullopt;
    return std::move(read.bytes);
}

enum class Encoding { Utf8, Utf16, Legacy };

struct Text {
    Encoding encoding;
    QByteArray bytes;  // UTF-8 for Utf8 and Utf16 files, raw bytes for legacy files
};

Text classify(const QByteArray& raw) {
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(
            raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::ConvertInitialBom);
        return {Encoding::Utf16, QString(utf16(raw.mid(2))).toUtf8()};
    }
    QByteArray body = raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8(body);
    if (!utf8.hasError()) return {Encoding::Utf8, body};
    return {Encoding::Legacy, raw};
}

// Windows-1252 for names and non-Chinese sections of legacy files. A single-byte code page, so one
// table built once serves every line.
QString decodeWestern(const QByteArray& bytes) {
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

QString decodeName(Encoding encoding, const QByteArray& bytes) {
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

// Every key and value of the first section of that name, in file order.
std::vector<std::pair<QString, QString>> entriesOf(const Text& text, const QString& section) {
    std::vector<std::pair<QString, QString>> entries;
    const QString wantedSection = section.trimmed();
    bool inside = false;
    qsizetype pos = 0;
    const QByteArray& bytes = text.bytes;
    while (pos <= bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const QByteArray line = trimmed(bytes.mid(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            if (inside) break;  // later sections of the same name are not looked at
            qsizetype close = line.indexOf(']');
            QByteArray name = trimmed(line.mid(1, close < 0 ? -1 : close - 1));
            inside = sameName(decodeName(text.encoding, name), wantedSection);
            continue;
        }
        qsizetype equals = line.indexOf('=');
        if (!inside || equals < 0) continue;
        entries.emplace_back(
            decodeName(text.encoding, trimmed(line.left(equals))),
            decodeValue(text.encoding, wantedSection, unquoted(trimmed(line.mid(equals + 1)))));
    }
    return entries;
}

// The value of the first matching key in the first matching section, as the profile functions
// find it; nullopt when there is none.
std::optional<QString> lookUp(const Text& text, const QString& section, const QString& key) {
    const QString wantedKey = key.trimmed();
    for (auto& [name, value] : entriesOf(text, section)) {
        if (sameName(name, wantedKey)) return value;
    }
    return std::nullopt;
}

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

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& fallback) const {
    std::optional<QByteArray> raw = readCapped(path_, maxBytes_);
    if (!raw) return fallback;
    return lookUp(classify(*raw), section, key).value_or(fallback);
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const {
    std::optional<QByteArray> raw = readCapped(path_, maxBytes_);
    if (!raw) return fallback;
    std::optional<QString> value = lookUp(classify(*raw), section, key);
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
    const FileRead read = ReadRegularFile(path_, maxBytes_);
    if (read.status == FileRead::Status::Missing) return QHash<QString, QString>();
    if (!read.ok()) return read.error(path_);
    QHash<QString, QString> values;
    for (auto& [key, value] : entriesOf(classify(read.bytes), section)) {
        const QString name = key.toLower();
        if (!values.contains(name)) values.insert(name, value);
    }
    return values;
}

}  // namespace velmora
