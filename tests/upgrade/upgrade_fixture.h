#pragma once
// The window's logic with an ESC ready and a release "2.0" (version text "V2.0") of 40 and 20
// byte images in the database.

#include <QDir>
#include <QFile>

#include "../settings/controller_fixture.h"
#include "firmware/flashing.h"

namespace velmora::testing {

inline QByteArray HexOf(int bytes, int seed) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i) raw.append(static_cast<char>(seed + i));
    return raw.toHex();
}

class UpgradeTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // 40 and 20 byte images under the version name "2.0"; the ESC reports the version text.
        addRelease("AIRPLANE", "C60", "V2.0", "2.0", HexOf(40, 1).constData(),
                   HexOf(20, 100).constData());
        tick();
        ASSERT_TRUE(ready());
        esc->clearHostFrames();
    }

    void writeRules(const char* text) {
        QFile f(exeDir + QStringLiteral("version_control.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QString program(const QString& name) {
        const LinkHold session = controller->link().hold();
        const Result<PreparedFirmware> prepared = controller->prepareFirmware(name);
        if (!prepared) return prepared.error().text;
        const Result<void> written = controller->writeFirmware(*prepared);
        return written ? QString() : written.error().text;
    }

    void choose(const QString& name) { chooseVersion(name); }
    // The last dialog's text: an upgrade's whole result, of which the status line shows the first
    // words and the guidance line the sentences added to them.
    QString resultText() const {
        return view.messages.empty() ? QString() : view.messages.back().text;
    }

    // A fresh ESC with this profile, identified by the next pass.
    void attach(const EscProfile& profile) {
        esc = &backend.attachEsc(device, profile);
        controller->ResetLinkState();
        controller->adaptor().OpenLinkDevice();
        tick();
        ASSERT_TRUE(ready());
        esc->clearHostFrames();
        view.messages.clear();
    }

    QStringList savedSettings() const {
        return QDir(exeDir + QStringLiteral("saved-settings")).entryList(QDir::Files);
    }
};

}  // namespace velmora::testing
