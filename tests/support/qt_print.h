#pragma once
// Readable failure messages for Qt strings and bytes in GoogleTest.

#include <ostream>

#include <QByteArray>
#include <QString>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << "0x" << bytes.toHex().toStdString();
}
