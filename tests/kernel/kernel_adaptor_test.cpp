// The product's own hidapi backend, adaptor access, window logic and command-line tool, unchanged,
// against the real hidapi and libudev libraries and an adaptor as the kernel shows it.

#include "kernel_adaptor.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <map>

#include "../support/qt_wait.h"
#include "cli.h"
#include "core/headless_view.h"
#include "core/main_controller.h"
#include "firmware/database_writer.h"
#include "firmware/package.h"
#include "hid/hidapi_backend.h"
#include "link/adaptor_hub.h"
#include "link/event_loop_pump.h"
#include "link/frames.h"
#include "link/trace.h"
#include "sim/sim_backend.h"

namespace velmora::testing {
namespace {

// Compared with the product's notice as a whole, so a change of wording there has to be made here
// too.
const QString kCannotOpenNotice = QStringLiteral(
    "USB Link Adaptor found, but it cannot be opened. Install the udev rule "
    "60-velmora-usb-link.rules (see README) and plug the adaptor in again.");

// An ESC profile whose title, controller and version the tests expect to read back. With the
// default C60 it matches the releases WindowOnKernel stores; another controller name lets a test
// tell two adaptors apart.
EscProfile Airplane(const char* controller = "C60") {
    EscProfile p;
    p.firmwareVersion = "V1.0";
    p.controllerName = controller;
    p.productTitle = "AIRPLANE";
    p.settings = {1, 2, 3, 4, 5, 6, 7, 1, 1, 1, 2, 1, 2, 1, 0xEE, 0xFF};
    p.versionAfterUpgrade = "V2.0";
    return p;
}

// A pass-through table of the real library that counts enumerations.
HidApi CountingApi(std::shared_ptr<std::atomic<int>> count) {
    HidApi api = SystemHidApi();
    // Copied out before the entry is replaced: the wrapper must call the library's function, not
    // itself.
    auto enumerate = api.enumerate;
    api.enumerate = [enumerate, count](unsigned short vid, unsigned short pid) {
        ++*count;
        return enumerate(vid, pid);
    };
    return api;
}

class KernelAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves only this function, so a derived SetUp has to test IsSkipped() before
        // it uses bed.
        if (QString why = KernelAdaptorBed::unavailableReason(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        // The application object comes first, because an unplug asked for by the ESC is posted to
        // it.
        EnsureCoreApp();
        bed = std::make_unique<KernelAdaptorBed>();
        exeDir = dir.path() + QLatin1Char('/');
    }

    // Output reports as the kernel received them: 65 bytes, report ID by frame length.
    void expectWellFormed(int adaptor) {
        for (const auto& report : bed->writes(adaptor)) {
            ASSERT_EQ(report.size(), kReportSize);
            auto frame = FrameFromReport(report);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(report[0], ReportIdForLength(frame->size()));
        }
        EXPECT_EQ(bed->rejectedWrites(adaptor), 0);
    }

    std::vector<Frame> hostFrames(int adaptor) {
        std::vector<Frame> frames;
        bed->withEsc(adaptor, [&](SimulatedEsc& esc) { frames = esc.hostFrames(); });
        return frames;
    }

    // Runs the command-line tool in this process on a fresh real backend. out and err are emptied
    // first, so they hold the text of the last run alone.
    int runCli(const QStringList& args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        CliEnvironment env{
            clock,  [](const QString&) { return std::make_unique<HidApiBackend>(SystemHidApi()); },
            exeDir, o,
            e,      ErrorStream::File};
        return RunCli(args, env);
    }

    // Declared first and so destroyed last: a backend or controller held by the derived fixture is
    // gone before the testbed with its nodes.
    std::unique_ptr<KernelAdaptorBed> bed;
    QTemporaryDir dir;
    QString exeDir, out, err;
    // Must stand before pump, which is constructed from it.
    RealClock clock;
    // The session runs on the test's thread, between its runs of the event loop (the backend's
    // watch runs there).
    EventLoopPump pump{clock};
};

// The window's logic on the real backend.
class WindowOnKernel : public KernelAdaptorTest {
protected:
    void SetUp() override {
        KernelAdaptorTest::SetUp();
        if (IsSkipped()) return;
        const QString db = exeDir + QStringLiteral("firmware.db3");
        ASSERT_TRUE(CreateFirmwareDatabase(db, QStringLiteral("K1")));
        image1 = QByteArray(40, '\x11');
        image2 = QByteArray(20, '\x22');
        // Named 1.0 and 2.0; the ESC reports the version text stored with each.
        for (const char* v : {"1.0", "2.0"}) {
            // Gives V1.0 and V2.0. Both packages carry the same two images and differ in the
            // version text.
            const QByteArray text = QByteArray("V") + v;
            ASSERT_TRUE(
                AddRelease(db, {"AIRPLANE", "C60", text.constData(), v,
                                BuildPackage(image1.toHex(), image2.toHex(), text).value()}));
        }
    }

    // The controller works on *backend by reference, so the backend is stored first; the member
    // order also destroys the controller before it.
    void start(std::unique_ptr<HidBackend> b) {
        backend = std::move(b);
        controller = std::make_unique<MainController>(view, clock, *backend, exeDir);
        controller->create();
        controller->activate();
    }

    // Supervisor passes until done() or a bound.
    bool tickUntil(const std::function<bool()>& done) {
        // At most 100 passes of 100 ms in the event loop, about 10 seconds plus the time of the
        // ticks. done() is asked once more at the end, so a condition met by the last pass counts.
        for (int i = 0; i < 100 && !done(); ++i) {
            controller->onTick();
            RunEventLoopFor(100);
        }
        return done();
    }

    bool ready() const { return view.esc == Lamp::On && controller->link().escConnected(); }

    bool disconnectedLook() const {
        bool combosOff = true;
        for (const auto& c : view.boxes) combosOff = combosOff && !c.enabled;
        return view.esc == Lamp::Off && !view.buttons[0] && !view.buttons[1] && !view.buttons[2] &&
               !view.software.enabled && view.deviceItems.size() == 1 && combosOff;
    }

    void upgradeTo(const char* version) {
        // The version must be in the list already, so this is called after ready(); for a missing
        // one indexOf gives -1. All questions are answered with yes, and upgradeFirmware() returns
        // when the upgrade has ended.
        view.setSoftwareIndex(view.software.items.indexOf(QString::fromLatin1(version)));
        controller->versionChosen(view.software.items.indexOf(QString::fromLatin1(version)));
        view.answer = [](const QString&) { return true; };
        controller->upgradeFirmware();
    }

    QByteArray image1, image2;
    std::unique_ptr<HidBackend> backend;
    HeadlessView view;
    std::unique_ptr<MainController> controller;
};

TEST_F(WindowOnKernel, IdentifiesAppliesAndUpgradesThroughHidraw) {
    const int adaptor = bed->plug(Airplane());
    auto trace = std::make_shared<FrameTrace>(clock);
    trace->keepRecent(kRecentTraceReports);
    start(std::make_unique<TracingHidBackend>(std::make_unique<HidApiBackend>(SystemHidApi()),
                                              trace));
    ASSERT_TRUE(WaitFor([&] { return controller->adaptor().hasLinkDevice(); }));
    EXPECT_EQ(controller->adaptor().listTexts(), QStringList{QStringLiteral("USB Link Adaptor")});
    EXPECT_EQ(controller->adaptor().status(), AdaptorStatus::Open);

    ASSERT_TRUE(tickUntil([&] { return ready(); }));
    EXPECT_EQ(controller->esc().productTitle, QStringLiteral("AIRPLANE"));
    EXPECT_EQ(controller->esc().controllerName, QStringLiteral("C60"));
    EXPECT_EQ(controller->esc().firmwareVersion, QStringLiteral("V1.0"));

    // Apply: exactly the settings record as two data frames after the connect, then the read back.
    bed->withEsc(adaptor, [](SimulatedEsc& esc) { esc.clearHostFrames(); });
    view.setSelectedIndex(SettingBox::Brake, 0);
    controller->settingChosen(SettingBox::Brake, 0);
    view.answer = [](const QString&) { return true; };  // the preview's question
    controller->applySettings();
    // Indexing the last but one message below needs at least two: the preview's question and the
    // result.
    ASSERT_GE(view.messages.size(), 2u);
    EXPECT_TRUE(view.messages[view.messages.size() - 2].text.endsWith(
        QStringLiteral("\nBrake: On \u2192 Off")));
    EXPECT_EQ(view.messages.back().text, QStringLiteral("setting_succ"));
    // The expected record is the profile's with byte 7 changed from 1 to 0, matching the On to Off
    // in the preview.
    std::array<uint8_t, 16> record = Airplane().settings;
    record[7] = 0;
    const std::vector<Frame> applied{BuildShortFrame(0), BuildDataFrame(8, 0, record),
                                     BuildDataFrame(8, 1, {}), BuildShortFrame(0),
                                     BuildCommandFrame(9)};
    const std::vector<Frame> afterApply = hostFrames(adaptor);
    // Guards the slice: begin() + 5 must not pass the end. Frames after the fifth are allowed and
    // not compared.
    ASSERT_GE(afterApply.size(), applied.size());
    EXPECT_EQ(std::vector<Frame>(afterApply.begin(), afterApply.begin() + applied.size()), applied);

    upgradeTo("2.0");
    EXPECT_TRUE(view.messages.back().text.startsWith(QStringLiteral("upgrade_succ")));
    bed->withEsc(adaptor, [&](SimulatedEsc& esc) {
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(esc.image1().data()), esc.image1().size()),
            image1);
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(esc.image2().data()), esc.image2().size()),
            image2);
        EXPECT_EQ(esc.upgrades(), 1);
        EXPECT_EQ(esc.firmwareVersion(), QByteArray("V2.0"));
    });
    expectWellFormed(adaptor);

    // The trace holds every report both ways, in order, as the ESC saw and sent them (frames
    // end with the tail byte, so the cut padding never eats into one).
    std::vector<Frame> sent, received;
    std::vector<std::vector<bool>> sentWithheld, receivedWithheld;
    uint32_t lastMs = 0;
    for (const QString& line : trace->lines()) {
        auto t = ParseTraceLine(line);
        ASSERT_TRUE(t.has_value()) << line.toStdString();
        EXPECT_GE(t->ms, lastMs);
        lastMs = t->ms;
        EXPECT_EQ(t->reportId, ReportIdForLength(t->bytes.size())) << line.toStdString();
        (t->direction == TraceDirection::Send ? sent : received).push_back(t->bytes);
        (t->direction == TraceDirection::Send ? sentWithheld : receivedWithheld)
            .push_back(t->withheld);
        EXPECT_EQ(t->length, t->direction == TraceDirection::Send ? kReportSize : kReportSize - 1);
    }
    // Image data is withheld from the trace, everything else is there byte for byte.
    auto blank = [](std::vector<Frame> frames, const std::vector<std::vector<bool>>& withheld) {
        // Zeroes the ESC's copy of each withheld byte, since that is how such bytes come out of
        // ParseTraceLine. Both sizes bound the loops, so lists of unequal length are not overrun.
        for (size_t i = 0; i < frames.size() && i < withheld.size(); ++i) {
            for (size_t j = 0; j < frames[i].size() && j < withheld[i].size(); ++j) {
                if (withheld[i][j]) frames[i][j] = 0;
            }
        }
        return frames;
    };
    int withheldBytes = 0;
    for (const auto& w : sentWithheld)
        withheldBytes += static_cast<int>(std::count(w.begin(), w.end(), true));
    // 40 + 20 = 60 bytes: the count over all sends must be the images' size exactly, which leaves
    // none for headers or padding.
    EXPECT_EQ(withheldBytes, image1.size() + image2.size());
    for (const auto& w : receivedWithheld) EXPECT_EQ(std::count(w.begin(), w.end(), true), 0);
    bed->withEsc(adaptor, [&](SimulatedEsc& esc) {
        // framesReceived() counts from the plug, while hostFrames() holds only what came after
        // clearHostFrames(); hence the comparison of the tail below.
        EXPECT_EQ(sent.size(), static_cast<size_t>(esc.framesReceived()));
        EXPECT_EQ(received, esc.sentFrames());
    });
    const std::vector<Frame> last = hostFrames(adaptor);
    // Keeps the unsigned subtraction from wrapping. With 20 sends and 15 recorded host frames,
    // from is 5 and the first five sends, made before the clearing, are left out.
    ASSERT_GE(sent.size(), last.size());
    const size_t from = sent.size() - last.size();
    EXPECT_EQ(std::vector<Frame>(sent.begin() + from, sent.end()),
              blank(last, std::vector<std::vector<bool>>(sentWithheld.begin() + from,
                                                         sentWithheld.end())));
}

TEST_F(WindowOnKernel, UnplugInTheMiddleOfAnImageEndsTheUpgradeWithinItsBounds) {
    const int adaptor = bed->plug(Airplane());
    start(std::make_unique<HidApiBackend>(SystemHidApi()));
    ASSERT_TRUE(WaitFor([&] { return controller->adaptor().hasLinkDevice(); }));
    ASSERT_TRUE(tickUntil([&] { return ready(); }));

    // Gone with the host's second block of the first image: connect, block 0, block 1.
    int unplugAt = 0;
    bed->withEsc(adaptor, [&](SimulatedEsc& esc) {
        // Frames are counted from 0. If 6 have arrived so far, the connect is number 6, block 0 is
        // 7 and block 1 is 8, so unplugAt is 8 and the ESC ends with 9 frames received, which is
        // the unplugAt + 1 checked below.
        unplugAt = esc.framesReceived() + 2;
        esc.addFault(Fault(Fault::Kind::Unplug, 1, unplugAt));
    });
    // Looked at only after the upgrade has returned; it does not interrupt one that runs on.
    QDeadlineTimer bound(30000);
    upgradeTo("2.0");
    EXPECT_FALSE(bound.hasExpired());
    EXPECT_NE(view.messages.back().text, QStringLiteral("upgrade_succ"));
    EXPECT_FALSE(controller->link().escConnected());

    // Nothing reached the adaptor after the report that unplugged it.
    EXPECT_EQ(bed->writes(adaptor).size(), static_cast<size_t>(unplugAt + 1));
    bed->withEsc(adaptor, [&](SimulatedEsc& esc) {
        EXPECT_EQ(esc.framesReceived(), unplugAt + 1);
        EXPECT_EQ(esc.upgrades(), 0);
    });

    // The hidraw entry disappears in an event queued by OnWrite, so the event loop has to run
    // before the backend can see the removal.
    ASSERT_TRUE(tickUntil([&] { return !controller->adaptor().adaptorPresent(); }));
    // One more pass lets the window's logic act on the missing adaptor before its look is checked.
    controller->onTick();
    EXPECT_TRUE(disconnectedLook())
        << "lamp " << (view.esc == Lamp::On) << " buttons " << view.buttons[0] << view.buttons[1]
        << view.buttons[2] << " software " << view.software.enabled << " items "
        << view.deviceItems.size();
    // Still the same count: the write that caused the unplug is stored, and an attempt after it
    // would be refused and counted in writesAfterUnplug() instead.
    EXPECT_EQ(bed->writes(adaptor).size(), static_cast<size_t>(unplugAt + 1));
}

TEST_F(KernelAdaptorTest, PlugEventsArriveThroughTheUdevMonitorAlone) {
    auto enumerations = std::make_shared<std::atomic<int>>(0);
    HidApiBackendOptions options;
    // Short periods, so that a backend still polling would show: the 300 ms watched below span six
    // polls of 50 ms.
    options.pollMs = 50;
    options.debounceMs = 20;
    HidApiBackend backend(CountingApi(enumerations), options);
    AdaptorAccess adaptor(backend, clock);
    int changes = 0;
    backend.setOnDeviceChange([&] {
        ++changes;
        adaptor.enumerateAdaptors();
    });
    backend.start();
    // The start itself reports one change, with no adaptor present. Waiting for it means the next
    // change belongs to the plug.
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    EXPECT_FALSE(adaptor.adaptorPresent());
    ASSERT_TRUE(backend.watchingUdev());

    const int first = bed->plug(Airplane());
    ASSERT_TRUE(WaitFor([&] { return adaptor.hasLinkDevice(); }));
    EXPECT_EQ(changes, 2);

    // udev has delivered: the list is no longer polled.
    const int settled = *enumerations;
    RunEventLoopFor(300);
    EXPECT_EQ(*enumerations, settled);
    EXPECT_EQ(changes, 2);

    bed->unplug(first);
    // Waiting for the removal first matters, because hasLinkDevice() could otherwise be true for
    // the old adaptor. The new one gets number 1 and the path /dev/hidraw1.
    ASSERT_TRUE(WaitFor([&] { return !adaptor.adaptorPresent(); }));
    const int second = bed->plug(Airplane("C80"));
    ASSERT_TRUE(WaitFor([&] { return adaptor.hasLinkDevice(); }));
    EXPECT_EQ(adaptor.listTexts().size(), 1);

    // The adaptor plugged after start answers.
    const uint8_t connect[] = {0xA5, 0x00, 0xFF, 0x5A};
    // The same bytes as BuildShortFrame(0), written out by hand. In connect and reply the third
    // byte is the second one inverted: 00 and FF, then 01 and FE.
    ASSERT_TRUE(adaptor.SendFrame(connect, sizeof connect));
    uint8_t reply[512] = {};
    ASSERT_TRUE(adaptor.ReceiveFrame(reply, 150));
    EXPECT_EQ(Frame(reply, reply + 4), BuildShortFrame(1));
    EXPECT_EQ(hostFrames(second), std::vector<Frame>{BuildShortFrame(0)});
}

// The open hook answers EACCES for this node, while its sysfs entries are complete. The adaptor is
// therefore found and listed, and only opening it fails.
TEST_F(KernelAdaptorTest, AnAdaptorThatCannotBeOpenedIsExplained) {
    KernelAdaptorConfig config;
    config.openable = false;
    bed->plug(Airplane(), config);

    HidApiBackend backend(SystemHidApi());
    AdaptorAccess adaptor(backend, clock);
    QStringList notices;
    adaptor.notice = [&](const QString& text) { notices << text; };
    adaptor.enumerateAdaptors();
    EXPECT_EQ(adaptor.listTexts(), QStringList{QStringLiteral("USB Link Adaptor")});
    EXPECT_EQ(adaptor.status(), AdaptorStatus::CannotOpen);
    EXPECT_EQ(notices, QStringList{kCannotOpenNotice});
    const uint8_t connect[] = {0xA5, 0x00, 0xFF, 0x5A};
    EXPECT_FALSE(adaptor.SendFrame(connect, sizeof connect));

    EXPECT_EQ(runCli({"--json", "adaptors"}), kExitOk);
    const QJsonArray list = QJsonDocument::fromJson(out.toUtf8()).object()["adaptors"].toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]["path"].toString(), QStringLiteral("/dev/hidraw0"));
    EXPECT_FALSE(list[0]["canOpen"].toBool());
    EXPECT_TRUE(list[0]["fix"].toString().contains(QStringLiteral("60-velmora-usb-link.rules")));

    // Listing an adaptor that cannot be opened succeeds, but probing it needs the node and fails.
    EXPECT_EQ(runCli({"probe"}), kExitFailure);
    EXPECT_TRUE(err.contains(QStringLiteral("may not open it"))) << err.toStdString();
    EXPECT_TRUE(hostFrames(0).empty());
}

TEST_F(KernelAdaptorTest, OfTwoAdaptorsTheLastIsUsedAndTheOtherCanBeChosen) {
    const int a = bed->plug(Airplane("CA"));
    const int b = bed->plug(Airplane("CB"));

    EXPECT_EQ(runCli({"adaptors"}), kExitOk);
    EXPECT_TRUE(out.contains(QStringLiteral("/dev/hidraw0  USB Link Adaptor  can be opened")));
    EXPECT_TRUE(out.contains(QStringLiteral("/dev/hidraw1  USB Link Adaptor  can be opened")));

    // Without --adaptor the tool takes /dev/hidraw1, the one plugged last. The first ESC has
    // received nothing at all, so it was not even asked.
    EXPECT_EQ(runCli({"--json", "info"}), kExitOk) << err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(out.toUtf8()).object()["controllerName"].toString(), "CB");
    EXPECT_TRUE(hostFrames(a).empty());

    const QString tracePath = dir.filePath(QStringLiteral("probe.trace"));
    EXPECT_EQ(
        runCli({"--adaptor", QString::fromStdString(bed->node(a)), "--trace", tracePath, "probe"}),
        kExitOk)
        << err.toStdString();
    EXPECT_EQ(hostFrames(a), std::vector<Frame>{BuildShortFrame(0)});

    // The trace file: what went out and what came back, readable and parseable.
    QFile file(tracePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Empty parts are skipped so that a newline at the end of the file does not count as a third
    // line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Compared from the direction on, because the time at the start of the line varies.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" send id=1 len=65: A5 00 FF 5A")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" recv id=1 len=64: A5 01 FE 5A")))
        << lines[1].toStdString();

    // No adaptor has this path. The tool answers with kExitNoAdaptor, where one that is found but
    // cannot be opened gives kExitFailure.
    EXPECT_EQ(runCli({"--adaptor", "/dev/hidraw7", "probe"}), kExitNoAdaptor);
    EXPECT_TRUE(err.contains(QStringLiteral("No USB Link Adaptor found at /dev/hidraw7")))
        << err.toStdString();
    (void)b;
}

// Each adaptor is named by the USB port it is plugged into, whatever its node's number; a command
// on every adaptor at once names each result so.
TEST_F(KernelAdaptorTest, AdaptorsAreNamedByTheirUsbPort) {
    bed->plug(Airplane("CA"));
    bed->plug(Airplane("CB"));
    HidApiBackend backend(SystemHidApi());
    std::map<std::string, std::string> ports;  // node -> port
    for (const HidDeviceInfo& d : backend.enumerate()) {
        if (IsUsbLinkAdaptor(d)) ports[d.path] = d.portName;
    }
    // plug() names the USB device "1-" and the index plus one, so node 0 sits at port 1-1 and node
    // 1 at 1-2.
    EXPECT_EQ(ports, (std::map<std::string, std::string>{{"/dev/hidraw0", "1-1"},
                                                         {"/dev/hidraw1", "1-2"}}));

    EXPECT_EQ(runCli({"--all-adaptors", "--json", "info"}), kExitOk) << err.toStdString();
    // Keyed by port, so the order of the results does not matter, and two results under one name
    // would collapse into a single entry and fail the comparison.
    std::map<QString, QString> controllers;  // port -> the ESC behind it
    for (const QJsonValue& result : QJsonDocument::fromJson(out.toUtf8()).array())
        controllers[result["adaptor"].toString()] = result["controllerName"].toString();
    EXPECT_EQ(controllers, (std::map<QString, QString>{{"1-1", "CA"}, {"1-2", "CB"}}))
        << out.toStdString();
}

}  // namespace
}  // namespace velmora::testing
