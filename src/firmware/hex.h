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

// Upper-case hex text of bytes, broken into lines of lineBytes bytes each ended by CR LF (the form
// the images are kept in). lineBytes 0 gives one line without CR LF.
QByteArray BytesToHexLines(QByteArrayView bytes, int lineBytes = 32);

}  // namespace velmora
