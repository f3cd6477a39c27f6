#pragma once
// Hexadecimal text to bytes, as the firmware images are stored.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <span>

namespace velmora {

// 0-9, A-F, a-f give 0 to 15; every other character -1.
int HexDigitValue(char c);

// The text ends at its first zero byte (or at the end of the view). Results:
//   -1  fewer than two characters, or a character that is not a hex digit (the bytes already
//       stored stay in out);
//   -2  an odd number of characters;
//   otherwise the number of bytes stored, length / 2.
// out must hold length / 2 bytes; a shorter buffer gives -1 before anything is written.
int HexToBytes(QByteArrayView text, std::span<uint8_t> out);

// One pass over text made only of hex digit pairs with CR LF pairs between them (the form the
// images are kept in): the number of bytes stored, the bytes that removing the CR LF pairs and
// HexToBytes would give (0 when there is no digit at all). -1 for any other form (a pair split by a
// line break, a lone CR or LF, a zero byte, an odd digit, ...): the caller then takes the general
// path. out must hold text.size() / 2 bytes; a shorter buffer gives -1 before anything is written.
qsizetype HexLinesToBytes(QByteArrayView text, std::span<uint8_t> out);

// Upper-case hex text of bytes, broken into lines of lineBytes bytes each ended by CR LF (the form
// the images are kept in). lineBytes 0 gives one line without CR LF.
QByteArray BytesToHexLines(QByteArrayView bytes, int lineBytes = 32);

}  // namespace velmora
