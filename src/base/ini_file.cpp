#include "base/ini_file.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

#include "base/file_io.h"

namespace velmora {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Views into the file's bytes: a line's key and value are kept as places in the file, not copied.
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

// Beyond this many lines a file is no language file; the lists grow as they need instead of being
// sized for it up front.
constexpr qsizetype kMaxReserved = 4096;

// Windows-1252 for names and non-Chinese sections of legacy files. A single-byte code page, so one
// table built once serves every line.
const std::array<QChar, 256>& westernTable() {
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
    return table;
}

// Writes one character per byte at out; returns how many.
qsizetype decodeWesternInto(QByteArrayView bytes, QChar* out) {
    // ASCII is the same in Windows-1252; the library widens it faster than a table lookup per byte.
    if (std::none_of(bytes.begin(), bytes.end(), [](char b) { return b & 0x80; })) {
        QStringDecoder latin1(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
        return latin1.appendToBuffer(out, bytes) - out;
    }
    const std::array<QChar, 256>& table = westernTable();
    for (qsizetype i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<uint8_t>(bytes[i])];
    return bytes.size();
}

QString decodeWestern(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    decodeWesternInto(bytes, text.data());
    return text;
}

QString decodeChinese(QByteArrayView bytes) {
    for (const char* name : {"GB18030", "GBK"}) {
        QStringDecoder decoder(name);
        if (decoder.isValid()) return decoder(bytes);
    }
    return decodeWestern(bytes);
}

QString decodeValue(Encoding encoding, QStringView section, QByteArrayView bytes) {
    if (encoding != Encoding::Legacy) return QString::fromUtf8(bytes);
    if (section.compare(QLatin1String("chinese"), Qt::CaseInsensitive) == 0) {
        return decodeChinese(bytes);
    }
    return decodeWestern(bytes);
}

// Case folding keeps the length, so names of different lengths never match: most names of a
// section are told apart without the case-insensitive comparison.
bool sameName(QStringView a, QStringView b) {
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decimal with an optional sign, or hexadecimal written "0x..." or "$...". Must fit 32 bits.
std::optional<int> parseInteger(const QString& text) {
    QStringView digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.sliced(1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.sliced(2);
    } else if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.sliced(1);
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
    if (read.ok()) parse(std::move(read.bytes));
}

IniFile IniFile::FromBytes(QString path, const QByteArray& bytes) {
    IniFile file;
    file.path_ = std::move(path);
    file.status_ = FileRead::Status::Ok;
    // A deep copy: the entries point into it, and bytes may be raw data the caller owns.
    file.parse(QByteArray(bytes.constData(), bytes.size()));
    return file;
}

void IniFile::parse(QByteArray raw) {
    qsizetype begin = 0;
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(
            raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::ConvertInitialBom);
        text_ = QString(utf16(QByteArrayView(raw).sliced(2))).toUtf8();
        encoding_ = Encoding::Utf8;
    } else {
        begin = raw.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        encoding_ =
            QByteArrayView(raw).sliced(begin).isValidUtf8() ? Encoding::Utf8 : Encoding::Legacy;
        // A legacy file's first bytes are text like the rest, whatever they look like.
        if (encoding_ == Encoding::Legacy) begin = 0;
        text_ = std::move(raw);
    }
    const QByteArrayView bytes = QByteArrayView(text_).sliced(begin);
    // Every entry has its '=' and its line; sized once, the lists are not copied as they fill.
    const qsizetype lines = bytes.count('\n') + bytes.count('\r') + 1;
    entries_.reserve(std::min({bytes.count('='), lines, kMaxReserved}));
    sections_.reserve(std::min({bytes.count('['), lines, kMaxReserved}));
    const auto spanOf = [&](QByteArrayView part) {
        return Span{part.data() - text_.constData(), part.size()};
    };
    // Names are kept as spans of text_ until all are known, then decoded into names_ at once.
    qsizetype nameBytes = 0;
    // The next line end of each kind, found with the library's search rather than byte by byte.
    qsizetype nextLf = -1;
    qsizetype nextCr = -1;
    const auto next = [&bytes](char c, qsizetype from, qsizetype& found) {
        if (found != bytes.size() && found < from) {
            found = bytes.indexOf(c, from);
            if (found < 0) found = bytes.size();
        }
    };
    qsizetype pos = 0;
    while (pos <= bytes.size()) {
        next('\n', pos, nextLf);
        next('\r', pos, nextCr);
        const qsizetype end = std::min(nextLf, nextCr);
        const QByteArrayView line = trimmed(bytes.sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArrayView name =
                trimmed(line.sliced(1, (close < 0 ? line.size() : close) - 1));
            sections_.push_back(Section{spanOf(name), static_cast<size_t>(entries_.size()), 0});
            nameBytes += name.size();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Lines before the first section belong to none and are never found.
        if (sections_.empty() || equals < 0) continue;
        const QByteArrayView key = trimmed(line.first(equals));
        entries_.push_back(Entry{spanOf(key), spanOf(unquoted(trimmed(line.sliced(equals + 1))))});
        ++sections_.back().entryCount;
        nameBytes += key.size();
    }
    decodeNames(nameBytes);
}

void IniFile::decodeNames(qsizetype nameBytes) {
    // Names decode as QString::fromUtf8 would (a leading byte-order mark dropped), or byte by byte
    // in Windows-1252 for a legacy file, straight into one buffer.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const bool legacy = encoding_ == Encoding::Legacy;
    names_.resize(legacy ? nameBytes : utf8.requiredSpace(nameBytes));
    qsizetype used = 0;
    const auto decode = [&](Span& span) {
        const QByteArrayView bytes = value(span);
        QChar* out = names_.data() + used;
        const qsizetype size =
            legacy ? decodeWesternInto(bytes, out) : utf8.appendToBuffer(out, bytes) - out;
        span = Span{used, size};
        used += size;
    };
    for (Section& section : sections_) decode(section.name);
    for (Entry& entry : entries_) decode(entry.key);
    names_.truncate(used);
}

const IniFile::Section* IniFile::find(const QString& section) const {
    if (sections_.isEmpty())
        return nullptr;  // a missing file, as the user's language file often is
    // Later sections of the same name are not looked at.
    const QStringView wanted = QStringView(section).trimmed();
    for (const Section& s : sections_) {
        if (sameName(name(s.name), wanted)) return &s;
    }
    return nullptr;
}

QString IniFile::decodedValue(const QString& section, QByteArrayView value) const {
    return decodeValue(encoding_, QStringView(section).trimmed(), value);
}

std::optional<QString> IniFile::lookUp(const QString& section, const QString& key) const {
    const Section* found = find(section);
    if (!found) return std::nullopt;
    // The first matching key wins, as with the profile functions.
    const QStringView wanted = QStringView(key).trimmed();
    for (size_t i = found->firstEntry; i < found->firstEntry + found->entryCount; ++i) {
        const Entry& entry = entries_[static_cast<qsizetype>(i)];
        if (sameName(name(entry.key), wanted)) return decodedValue(section, value(entry.value));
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
    values.reserve(static_cast<qsizetype>(found->entryCount));
    const QStringView sectionName = QStringView(section).trimmed();
    for (size_t i = found->firstEntry; i < found->firstEntry + found->entryCount; ++i) {
        const Entry& entry = entries_[static_cast<qsizetype>(i)];
        // One hash search per key: a new key comes in empty and is filled, a repeated one stays.
        const qsizetype known = values.size();
        QString& slot = values[name(entry.key).toString().toLower()];
        if (values.size() != known) slot = decodeValue(encoding_, sectionName, value(entry.value));
    }
    return values;
}

}  // namespace velmora
