// libFuzzer target for the firmware catalogue: the input is a database file, read by every
// operation the window and the command-line tool run on one. Whatever the file holds, each read
// ends within its bounds, and what comes back keeps the catalogue's promises.

#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "firmware/catalogue.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    // A folder of its own: the search looks at every "*.db3" entry in it.
    static const QString folder = [] {
        const QString path = fuzz::ScratchDir() + QStringLiteral("catalogue/");
        if (!QDir().mkpath(path)) std::abort();
        return path;
    }();
    const QString file = fuzz::WriteScratch(QStringLiteral("catalogue/fw.db3"), data, size);
    const QString title = QStringLiteral("AIRPLANE"), controller = QStringLiteral("C1");

    if (const auto found = FindFirmwareDatabase(folder, title); found && found->path != file)
        std::abort();
    (void)ReadDatabaseVersion(file);
    (void)CheckFirmwareDatabaseFile(file);
    if (const auto listed = ListSoftware(file, controller, title)) {
        int fetched = 0;
        for (const QString& name : *listed) {
            // Never offered: empty names and those ending in "@" or "$".
            if (name.isEmpty() || name.endsWith(QLatin1Char('@')) ||
                name.endsWith(QLatin1Char('$')))
                std::abort();
            if (fetched++ < 3) (void)FetchPackage(file, controller, title, name);
        }
    }
    (void)FetchPackage(file, controller, title, QStringLiteral("2.1"));
    if (const auto summary = SummariseDatabase(file)) {
        for (const auto& release : summary->releases) {
            if (release.packageBytes < 0) std::abort();
        }
    }
    return 0;
}
