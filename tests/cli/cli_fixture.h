#pragma once
// The command-line tool run in-process against one simulated adaptor with an AIRPLANE ESC, a
// firmware database fw.db3 of 1.0, 1.1 and 2.0 beside it, and settings backups in a test folder.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "../settings/controller_fixture.h"
#include "cli.h"
#include "demo_setup.h"

namespace velmora::testing {

// Hands the tool a view of one long-lived simulated backend, so the ESC keeps its state across
// runs.
class Forwarding final : public HidBackend {
public:
    explicit Forwarding(SimHidBackend& sim) : sim_(sim) {}
    std::vector<HidDeviceInfo> enumerate() override { return sim_.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& i) override {
        return sim_.checkOut(i);
    }
    void setOnDeviceChange(std::function<void()> h) override {
        sim_.setOnDeviceChange(std::move(h));
    }
    void start() override {}

private:
    SimHidBackend& sim_;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        exeDir = dir.path() + QLatin1Char('/');
        // Settings saved before a change go to a folder of the test, not the user's.
        savedHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (exeDir + QStringLiteral("data-home")).toUtf8());
        // An ESC flashed with a tagged image reports the version named in it.
        hooked.beforePost = [this] {
            if (esc != nullptr) demo::FollowFlashedVersion(*esc);
        };
        db = exeDir + QStringLiteral("fw.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("V7")));
        for (const char* v : {"1.0", "1.1", "2.0"}) {
            ASSERT_TRUE(AddRelease(
                db, {"AIRPLANE", "C60", v, v, BuildPackage("00112233", "4455", v).value()}));
        }
        device = sim.addDevice();
        esc = &sim.attachEsc(device, AirplaneProfile());
    }

    int run(const QStringList& args) {
        out.clear();
        err.clear();
        screen.clear();
        QTextStream o(&out), e(&err);
        // Both streams on one screen, each with its own buffer as on a terminal: what reaches it
        // when is what the user sees.
        QBuffer shared;
        if (oneScreen) {
            shared.open(QIODevice::WriteOnly);
            o.setDevice(&shared);
            e.setDevice(&shared);
        }
        CliEnvironment env{
            clock,  [this](const QString&) { return std::make_unique<Forwarding>(sim); },
            exeDir, o,
            e,      errorStream};
        const int rc = RunCli(args, env);
        screen = QString::fromUtf8(shared.data());
        return rc;
    }

    void TearDown() override { qputenv("XDG_DATA_HOME", savedHome); }

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }

    QTemporaryDir dir;
    ErrorStream errorStream = ErrorStream::File;
    bool oneScreen = false;  // out and err both go to screen instead
    QString exeDir, db, out, err, screen;
    QByteArray savedHome;
    FakeClock clock;
    demo::HookedClock hooked{clock};
    SimHidBackend sim{hooked};
    int device = 0;
    SimulatedEsc* esc = nullptr;
};

}  // namespace velmora::testing
