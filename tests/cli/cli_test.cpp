#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "../settings/controller_fixture.h"
#include "cli.h"

namespace velmora::testing {
namespace {

// Hands the tool a view of one long-lived simulated backend, so the ESC keeps its state across runs.
class Forwarding final : public HidBackend {
public:
    explicit Forwarding(SimHidBackend& sim) : sim_(sim) {}
    std::vector<HidDeviceInfo> enumerate() override { return sim_.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& i) override { return sim_.checkOut(i); }
    void setOnDeviceChange(std::function<void()> h) override { sim_.setOnDeviceChange(std::move(h)); }
    void start() override {}

private:
    SimHidBackend& sim_;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        exeDir = dir.path() + QLatin1Char('/');
        db = exeDir + QStringLiteral("fw.db3");
        ASSERT_EQ(CreateFirmwareDatabase(db, QStringLiteral("V7")), QString());
        for (const char* v : {"1.0", "1.1", "2.0"}) {
            ASSERT_EQ(AddRelease(db, {"AIRPLANE", "C60", v, v, BuildPackage("00112233", "4455", v)}),
                      QString());
        }
        device = sim.addDevice();
        esc = &sim.attachEsc(device, AirplaneProfile());
    }

    int run(const QStringList& args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        CliEnvironment env{clock, [this](const QString&) { return std::make_unique<Forwarding>(sim); },
                           exeDir, o, e};
        return RunCli(args, env);
    }

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }

    QTemporaryDir dir;
    QString exeDir, db, out, err;
    FakeClock clock;
    SimHidBackend sim{clock};
    int device = 0;
    SimulatedEsc* esc = nullptr;
};

TEST_F(CliTest, InfoAndSettings) {
    ASSERT_EQ(run({"info"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("Firmware version: V1.23"));
    EXPECT_TRUE(out.contains("Product title:    AIRPLANE"));
    ASSERT_EQ(run({"--json", "info"}), kExitOk);
    EXPECT_EQ(json()["controllerName"].toString(), QStringLiteral("C60"));

    ASSERT_EQ(run({"settings"}), kExitOk) << err;
    EXPECT_TRUE(out.contains("Battery Type         : NiXX\n")) << out;
    EXPECT_TRUE(out.contains("Timing Mode          : High\n")) << out;
    ASSERT_EQ(run({"settings", "--json"}), kExitOk);
    const auto first = json()["settings"].toArray()[0].toObject();
    EXPECT_EQ(first["key"].toString(), QStringLiteral("battery"));
    EXPECT_EQ(first["value"].toInt(), 1);
    EXPECT_FALSE(first["factory"].toBool());
}

TEST_F(CliTest, SettingsSetChecksEverythingBeforeSending) {
    const QStringList bad[] = {{"settings", "set", "colour=red"},
                               {"settings", "set", "battery=LiPo"},
                               {"settings", "set", "battery"},
                               {"settings", "set", "brake=on", "timing=fast"}};
    for (const auto& args : bad) {
        EXPECT_EQ(run(args), kExitUsage) << args.join(' ');
        EXPECT_TRUE(esc->hostFrames().empty()) << args.join(' ');
    }
    ASSERT_EQ(run({"settings", "set", "Battery Type=li-xx", "TIMING=middle", "governor=Off"}), kExitOk)
        << err;
    const auto s = esc->settings();
    EXPECT_EQ(s[8], 0);
    EXPECT_EQ(s[12], 1);
    EXPECT_EQ(s[13], 0);
    EXPECT_EQ(s[7], 1);  // untouched settings keep their values
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[15], 0xFF);
}

TEST_F(CliTest, DefaultsAndNoAdaptor) {
    ASSERT_EQ(run({"defaults"}), kExitOk) << err;
    EXPECT_EQ(esc->settings(), AirplaneProfile().factorySettings);
    sim.unplug(device);
    EXPECT_EQ(run({"info"}), kExitFailure);
    EXPECT_TRUE(err.contains("no USB Link Adaptor found"));
}

TEST_F(CliTest, AnAdaptorHeldByAnotherProgramIsRefusedAndNothingSent) {
    sim.setHeldBy(device, QStringLiteral("velmora-usb-link, process 4242"));
    for (const QStringList& args : {QStringList{"info"}, QStringList{"defaults"},
                                    QStringList{"upgrade", "2.0", "--db", db}}) {
        EXPECT_EQ(run(args), kExitFailure) << args.join(' ').toStdString();
        EXPECT_TRUE(
            err.contains("in use by velmora-usb-link, process 4242; wait until it has finished"))
            << err;
    }
    EXPECT_TRUE(sim.writtenReports(device).empty());
    EXPECT_TRUE(esc->hostFrames().empty());
}

TEST_F(CliTest, SettingsFilesRoundTripAndRefusals) {
    const QString file = exeDir + QStringLiteral("mine.json");
    ASSERT_EQ(run({"settings", "save", file}), kExitOk) << err;
    ASSERT_EQ(run({"defaults"}), kExitOk);
    ASSERT_EQ(run({"settings", "load", file}), kExitOk) << err;
    EXPECT_EQ(esc->settings(), AirplaneProfile().settings);

    auto edit = [&](const std::function<void(QJsonObject&)>& change) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        change(o);
        const QString edited = exeDir + QStringLiteral("edited.json");
        QFile g(edited);
        g.open(QIODevice::WriteOnly);
        g.write(QJsonDocument(o).toJson());
        return edited;
    };
    const QString otherController = edit([](QJsonObject& o) { o["controllerName"] = "C99"; });
    const QString outOfRange = edit([](QJsonObject& o) {
        QJsonObject s = o["settings"].toObject();
        s["timing"] = 3;
        o["settings"] = s;
    });
    for (const QString& f : {otherController, outOfRange, exeDir + QStringLiteral("missing.json")}) {
        esc->clearHostFrames();
        const int writesBefore = esc->settingsWrites();
        EXPECT_EQ(run({"settings", "load", f}), kExitFailure) << f;
        EXPECT_EQ(esc->settingsWrites(), writesBefore) << f;
        EXPECT_FALSE(err.isEmpty());
    }
}

TEST_F(CliTest, SettingsSaveNeverWritesThroughALinkOrADevice) {
    const QString victim = exeDir + QStringLiteral("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString link = exeDir + QStringLiteral("planted.json");
    ASSERT_TRUE(QFile::link(victim, link));
    QStringList targets{link};
    // A device node of our own, like /dev/null (only root may make one).
    const QString device = exeDir + QStringLiteral("null");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        targets << device;
    }
    for (const QString& target : targets) {
        EXPECT_EQ(run({"settings", "save", target}), kExitFailure) << target;
        EXPECT_TRUE(err.contains(target)) << err;
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat info {};
    if (targets.size() > 1) {
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

TEST_F(CliTest, FirmwareListWithABadDatabaseSaysWhy) {
    QFile broken(exeDir + QStringLiteral("broken.db3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    const std::pair<QString, const char*> cases[] = {
        {exeDir + QStringLiteral("missing.db3"), "does not exist"},
        {broken.fileName(), "cannot be opened as a firmware database"},
        {dir.path(), "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(run({"firmware", "list", "--db", path}), kExitFailure) << path;
        EXPECT_TRUE(err.contains(QLatin1String(reason))) << err;
        EXPECT_TRUE(out.isEmpty()) << out;
        EXPECT_EQ(run({"--json", "firmware", "list", "--db", path}), kExitFailure) << path;
        EXPECT_TRUE(json()["error"].toString().contains(QLatin1String(reason))) << out;
    }
}

TEST_F(CliTest, TextsFromTheEscCannotDriveTheTerminal) {
    EscProfile profile = AirplaneProfile();
    profile.controllerName = "C\x1b[2J\nX\\";
    esc = &sim.attachEsc(device, profile);
    ASSERT_EQ(run({"info"}), kExitOk) << err;
    EXPECT_FALSE(out.contains(QChar(0x1b)));
    EXPECT_TRUE(out.contains(QStringLiteral("Controller name:  C\\x1b[2J\\x0aX\\\\\n"))) << out;
    EXPECT_EQ(out.count(QLatin1Char('\n')), 3);
    ASSERT_EQ(run({"--json", "info"}), kExitOk);
    EXPECT_EQ(json()["controllerName"].toString(), QStringLiteral("C\x1b[2J\nX\\"));
}

TEST_F(CliTest, FirmwareCommands) {
    ASSERT_EQ(run({"firmware", "list"}), kExitOk) << err;  // found beside the executable
    EXPECT_EQ(out, QStringLiteral("2.0\n1.1\n1.0\n"));
    ASSERT_EQ(run({"firmware", "list", "--db", db, "--json"}), kExitOk);
    EXPECT_EQ(json()["versions"].toArray().size(), 3);

    ASSERT_EQ(run({"firmware", "verify", "--db", db, "--title", "AIRPLANE", "--controller", "C60", "1.1"}),
              kExitOk)
        << err;
    EXPECT_TRUE(out.contains("Version: 1.1"));
    EXPECT_TRUE(out.contains("Image 1: 4 bytes"));
    EXPECT_EQ(run({"firmware", "verify", "--db", db, "--title", "AIRPLANE", "--controller", "C60", "5"}),
              kExitFailure);
    EXPECT_TRUE(err.contains("Program not found."));

    ASSERT_EQ(run({"db", db}), kExitOk);
    EXPECT_TRUE(out.contains("Database version: V7"));
    EXPECT_TRUE(out.contains("AIRPLANE / C60: 2.0"));
}

TEST_F(CliTest, UpgradeFollowsTheRules) {
    QFile rules(exeDir + QStringLiteral("version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("[AIRPLANE C60]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=1.1\n"
                "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
    rules.close();
    EXPECT_EQ(run({"upgrade", "2.0"}), kExitFailure);
    EXPECT_TRUE(err.contains("--interim")) << err;
    EXPECT_EQ(esc->upgrades(), 0);

    EXPECT_EQ(run({"upgrade", "2.0", "--interim", "no"}), kExitFailure);
    EXPECT_EQ(esc->upgrades(), 0);

    esc->profile().versionAfterUpgrade = "1.1";
    ASSERT_EQ(run({"upgrade", "2.0", "--interim", "yes"}), kExitOk) << err;
    EXPECT_EQ(esc->upgrades(), 1);
    EXPECT_TRUE(out.contains("upgrade_succ"));

    EXPECT_EQ(run({"upgrade", "9.9"}), kExitFailure);
    EXPECT_TRUE(err.contains("not offered"));
}

}  // namespace
}  // namespace velmora::testing
