#pragma once
// Building firmware databases (velmora-fwpack, tests, demos): the write side of the catalogue.
// The product only reads databases and needs none of this.

#include <QByteArray>
#include <QString>

#include "base/error.h"

namespace velmora {

// Creates a new file with the four tables; an existing file is refused (AlreadyExists). An empty
// databaseVersion leaves the dbversion table empty. A half-made file is removed again.
Result<void> CreateFirmwareDatabase(const QString& path, const QString& databaseVersion);

struct ReleaseSpec {
    QString productTitle;
    QString controllerName;
    QString versionText;  // software.version (also the package key's suffix)
    QString versionName;  // software.bootloader_version
    QByteArray package;   // already encrypted (BuildPackage)
};
// Adds one release, creating the product and controller rows when they are not there yet.
Result<void> AddRelease(const QString& path, const ReleaseSpec& release);

}  // namespace velmora
