// The session without any window: two of them, each on its own adaptor, in one process.

#include "core/session.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../support/qt_print.h"
#include "sim/sim_backend.h"

namespace velmora::testing {
namespace {

struct Quiet final : SessionObserver, Prompt {
    int settingsShown = 0;
    void settingsRead() override { ++settingsShown; }
    bool ask(const QString&) override { return false; }
};

// A face that marks its own parts of the texts, so a test sees which words came from it.
struct MarkedWords final : FaceWords {
    QString unsupported(const LangTable&, const GuidanceFacts&) const override { return {}; }
    QString backupSaved(const LangTable&, const QString& path) const override {
        return QStringLiteral("[saved %1]").arg(path);
    }
    QString backupStopAdvice(const LangTable&) const override { return QStringLiteral("[go on]"); }
    QString retryCommand(const QString& target, bool) const override { return target; }
    QString upgradeAgain(const LangTable&, const QString& fix, const QString&,
                         const QString&) const override {
        return fix;
    }
};

// One adaptor with one ESC, and the session that talks to it.
struct Bench {
    // Byte 7 of the settings is the brake, the one byte in which two benches differ by default.
    // The same Quiet object serves as both observer and prompt.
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
    // Declared last, so the session is destroyed before the backend and the observer it was given.
    std::unique_ptr<Session> session;
};

TEST(Session, TwoAdaptorsInOneProcessKeepTheirOwnEsc) {
    // The clock is shared, but each bench has its own backend, so neither session can see the
    // other's adaptor.
    FakeClock clock;
    Bench a(clock, "LEFT", 0), b(clock, "RIGHT", 1);
    for (Bench* bench : {&a, &b}) {
        bench->session->adaptor().enumerateAdaptors();
        ASSERT_TRUE(bench->session->probeEsc());
        // connect() hands back a value when something went wrong, so an empty result is success.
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
    // The values start from an empty record, with only Brake set to 2, a number that neither ESC
    // holds yet.
    values[static_cast<int>(SettingBox::Brake)] = 2;
    {
        // The link is held for the write, and the block ends the hold before the checks.
        const LinkHold held = a.session->link().hold();
        ASSERT_TRUE(a.session->writeSettings(values));
    }
    EXPECT_EQ(a.esc->settings()[7], 2);
    EXPECT_EQ(b.esc->settings()[7], 1);
    // Both sessions connected in the same way, so the extra frames at the first ESC are those of
    // the write.
    EXPECT_TRUE(b.esc->hostFrames().size() < a.esc->hostFrames().size());
}

// Connected as the command line connects: identified, settings read.
void Connect(Bench& bench) {
    bench.session->adaptor().enumerateAdaptors();
    ASSERT_TRUE(bench.session->probeEsc());
    ASSERT_FALSE(bench.session->connect(ReadOnConnect::Settings).has_value());
}

int FramesWithCode(const SimulatedEsc& esc, LinkCode code) {
    int n = 0;
    // The code is the second byte of a frame; the size test comes first so that a shorter frame is
    // not read past its end. The comparison adds 1 or 0.
    for (const Frame& f : esc.hostFrames()) n += f.size() > 1 && f[1] == static_cast<uint8_t>(code);
    return n;
}

TEST(Session, DefaultsSaveTheSettingsFirstAndStopWhenTheyCannotBe) {
    FakeClock clock;
    QTemporaryDir dir;
    const MarkedWords words;
    for (const bool folderUsable : {true, false}) {
        SCOPED_TRACE(folderUsable ? "saved" : "cannot be saved");
        Bench bench(clock, "C60", 1);
        bench.session->setFaceWords(words);
        // This mode is what turns a failed backup into a stop in the second case.
        bench.session->setSettingsBackupMode(SettingsBackupMode::StopWhenItFails);
        // A folder that is a file cannot take the backup.
        const QString folder = dir.filePath(folderUsable ? "saved" : "blocked");
        if (!folderUsable) {
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        bench.session->setSettingsBackupFolder(folder);
        Connect(bench);
        const auto before = bench.esc->settings();
        // Stays -1 when the callback never runs. A 0 therefore says more than "no reset": the face
        // was told, and no reset had been sent by then.
        int resetsWhenTold = -1;
        QString savedWhenTold;
        const DefaultsRun run =
            bench.session->restoreDefaultsWithBackup([&](const SettingsBackupStep& backup) {
                resetsWhenTold = FramesWithCode(*bench.esc, LinkCode::CMD_RESTORE_DEFAULTS);
                savedWhenTold = backup.path;
            });
        // Checked for both outcomes, since a run that stops early has to give the link back as
        // well.
        EXPECT_FALSE(bench.session->link().held());
        if (folderUsable) {
            // Saved, then the face is told, then the reset goes out.
            ASSERT_FALSE(run.stopped());
            EXPECT_TRUE(run.restored);
            EXPECT_EQ(resetsWhenTold, 0);
            EXPECT_TRUE(QFileInfo::exists(savedWhenTold));
            EXPECT_EQ(run.backup.note, QStringLiteral("[saved %1]").arg(savedWhenTold));
            const auto saved = LoadSettingsFile(savedWhenTold);
            ASSERT_TRUE(std::holds_alternative<SettingsFile>(saved));
            // The file has to hold the bytes from before the reset, not the factory ones that
            // replaced them.
            EXPECT_TRUE(std::equal(before.begin(), before.end(),
                                   std::get<SettingsFile>(saved).record->begin()));
            EXPECT_EQ(bench.esc->settings(), EscProfile().factorySettings);
        } else {
            // Nothing reaches the ESC; the face adds its own way on.
            EXPECT_TRUE(run.stopped());
            EXPECT_EQ(resetsWhenTold, -1);
            EXPECT_EQ(FramesWithCode(*bench.esc, LinkCode::CMD_RESTORE_DEFAULTS), 0);
            EXPECT_TRUE(run.backup.note.endsWith(QStringLiteral(" [go on]"))) << run.backup.note;
            EXPECT_EQ(bench.esc->settings(), before);
        }
    }
}

TEST(Session, ASettingsFileGoesAsItStandsOrByItsValues) {
    FakeClock clock;
    // The ESC holds a Governor byte beyond the box's items, and 0x42 in a byte no box shows.
    const auto prepare = [](Bench& bench) {
        // Changed before Connect(), so the session reads these bytes as the ESC's own and builds
        // on them.
        bench.esc->profile().settings[13] = 200;
        bench.esc->profile().settings[2] = 0x42;
    };
    SettingsRecord record{};
    record[7] = 1;     // Brake
    record[13] = 201;  // Governor, beyond its items as well
    record[2] = 0x17;
    const SettingsFile whole = SettingsFileOfRecord("AIRPLANE", "C60", "V1", record);
    // Both files come from one record. The second loses the raw bytes and keeps the box values,
    // with Governor set to item 1 because 201 is no item.
    SettingsFile valuesOnly = whole;
    valuesOnly.record.reset();
    valuesOnly.values[static_cast<int>(SettingBox::Governor)] = 1;
    const struct {
        const char* what;
        const SettingsFile& file;
        uint8_t byte2, byte7, byte13;
    } cases[] = {
        {"record as it stands", whole, 0x17, 1, 201},
        {"values into the record read", valuesOnly, 0x42, 1, 1},
    };
    // With the record, bytes 2 and 13 arrive as 0x17 and 201. By values, byte 13 becomes 1 for the
    // chosen item, while byte 2 keeps the ESC's 0x42, since no box has a value for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(clock, "C60", 0);
        prepare(bench);
        Connect(bench);
        // Taken before the write, because it is worked out from the record read from the ESC,
        // which the write then changes.
        const SettingsRecord wanted = bench.session->recordOfFile(c.file);
        const LinkHold held = bench.session->link().hold();
        ASSERT_TRUE(bench.session->writeSettingsFile(c.file));
        const auto sent = bench.esc->settings();
        EXPECT_EQ(sent[2], c.byte2);
        EXPECT_EQ(sent[7], c.byte7);
        EXPECT_EQ(sent[13], c.byte13);
        EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), sent.begin()))
            << "what a preview compares is what was sent";
        EXPECT_TRUE(bench.session->settingsRead());
    }
}

TEST(Session, NamedChangesTouchOnlyTheirBytes) {
    FakeClock clock;
    Bench bench(clock, "C60", 0);
    bench.esc->profile().settings[13] = 200;  // no Governor item shows it
    Connect(bench);
    // Starts from the record just read and sets Brake to 1. Governor's 200 has to pass through as
    // a raw byte; a detour over the box's items would lose it.
    const SettingsRecord wanted = bench.session->recordWith({{SettingBox::Brake, 1}});
    const LinkHold held = bench.session->link().hold();
    ASSERT_TRUE(bench.session->writeRecord(wanted));
    // The whole record is compared, so a change to any unnamed byte fails the test too.
    auto expected = EscProfile().settings;
    expected[7] = 1;
    expected[13] = 200;
    EXPECT_EQ(bench.esc->settings(), expected);
}

}  // namespace
}  // namespace velmora::testing
