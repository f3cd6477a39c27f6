// One command on several adaptors at once: each adaptor's session on a worker of its own with the
// real clock, one result per adaptor, the exit code of them all, and every ESC's settings saved
// before the first byte that changes any of them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <map>
#include <mutex>

#include "cli_fixture.h"
#include "link/frames.h"

namespace velmora::testing {
namespace {

// What stands behind one adaptor named on the command line.
struct Bench {
    enum class Kind { Esc, NoAdaptor, NoEsc } kind = Kind::Esc;
    EscProfile profile = AirplaneProfile();
    std::vector<Fault> faults{};
};

// Whether a report from the host changes the ESC: settings sent, the factory reset, an image.
bool ChangesEsc(const uint8_t* report, size_t count) {
    if (count < 3 || report[1] != kFrameHead) return false;
    const auto code = static_cast<LinkCode>(report[2]);
    return code == LinkCode::DATA_SETTINGS || code == LinkCode::CMD_RESTORE_DEFAULTS ||
           code == LinkCode::DATA_IMAGE_1 || code == LinkCode::DATA_IMAGE_2;
}

// Hands on every report and tells, before one that changes the ESC goes out, what watch says.
class WatchedDevice final : public HidDevice {
public:
    WatchedDevice(std::unique_ptr<HidDevice> inner, std::function<void()> beforeChange)
        : inner_(std::move(inner)), beforeChange_(std::move(beforeChange)) {}
    bool hasReadWriteAccess() const override { return inner_->hasReadWriteAccess(); }
    size_t outputReportByteLength() const override { return inner_->outputReportByteLength(); }
    bool writeReport(const uint8_t* report, size_t count) override {
        if (ChangesEsc(report, count)) beforeChange_();
        return inner_->writeReport(report, count);
    }
    bool failed() const override { return inner_->failed(); }
    void setOnData(ReportHandler handler) override { inner_->setOnData(std::move(handler)); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::function<void()> beforeChange_;
};

class WatchedBackend final : public HidBackend {
public:
    WatchedBackend(Clock& clock, std::function<void()> beforeChange)
        : sim(clock), beforeChange_(std::move(beforeChange)) {}
    std::vector<HidDeviceInfo> enumerate() override { return sim.enumerate(); }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        auto device = sim.checkOut(info);
        if (!device) return nullptr;
        return std::make_unique<WatchedDevice>(std::move(device), beforeChange_);
    }
    void setOnDeviceChange(std::function<void()> h) override {
        sim.setOnDeviceChange(std::move(h));
    }
    void start() override { sim.start(); }
    SimHidBackend sim;

private:
    std::function<void()> beforeChange_;
};

class SeveralAdaptorsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // A second controller of the same product, offered the same versions.
        for (const char* v : {"1.0", "1.1", "2.0"}) {
            ASSERT_TRUE(AddRelease(
                db, {"AIRPLANE", "C61", v, v, BuildPackage("00112233", "4455", v).value()}));
        }
        // The rules refuse C61 the way to 2.0; C60 has no rules and goes straight there.
        QFile rules(exeDir + QStringLiteral("version_control.ini"));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(
            "[AIRPLANE C61]\nbatch=2\nversionnum1=1\nversion1_1=V1.23\n"
            "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
    }

    // Runs the tool with each adaptor of benches named by its key; the fixture's own simulated
    // adaptor is what --all-adaptors finds.
    int runSeveral(const QStringList& args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        CliEnvironment env{
            clock,
            [this](const QString&) { return std::make_unique<Forwarding>(sim); },
            exeDir,
            o,
            e,
            ErrorStream::File,
            [this](const QString& path, Clock& on) -> std::unique_ptr<HidBackend> {
                ++backendsMade;
                auto backend = std::make_unique<WatchedBackend>(on, [this] { changeAhead(); });
                const auto found = benches.find(path);
                if (found == benches.end() || found->second.kind == Bench::Kind::NoAdaptor)
                    return backend;
                const int device = backend->sim.addDevice({.path = path.toStdString()});
                if (found->second.kind == Bench::Kind::Esc) {
                    backend->sim.attachEsc(device, found->second.profile)
                        .addFaults(found->second.faults);
                }
                return backend;
            },
        };
        return RunCli(args, env);
    }

    // On a worker, just before a report that changes an ESC.
    void changeAhead() {
        const int saved =
            static_cast<int>(QDir(exeDir + QStringLiteral("data-home/velmora-usb-link/settings"))
                                 .entryList({QStringLiteral("*.json")}, QDir::Files)
                                 .size());
        const std::lock_guard lock(mutex);
        backupsAtFirstChange = std::min(backupsAtFirstChange, saved);
        ++changesSent;
    }

    QJsonArray results() const { return QJsonDocument::fromJson(out.toUtf8()).array(); }

    QStringList named(std::initializer_list<std::pair<QString, Bench>> list) {
        QStringList args;
        for (const auto& [path, bench] : list) {
            benches[path] = bench;
            args << QStringLiteral("--adaptor") << path;
        }
        return args;
    }

    std::map<QString, Bench> benches;
    std::mutex mutex;
    int backupsAtFirstChange = INT_MAX;
    int changesSent = 0;
    int backendsMade = 0;
};

Bench EscOf(const char* controller = "C60", std::vector<Fault> faults = {}) {
    Bench b;
    b.profile.controllerName = controller;
    b.profile.versionAfterUpgrade = "2.0";
    b.faults = std::move(faults);
    return b;
}

// Which adaptor fails how decides the exit code: the most serious among them, in the order 1, 3,
// 6, 5, 4; each adaptor's own outcome is in its result, named by the adaptor.
TEST_F(SeveralAdaptorsTest, ExitCodeIsTheMostSeriousOfTheAdaptors) {
    const Bench ok = EscOf();
    const Bench noAdaptor{Bench::Kind::NoAdaptor};
    const Bench noEsc{Bench::Kind::NoEsc};
    const Bench refused = EscOf("C61");
    const Bench notConfirmed =
        EscOf("C60", {Fault(Fault::Kind::SilenceAfterUpgrade, Fault::kForever)});
    const Bench failed = EscOf("C60", {Fault(Fault::Kind::RefuseBlocks, Fault::kForever)});
    struct Case {
        std::vector<std::pair<Bench, const char*>> adaptors;  // each with its result's code
        int exitCode;
    };
    const Case cases[] = {
        {{{ok, nullptr}, {ok, nullptr}}, kExitOk},
        {{{ok, nullptr}, {noAdaptor, "no_adaptor"}}, kExitNoAdaptor},
        {{{noAdaptor, "no_adaptor"}, {noEsc, "no_esc"}}, kExitNoEsc},
        {{{noEsc, "no_esc"}, {refused, "refused_by_rules"}, {noAdaptor, "no_adaptor"}},
         kExitRefused},
        {{{refused, "refused_by_rules"}, {notConfirmed, "not_confirmed"}}, kExitNotConfirmed},
        {{{notConfirmed, "not_confirmed"}, {failed, "upgrade_failed"}, {ok, nullptr}},
         kExitFailure},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        QStringList args;
        QStringList paths;
        for (size_t i = 0; i < c.adaptors.size(); ++i) {
            const QString path = QStringLiteral("sim:r%1-%2").arg(round).arg(i);
            benches[path] = c.adaptors[i].first;
            args << QStringLiteral("--adaptor") << path;
            paths << path;
        }
        ++round;
        EXPECT_EQ(runSeveral(args + QStringList{"--json", "upgrade", "2.0", "--db", db}),
                  c.exitCode)
            << out.toStdString() << err.toStdString();
        const QJsonArray list = results();
        ASSERT_EQ(list.size(), static_cast<qsizetype>(c.adaptors.size())) << out.toStdString();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonObject r = list[i].toObject();
            EXPECT_EQ(r["adaptor"].toString(), paths[i]);
            const char* code = c.adaptors[static_cast<size_t>(i)].second;
            if (code) {
                EXPECT_EQ(r["code"].toString(), QLatin1String(code)) << paths[i].toStdString();
            } else {
                EXPECT_TRUE(r["upgraded"].toBool()) << paths[i].toStdString();
                EXPECT_EQ(r["after"].toString(), QStringLiteral("2.0"));
            }
        }
    }
}

// Every ESC's settings are saved before the first byte that changes any ESC, also when one
// adaptor is much slower than the others; each result names its own backup.
TEST_F(SeveralAdaptorsTest, AllSettingsSavedBeforeTheFirstWrite) {
    Bench slow = EscOf("C61");
    slow.profile.replyDelayMs = 40;
    slow.profile.settings[7] = 0;  // each ESC has settings of its own
    Bench second = EscOf();
    second.profile.settings[12] = 0;
    struct Case {
        QStringList command;
        int changedEscs;
    };
    const Case cases[] = {
        {{"settings", "set", "start=normal", "governor=off"}, 3},
        {{"defaults"}, 3},
        {{"upgrade", "2.0", "--db", db}, 2},  // the rules refuse C61 before its save
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        QDir(exeDir + QStringLiteral("data-home")).removeRecursively();
        backupsAtFirstChange = INT_MAX;
        changesSent = 0;
        const QStringList args =
            named({{"sim:fast", EscOf()}, {"sim:second", second}, {"sim:slow", slow}});
        const int rc = runSeveral(args + QStringList{"--json"} + c.command);
        const QJsonArray list = results();
        ASSERT_EQ(list.size(), 3) << out.toStdString();
        EXPECT_GT(changesSent, 0);
        EXPECT_EQ(backupsAtFirstChange, c.changedEscs) << err.toStdString();
        int backups = 0;
        for (const QJsonValue& v : list) {
            const QString backup = v.toObject()["backup"].toString();
            if (backup.isEmpty()) continue;
            ++backups;
            EXPECT_TRUE(QFile::exists(backup)) << backup.toStdString();
        }
        EXPECT_EQ(backups, c.changedEscs) << out.toStdString();
        EXPECT_EQ(rc, c.changedEscs == 3 ? kExitOk : kExitRefused);
    }
}

// Each ESC goes its own way to the version; one --interim answer covers every ESC that needs one.
TEST_F(SeveralAdaptorsTest, EachEscGoesItsOwnWayAndOneInterimAnswerCoversAll) {
    QFile rules(exeDir + QStringLiteral("version_control.ini"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rules.write(
        "[AIRPLANE C61]\nbatch=2\nversionnum1=2\nversion1_1=V1.23\nversion1_2=1.1\n"
        "versionnum2=1\nversion2_1=2.0\nup1=1.1\n");
    rules.close();
    Bench throughInterim = EscOf("C61");
    throughInterim.profile.versionsAfterUpgrades = {"1.1", "2.0"};
    const QStringList args = named({{"sim:direct", EscOf()}, {"sim:interim", throughInterim}});

    EXPECT_EQ(runSeveral(args + QStringList{"--json", "upgrade", "2.0", "--db", db}), kExitFailure);
    EXPECT_EQ(results()[1].toObject()["code"].toString(), QStringLiteral("interim_not_chosen"));
    EXPECT_TRUE(results()[0].toObject()["upgraded"].toBool());

    ASSERT_EQ(
        runSeveral(args + QStringList{"--json", "upgrade", "2.0", "--db", db, "--interim", "yes"}),
        kExitOk)
        << out.toStdString();
    EXPECT_EQ(results()[0].toObject()["written"].toArray(), QJsonArray({"2.0"}));
    EXPECT_EQ(results()[1].toObject()["written"].toArray(), QJsonArray({"1.1", "2.0"}));
    EXPECT_EQ(results()[1].toObject()["after"].toString(), QStringLiteral("2.0"));
}

// Results in text are each adaptor's lines behind its name; what a command says on the way, too.
TEST_F(SeveralAdaptorsTest, TextResultsAreNamedByAdaptor) {
    Bench other = EscOf("C61");
    other.profile.firmwareVersion = "V9.9";
    const QStringList args =
        named({{"sim:a", EscOf()}, {"sim:b", other}, {"sim:c", {Bench::Kind::NoEsc}}});
    EXPECT_EQ(runSeveral(args + QStringList{"info"}), kExitNoEsc);
    EXPECT_TRUE(out.contains("sim:a: Controller name:  C60\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("sim:b: Firmware version: V9.9\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("sim:c")) << out.toStdString();
    EXPECT_TRUE(err.startsWith("velmora-link: sim:c: Adaptor ready, no ESC answering"))
        << err.toStdString();
    // The results come in the order the adaptors were named, whichever ended first.
    EXPECT_LT(out.indexOf("sim:a:"), out.indexOf("sim:b:"));
}

// A settings file restores the ESC it was saved from: the command each result names says which.
TEST_F(SeveralAdaptorsTest, EachRestoreHintNamesItsAdaptor) {
    const QStringList args = named({{"sim:a", EscOf()}, {"sim:b", EscOf()}});
    ASSERT_EQ(runSeveral(args + QStringList{"settings", "set", "start=normal"}), kExitOk)
        << err.toStdString();
    for (const QString name : {"sim:a", "sim:b"}) {
        const QRegularExpression hint(
            QStringLiteral("%1: .*settings load \\S+\\.json --adaptor %1\n")
                .arg(QRegularExpression::escape(name)));
        EXPECT_TRUE(hint.match(out + err).hasMatch()) << (out + err).toStdString();
    }
}

// --all-adaptors takes every adaptor present; none present is exit 4.
TEST_F(SeveralAdaptorsTest, AllAdaptorsTakesEveryAdaptorPresent) {
    const int second = sim.addDevice({.path = "sim:second"});
    sim.attachEsc(second, AirplaneProfile());
    for (const auto& d : sim.enumerate()) benches[QString::fromStdString(d.path)] = EscOf();
    EXPECT_EQ(runSeveral({"--all-adaptors", "--json", "probe"}), kExitOk) << err.toStdString();
    QStringList seen;
    for (const QJsonValue& v : results()) {
        seen << v.toObject()["adaptor"].toString();
        EXPECT_TRUE(v.toObject()["escAnswered"].toBool());
    }
    EXPECT_EQ(seen, QStringList({"sim:0", "sim:second"}));

    sim.unplug(device);
    sim.unplug(second);
    EXPECT_EQ(runSeveral({"--all-adaptors", "--json", "probe"}), kExitNoAdaptor);
    EXPECT_EQ(json()["code"].toString(), QStringLiteral("no_adaptor")) << out.toStdString();
}

// The commands that work on one adaptor refuse several, say why, and touch no adaptor.
TEST_F(SeveralAdaptorsTest, OtherCommandsRefuseSeveralAdaptors) {
    const QStringList two{"--adaptor", "sim:a", "--adaptor", "sim:b"};
    const struct {
        QStringList args;
        const char* why;
    } cases[] = {
        {two + QStringList{"settings", "save", "s.json"}, "once for each adaptor"},
        {two + QStringList{"adaptors"}, "takes one adaptor"},
        {two + QStringList{"firmware", "list"}, "takes one adaptor"},
        {{"--all-adaptors", "db", "x.db3"}, "uses no adaptor"},
        {{"--all-adaptors", "trace", "show", "t.txt"}, "uses no adaptor"},
        {{"--adaptor", "sim:a", "--adaptor", "sim:a", "info"}, "named twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(runSeveral(c.args), kExitUsage);
        EXPECT_TRUE(err.contains(QLatin1String(c.why))) << err.toStdString();
    }
    EXPECT_EQ(backendsMade, 0);
    EXPECT_FALSE(QFile::exists(exeDir + QStringLiteral("s.json")));
}

}  // namespace
}  // namespace velmora::testing
