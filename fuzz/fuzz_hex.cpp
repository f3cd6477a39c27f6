// libFuzzer target for the hex decoder of the firmware images. The first input byte sizes the
// destination (so short buffers are reached), the rest is the text. Whatever decodes must encode
// back to the same digits, and the one-pass decoder of CR LF lines must agree with the general
// path whenever it does not defer to it.

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firmware/hex.h"
#include "firmware/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    if (size < 1) return 0;
    const size_t room = data[0];
    const QByteArrayView text(reinterpret_cast<const char*>(data + 1),
                              static_cast<qsizetype>(size - 1));
    // Heap buffer of exactly the room given, so a write past it is caught.
    std::vector<uint8_t> out(room);
    std::vector<uint8_t> lineBytes(room);
    const qsizetype fromLines = HexLinesToBytes(text, lineBytes);
    if (fromLines > 0) {
        const QByteArray compact = RemoveCrLf(text);
        std::vector<uint8_t> expected(static_cast<size_t>(compact.size() / 2));
        if (HexToBytes(compact, expected) != fromLines ||
            !std::equal(expected.begin(), expected.end(), lineBytes.begin())) {
            std::abort();
        }
    } else if (fromLines < -1) {
        std::abort();
    }

    const int n = HexToBytes(text, std::span<uint8_t>(out.data(), out.size()));
    if (n < -2 || n > static_cast<int>(room)) std::abort();
    if (n <= 0) return 0;

    const QByteArray encoded =
        BytesToHexLines(QByteArrayView(reinterpret_cast<const char*>(out.data()), n), 0);
    if (encoded.size() != 2 * n) std::abort();
    for (int i = 0; i < 2 * n; ++i) {
        if (HexDigitValue(encoded[i]) != HexDigitValue(text[i])) std::abort();
    }
    // With line breaks every line carries lineBytes bytes and ends with CR LF.
    const QByteArray lines =
        BytesToHexLines(QByteArrayView(reinterpret_cast<const char*>(out.data()), n), 7);
    if (lines.size() != 2 * n + 2 * ((n + 6) / 7) || !lines.endsWith("\r\n")) std::abort();
    return 0;
}
