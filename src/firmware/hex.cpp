/*
 * Converts between hex text and bytes through one digit table built at compile time. HexToBytes
 * takes plain digits, while HexLinesToBytes also skips CR LF between pairs and, where SSE2 is
 * available, tries sixteen characters at a time before going pair by pair. The package decoder
 * tries the line form first and falls back to HexToBytes on text stripped of its line ends.
 * BytesToHexLines writes the form that HexLinesToBytes reads.
 */
#include "firmware/hex.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

constexpr int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One look-up per character: images run to megabytes of text.
constexpr auto kDigitTable = [] {
    std::array<int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<int8_t>(digitValue(c));
    return table;
}();

#if defined(__SSE2__)
// Sixteen hex digits at in to eight bytes at out; false (nothing written) when any of the sixteen
// characters is no hex digit. Signed compares keep characters from 0x80 up out of both ranges.
bool sixteenDigitsToBytes(const unsigned char* in, uint8_t* out) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one range test covers both cases. Only
    // real letters can land in 'a' to 'f' this way.
    const __m128i lower = _mm_or_si128(text, _mm_set1_epi8(0x20));
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)),
                                          _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), text));
    const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                           _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
    // The mask has one bit per character, so 0xFFFF means all sixteen passed.
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
    const __m128i values =
        _mm_or_si128(_mm_and_si128(isDigit, _mm_sub_epi8(text, _mm_set1_epi8('0'))),
                     _mm_andnot_si128(isDigit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds a pair, its first (high) digit in the low byte.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    // For the pair "3F" the lane holds 0x0F03: the low byte shifted left gives 0x30, the high byte
    // moved down gives 0x0F, together 0x3F.
    const __m128i bytes = _mm_or_si128(high, _mm_srli_epi16(values, 8));
    // No lane exceeds 0xFF, so the saturating pack changes no value; only the lower eight bytes
    // are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
    return true;
}
#endif

}  // namespace

// The cast matters where char is signed: a character from 0x80 up would otherwise index before the
// table.
int HexDigitValue(char c) { return kDigitTable[static_cast<unsigned char>(c)]; }

int HexToBytes(QByteArrayView text, std::span<uint8_t> out) {
    const void* zero = text.isEmpty() ? nullptr : std::memchr(text.data(), 0, text.size());
    const qsizetype len =
        zero != nullptr ? static_cast<const char*>(zero) - text.data() : text.size();
    // The length test comes before the parity test, so "A" gives -1 and "ABC" gives -2.
    if (len < 2) return -1;
    if (len % 2 != 0) return -2;
    const qsizetype count = len / 2;
    if (static_cast<size_t>(count) > out.size()) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (qsizetype i = 0; i < count; ++i) {
        const int high = kDigitTable[in[2 * i]];
        const int low = kDigitTable[in[2 * i + 1]];
        // A non-digit is -1, whose sign bit survives the OR, so one test covers both characters.
        if ((high | low) < 0) return -1;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return static_cast<int>(count);
}

qsizetype HexLinesToBytes(QByteArrayView text, std::span<uint8_t> out) {
    const qsizetype len = text.size();
    // This one check covers the whole loop, since each stored byte uses up two characters. CR LF
    // counts too: 64 digits and a line end need room for 33 bytes, though 32 are stored.
    if (static_cast<size_t>(len / 2) > out.size()) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    qsizetype count = 0;
    qsizetype i = 0;
    // Digit pairs are the common case and take one test; line ends fall through to the check.
    while (i + 1 < len) {
#if defined(__SSE2__)
        // A block that reaches into a line end fails without writing, and the pair code below
        // handles its first two characters before the next try. A 64-digit line takes four blocks,
        // then one step for CR LF.
        if (len - i >= 16 && sixteenDigitsToBytes(in + i, out.data() + count)) {
            count += 8;
            i += 16;
            continue;
        }
#endif
        const int high = kDigitTable[in[i]];
        const int low = kDigitTable[in[i + 1]];
        if ((high | low) >= 0) {
            out[static_cast<size_t>(count++)] = static_cast<uint8_t>(high << 4 | low);
        } else if (in[i] != '\r' || in[i + 1] != '\n') {
            return -1;
        }
        i += 2;
    }
    // With an odd length one character is left over, so i stops at len - 1 and the result is -1.
    return i == len ? count : -1;
}

QByteArray BytesToHexLines(QByteArrayView bytes, int lineBytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray text;
    // Rounds up to count a short last line: 70 bytes at 32 a line make 3 lines, so 140 digits and
    // 6 line-end characters are reserved.
    const qsizetype lines = lineBytes > 0 ? (bytes.size() + lineBytes - 1) / lineBytes : 0;
    text.reserve(bytes.size() * 2 + lines * 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        text.append(kDigits[b >> 4]);
        text.append(kDigits[b & 0x0F]);
        // The second condition ends a short last line; a full last line meets both but still gets
        // one CR LF. Empty input gives empty text.
        if (lineBytes > 0 && ((i + 1) % lineBytes == 0 || i + 1 == bytes.size())) {
            text.append("\r\n", 2);
        }
    }
    return text;
}

}  // namespace velmora
