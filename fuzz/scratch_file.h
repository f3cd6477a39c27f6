#pragma once
// For targets that feed a file reader: one scratch folder per fuzzing process (in memory when the
// system offers it), and the input written to a file in it.

#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace velmora::fuzz {

inline const QString& ScratchDir() {
    static const QString dir = [] {
        QByteArray pattern = QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QByteArray("/dev/shm/velmora-fuzz-XXXXXX")
                                 : QDir::tempPath().toLocal8Bit() + "/velmora-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return QString::fromLocal8Bit(pattern) + QLatin1Char('/');
    }();
    return dir;
}

// The path of the file named name in the scratch folder, now holding exactly the input.
inline QString WriteScratch(const QString& name, const uint8_t* data, size_t size) {
    const QString path = ScratchDir() + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
        std::abort();
    }
    return path;
}

}  // namespace velmora::fuzz
