// The session without any window: two of them, each on its own adaptor, in one process.

#include "core/session.h"

#include <gtest/gtest.h>

#include "sim/sim_backend.h"

namespace velmora::testing {
namespace {

struct Quiet final : SessionObserver, Prompt {
    int settingsShown = 0;
    void settingsRead() override { ++settingsShown; }
    bool ask(const QString&) override { return false; }
};

// One adaptor with one ESC, and the session that talks to it.
struct Bench {
    Bench(FakeClock& clock, const QByteArray& controllerName, uint8_t brake) : backend(clock) {
        EscProfile profile;
        profile.controllerName = controllerName;
        profile.settings[7] = brake;
        esc = &backend.attachEsc(backend.addDevice(), profile);
        session = std::make_unique<Session>(clock, backend, QString(), quiet, quiet);
        session->setSettingsBackupFolder(QString());
    }
    SimHidBackend backend;
    SimulatedEsc* esc = nullptr;
    Quiet quiet;
    std::unique_ptr<Session> session;
};

TEST(Session, TwoAdaptorsInOneProcessKeepTheirOwnEsc) {
    FakeClock clock;
    Bench a(clock, "LEFT", 0), b(clock, "RIGHT", 1);
    for (Bench* bench : {&a, &b}) {
        bench->session->adaptor().enumerateAdaptors();
        ASSERT_TRUE(bench->session->probeEsc());
        ASSERT_FALSE(bench->session->connect(ReadOnConnect::Settings).has_value());
    }
    EXPECT_EQ(a.session->model().controllerName, QStringLiteral("LEFT"));
    EXPECT_EQ(b.session->model().controllerName, QStringLiteral("RIGHT"));
    EXPECT_EQ(a.session->model().settingsBlock[7], 0);
    EXPECT_EQ(b.session->model().settingsBlock[7], 1);
    EXPECT_EQ(a.quiet.settingsShown, 1);
    EXPECT_EQ(b.quiet.settingsShown, 1);

    // A write through one session reaches only its own ESC.
    SettingValues values = SettingsFileOfRecord({}, {}, {}, {}).values;
    values[static_cast<int>(SettingBox::Brake)] = 2;
    {
        const LinkHold held = a.session->link().hold();
        ASSERT_TRUE(a.session->writeSettings(values));
    }
    EXPECT_EQ(a.esc->settings()[7], 2);
    EXPECT_EQ(b.esc->settings()[7], 1);
    EXPECT_TRUE(b.esc->hostFrames().size() < a.esc->hostFrames().size());
}

}  // namespace
}  // namespace velmora::testing
