// libFuzzer target for reading settings files: the input is the file, loaded through the same
// function the window and the command-line tool use. A file that loads must hold only values the
// setting boxes have, and must come back the same after saving.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "base/setting_boxes.h"
#include "settings/settings_file.h"

namespace {

const QString& WorkDir() {
    static const QString dir = [] {
        QByteArray pattern = QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QByteArray("/dev/shm/velmora-fuzz-settings-XXXXXX")
                                 : QDir::tempPath().toLocal8Bit() + "/velmora-fuzz-settings-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return QString::fromLocal8Bit(pattern) + QLatin1Char('/');
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const QString path = WorkDir() + QStringLiteral("input.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
                static_cast<qint64>(size)) {
            std::abort();
        }
    }
    auto loaded = LoadSettingsFile(path);
    const auto* file = std::get_if<SettingsFile>(&loaded);
    if (!file) return 0;
    const auto boxes = InitialSettingBoxes();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        if (file->values[i] < 0 || file->values[i] >= boxes[i].items.size()) std::abort();
    }
    (void)CheckSettingsFileFits(*file, QStringLiteral("AIRPLANE"), QStringLiteral("C60"));

    const QString copy = WorkDir() + QStringLiteral("copy.json");
    if (!SaveSettingsFile(copy, *file).isEmpty()) std::abort();
    auto again = LoadSettingsFile(copy);
    const auto* reloaded = std::get_if<SettingsFile>(&again);
    if (!reloaded || reloaded->values != file->values ||
        reloaded->productTitle != file->productTitle ||
        reloaded->controllerName != file->controllerName ||
        reloaded->firmwareVersion != file->firmwareVersion) {
        std::abort();
    }
    return 0;
}
