#include "cli.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <variant>

#include "firmware/database.h"
#include "firmware/package.h"
#include "link/protocol.h"
#include "link/trace.h"
#include "logic/headless_view.h"
#include "logic/main_controller.h"
#include "logic/settings_files.h"
#include "setting_names.h"
#include "settings/identity.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "trace_command.h"
#include "upgrade_command.h"

namespace velmora {

QString PlainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) {
            out += u <= 0xFF ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

const char kUsage[] =
    "usage: velmora-link [--adaptor PATH] [--trace FILE] [--json] COMMAND\n"
    "       velmora-link --version\n"
    "  --adaptor PATH   use this adaptor: a hidraw node (/dev/hidraw2) or unix:SOCKET\n"
    "  --trace FILE     write every report sent and received to FILE\n"
    "  --no-backup      defaults, upgrade: do not save the settings first\n"
    "commands:\n"
    "  adaptors                              the adaptors present and whether they can be opened\n"
    "  probe                                 whether the ESC answers (exit 0 when it does)\n"
    "  info                                  identity of the attached ESC\n"
    "  settings                              read the seven settings\n"
    "  settings set NAME=VALUE ...           change settings and apply them\n"
    "  settings save FILE                    save the settings as JSON\n"
    "  settings load FILE                    apply settings saved before\n"
    "  defaults                              restore the factory settings\n"
    "  firmware list [--db FILE]             versions offered for the attached ESC\n"
    "  firmware verify --db FILE --title T --controller C VERSION-NAME\n"
    "  upgrade VERSION-NAME [--db FILE] [--interim yes|no]\n"
    "  db FILE                               summary of a firmware database\n"
    "  trace show FILE                       a frame trace (or a support report) as frames\n";

struct Args {
    QStringList positional;
    QString adaptor, db, title, controller, interim, trace;
    bool json = false, noBackup = false;
    bool help = false;
    bool version = false;
    QString error;
};

Args Parse(const QStringList& raw) {
    Args a;
    for (int i = 0; i < raw.size(); ++i) {
        const QString& s = raw[i];
        auto value = [&](QString& into) {
            if (i + 1 >= raw.size()) {
                a.error = s + QStringLiteral(" needs a value");
            } else {
                into = raw[++i];
            }
        };
        if (s == QLatin1String("--help") || s == QLatin1String("-h"))
            a.help = true;
        else if (s == QLatin1String("--json"))
            a.json = true;
        else if (s == QLatin1String("--no-backup"))
            a.noBackup = true;
        else if (s == QLatin1String("--version"))
            a.version = true;
        else if (s == QLatin1String("--adaptor"))
            value(a.adaptor);
        else if (s == QLatin1String("--trace"))
            value(a.trace);
        else if (s == QLatin1String("--db"))
            value(a.db);
        else if (s == QLatin1String("--title"))
            value(a.title);
        else if (s == QLatin1String("--controller"))
            value(a.controller);
        else if (s == QLatin1String("--interim"))
            value(a.interim);
        else if (s.startsWith(QLatin1String("--")))
            a.error = QStringLiteral("unknown option ") + s;
        else
            a.positional << s;
    }
    return a;
}

const QString kNoAdaptor = QStringLiteral("no USB Link Adaptor found");
const QString kRuleFix = QStringLiteral(
    "install the udev rule 60-velmora-usb-link.rules (see README) and plug the adaptor in again");

bool IsAdaptor(const HidDeviceInfo& d) {
    return d.vendorId == kAdaptorVendorId && d.productId == kAdaptorProductId;
}

// The one adaptor named on the command line; the others are not listed, so they stay untouched.
// A virtual adaptor may be named with or without its "unix:" prefix.
class OnlyAdaptor final : public HidBackend {
public:
    OnlyAdaptor(std::unique_ptr<HidBackend> inner, QString path)
        : inner_(std::move(inner)), path_(path.toStdString()) {}
    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> list;
        for (auto& d : inner_->enumerate()) {
            if (d.path == path_ || d.path == kVirtualScheme + path_) list.push_back(std::move(d));
        }
        return list;
    }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& info) override {
        return inner_->checkOut(info);
    }
    void setOnDeviceChange(std::function<void()> h) override {
        inner_->setOnDeviceChange(std::move(h));
    }
    void start() override { inner_->start(); }

private:
    static inline const std::string kVirtualScheme = "unix:";
    std::unique_ptr<HidBackend> inner_;
    std::string path_;
};

std::unique_ptr<HidBackend> MakeBackend(CliEnvironment& env, const QString& adaptorPath,
                                        const std::shared_ptr<FrameTrace>& trace) {
    std::unique_ptr<HidBackend> backend = env.makeBackend(adaptorPath);
    if (!adaptorPath.isEmpty())
        backend = std::make_unique<OnlyAdaptor>(std::move(backend), adaptorPath);
    if (trace) backend = std::make_unique<TracingHidBackend>(std::move(backend), trace);
    return backend;
}

// A connection to the attached ESC through the same operations the window uses. Its ready state is
// an identified ESC; no firmware database is needed for that.
class Session {
public:
    Session(CliEnvironment& env, const QString& adaptorPath,
            const std::shared_ptr<FrameTrace>& trace)
        : env_(env), backend_(MakeBackend(env, adaptorPath, trace)) {
        controller_ =
            std::make_unique<MainController>(state_, view_, env.clock, *backend_, env.exeDir);
        controller_->lang().LoadLanguage(env.exeDir);
        // Printed, not shown in a window: plain English when no language file says otherwise.
        controller_->lang().setMessageFallback(MessageFallback::English);
        controller_->setFlashConfirmation(FlashConfirmation::Given);  // the command is the answer
        controller_->setRestoreHint(RestoreHint::CommandLine);
        // The permission notice is printed with the error, once the adaptor's status is known.
        controller_->adaptor().notice = [](const QString&) {};
        controller_->adaptor().heldNotice = nullptr;  // connect() says it, with what to do
    }

    // Identity only; the settings as well; or the settings when the ESC has them.
    enum class Read { Identity, Settings, SettingsIfAny };

    // Lists the adaptors and takes the last one, as the window does; "" or why there is none to
    // use. The adaptor stays ours until the command ends; nothing is sent to one held elsewhere.
    QString openAdaptor() {
        controller_->adaptor().HidCtlDeviceChange();
        const GuidanceFacts facts = controller_->guidanceFacts();
        if (facts.adaptor == AdaptorStatus::CannotOpen) {
            env_.err << AdaptorOpenNotice(controller_->lang(), controller_->adaptor().openProblem())
                     << "\n";
        }
        if (facts.adaptor != AdaptorStatus::Open) return guidance(GuidanceFor(facts));
        return {};
    }

    // One probe as the supervisor makes it.
    QString probe() {
        if (QString e = openAdaptor(); !e.isEmpty()) return e;
        if (!controller_->ProbeEsc()) return guidance(Guidance::NoEsc);
        return {};
    }

    QString connect(Read what) {
        if (QString e = probe(); !e.isEmpty()) return e;
        LinkContext ctx = controller_->context();
        state_.linkSession = true;
        QString outcome = ReadDeviceInfo(ctx);
        if (outcome.isEmpty()) {
            state_.escConnected = true;
            view_.setEscLamp(Lamp::On);
            const bool capable = IsSettingsCapable(state_.productTitle);
            if (what == Read::Settings && !capable) {
                outcome = QStringLiteral("this ESC (%1) has no settings").arg(state_.productTitle);
            } else if (what != Read::Identity && capable) {
                state_.settingsBlock.fill(0);
                outcome = ReadSettings(ctx);
                controller_->noteSettingsRead(outcome.isEmpty());
            }
        }
        state_.linkSession = false;
        return outcome;
    }

    QString guidance(Guidance state) {
        return GuidanceText(controller_->lang(), state, controller_->guidanceFacts());
    }

    // The window's database search, or the given file.
    void loadDatabase(const QString& db) {
        if (db.isEmpty()) {
            controller_->LoadFirmwareDatabase();
        } else {
            controller_->useDatabase(db);
        }
        controller_->LoadSoftwareList();
    }

    AppState& state() { return state_; }
    HeadlessView& view() { return view_; }
    MainController& controller() { return *controller_; }
    LinkContext context() { return controller_->context(); }

private:
    CliEnvironment& env_;
    AppState state_;
    HeadlessView view_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<MainController> controller_;
};

class Cli {
public:
    Cli(CliEnvironment& env, Args args) : env_(env), a_(std::move(args)) {}

    int run() {
        if (!a_.trace.isEmpty()) {
            trace_ = std::make_shared<FrameTrace>(env_.clock);
            // Opened before the first frame, each line written as it happens: a trace that cannot
            // be written stops the command while nothing has been sent.
            if (QString e = trace_->writeTo(a_.trace); !e.isEmpty()) return fail(e);
        }
        const int rc = dispatch();
        if (trace_) {
            // Said, but the operation's own exit code stands: a script must not repeat a flash
            // that worked because its trace could not be written.
            if (QString e = trace_->finish(); !e.isEmpty()) {
                env_.err << "velmora-link: " << e << "\n";
            }
        }
        return rc;
    }

private:
    int dispatch() {
        if (a_.help) {
            env_.out << kUsage;
            return kExitOk;
        }
        if (a_.version && a_.error.isEmpty() && a_.positional.isEmpty()) {
            env_.out << "velmora-link " << VELMORA_VERSION << "\n";
            return kExitOk;
        }
        if (!a_.error.isEmpty()) return usage(a_.error);
        if (a_.positional.isEmpty()) return usage(QString());
        const QString cmd = a_.positional.takeFirst();
        if (cmd == QLatin1String("adaptors") && a_.positional.isEmpty()) return adaptors();
        if (cmd == QLatin1String("probe") && a_.positional.isEmpty()) return probe();
        if (cmd == QLatin1String("info") && a_.positional.isEmpty()) return info();
        if (cmd == QLatin1String("trace"))
            return RunTraceCommand(a_.positional, env_.out, env_.err);
        if (cmd == QLatin1String("settings")) return settings();
        if (cmd == QLatin1String("defaults") && a_.positional.isEmpty()) return defaults();
        if (cmd == QLatin1String("firmware") && !a_.positional.isEmpty()) {
            const QString sub = a_.positional.takeFirst();
            if (sub == QLatin1String("list") && a_.positional.isEmpty()) return firmwareList();
            if (sub == QLatin1String("verify") && a_.positional.size() == 1)
                return firmwareVerify();
        }
        if (cmd == QLatin1String("upgrade") && a_.positional.size() == 1) return upgrade();
        if (cmd == QLatin1String("db") && a_.positional.size() == 1) return dbSummary();
        return usage(QStringLiteral("unknown command"));
    }

    int usage(const QString& why) {
        if (!why.isEmpty()) env_.err << "velmora-link: " << why << "\n";
        env_.err << kUsage;
        return kExitUsage;
    }

    int fail(const QString& why) {
        if (a_.json) {
            print(QJsonObject{{"error", why}});
        } else {
            env_.err << "velmora-link: " << PlainText(why) << "\n";
        }
        return kExitFailure;
    }

    void print(const QJsonObject& o) {
        env_.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    }

    QJsonObject identity(Session& s) {
        return {{"firmwareVersion", s.state().firmwareVersion},
                {"controllerName", s.state().controllerName},
                {"productTitle", s.state().productTitle}};
    }

    int adaptors() {
        std::unique_ptr<HidBackend> backend = MakeBackend(env_, a_.adaptor, nullptr);
        QJsonArray list;
        int count = 0;
        for (const HidDeviceInfo& d : backend->enumerate()) {
            if (!IsAdaptor(d)) continue;
            ++count;
            const QString path = QString::fromStdString(d.path);
            QString why;
            QString fix;  // only for what the udev rule mends
            {
                // Checked out only for a moment: what the window would get.
                std::unique_ptr<HidDevice> device = backend->checkOut(d);
                if (!device) {
                    why = QStringLiteral("it is in use by this program already, or has gone");
                } else if (QString holder = device->heldBy(); !holder.isEmpty()) {
                    why = QStringLiteral("it is in use by %1").arg(holder);
                } else if (QString problem = device->openProblem(); !problem.isEmpty()) {
                    why = problem;  // the udev rule would not mend it
                } else if (!device->hasReadWriteAccess()) {
                    const QFileInfo node(path);
                    why = node.exists() && !(node.isReadable() && node.isWritable())
                              ? QStringLiteral("this user has no permission for %1").arg(path)
                              : QStringLiteral("it cannot be opened for reading and writing");
                    fix = kRuleFix;
                }
            }
            if (a_.json) {
                QJsonObject o{
                    {"path", path}, {"product", AdaptorListText(d)}, {"canOpen", why.isEmpty()}};
                if (!why.isEmpty()) o["why"] = why;
                if (!fix.isEmpty()) o["fix"] = fix;
                list << o;
            } else {
                env_.out << path << "  " << AdaptorListText(d) << "  "
                         << (why.isEmpty() ? QStringLiteral("can be opened")
                                           : QStringLiteral("cannot be opened: ") + why)
                         << "\n";
                if (!fix.isEmpty()) env_.out << "    fix: " << fix << "\n";
            }
        }
        if (a_.json) {
            print(QJsonObject{{"adaptors", list}});
        } else if (count == 0) {
            env_.out << kNoAdaptor << "\n";
        }
        return count == 0 ? kExitFailure : kExitOk;
    }

    int probe() {
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.openAdaptor(); !e.isEmpty()) return fail(e);
        const bool answered = s.controller().ProbeEsc();
        const QString adaptor =
            s.controller().adaptor().listTexts().value(s.controller().adaptor().selectedIndex());
        if (a_.json) {
            print(QJsonObject{{"adaptor", adaptor}, {"escAnswered", answered}});
        } else {
            env_.out << adaptor << ": "
                     << (answered ? "the ESC answers" : "the ESC does not answer") << "\n";
        }
        return answered ? kExitOk : kExitFailure;
    }

    int info() {
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Identity); !e.isEmpty()) return fail(e);
        if (a_.json) {
            print(identity(s));
        } else {
            env_.out << "Firmware version: " << PlainText(s.state().firmwareVersion) << "\n"
                     << "Controller name:  " << PlainText(s.state().controllerName) << "\n"
                     << "Product title:    " << PlainText(s.state().productTitle) << "\n";
        }
        return kExitOk;
    }

    // backup: the file written before the change, or null when there is none.
    void printSettings(Session& s, std::optional<QJsonValue> backup = std::nullopt) {
        QJsonArray list;
        for (int i = 0; i < kSettingBoxCount; ++i) {
            const auto box = static_cast<SettingBox>(i);
            const int index = s.view().selectedIndex(box);
            const QString text = s.view().itemText(box, index);
            if (a_.json) {
                QJsonArray items;
                for (int j = 0; j < s.view().itemCount(box); ++j)
                    items << StripMark(s.view().itemText(box, j));
                list << QJsonObject{{"key", SettingKeys()[i]},
                                    {"label", SettingLabels()[i]},
                                    {"value", index},
                                    {"text", StripMark(text)},
                                    {"factory", text.contains(QStringLiteral("(*)"))},
                                    {"items", items}};
            } else {
                env_.out << QStringLiteral("%1: %2\n")
                                .arg(SettingLabels()[i], -21)
                                .arg(index < 0 ? QStringLiteral("(unknown value)") : text);
            }
        }
        if (a_.json)
            print(backup ? QJsonObject{{"settings", list}, {"backup", *backup}}
                         : QJsonObject{{"settings", list}});
    }

    int apply(Session& s, SettingBytes bytes = SettingBytes::FromBoxes) {
        LinkContext ctx = s.context();
        s.state().linkSession = true;
        const QString outcome = WriteSettings(ctx, bytes);
        s.state().linkSession = false;
        if (!outcome.isEmpty()) return fail(outcome);
        return kExitOk;
    }

    int settings() {
        if (a_.positional.isEmpty()) {
            Session s(env_, a_.adaptor, trace_);
            if (QString e = s.connect(Session::Read::Settings); !e.isEmpty()) return fail(e);
            printSettings(s);
            return kExitOk;
        }
        const QString sub = a_.positional.takeFirst();
        if (sub == QLatin1String("set") && !a_.positional.isEmpty()) return settingsSet();
        if (sub == QLatin1String("save") && a_.positional.size() == 1) return settingsSave();
        if (sub == QLatin1String("load") && a_.positional.size() == 1) return settingsLoad();
        return usage(QStringLiteral("unknown settings command"));
    }

    int settingsSet() {
        // Everything is checked before anything is sent.
        std::vector<std::pair<SettingBox, int>> changes;
        for (const QString& pair : a_.positional) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0) return usage(QStringLiteral("expected NAME=VALUE, got ") + pair);
            const auto box = FindSetting(pair.left(eq).trimmed());
            if (!box) return usage(QStringLiteral("unknown setting ") + pair.left(eq));
            const int item = FindItem(*box, pair.mid(eq + 1).trimmed());
            if (item < 0) {
                const auto boxes = InitialSettingBoxes();
                QStringList valid;
                for (const QString& v : boxes[static_cast<int>(*box)].items) valid << StripMark(v);
                return usage(QStringLiteral("unknown value \"%1\" for %2; valid values: %3")
                                 .arg(pair.mid(eq + 1).trimmed(),
                                      SettingLabels()[static_cast<int>(*box)],
                                      valid.join(QStringLiteral(", "))));
            }
            changes.emplace_back(*box, item);
        }
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Settings); !e.isEmpty()) return fail(e);
        for (auto [box, item] : changes) s.view().setSelectedIndex(box, item);
        if (int rc = apply(s); rc != kExitOk) return rc;
        printSettings(s);
        return kExitOk;
    }

    int settingsSave() {
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Settings); !e.isEmpty()) return fail(e);
        const SettingsFile file = SettingsFileFromBoxes(s.state(), s.view(), RecordRead::Yes);
        if (QString e = SaveSettingsFile(a_.positional.first(), file); !e.isEmpty()) return fail(e);
        if (a_.json) print(QJsonObject{{"saved", a_.positional.first()}});
        return kExitOk;
    }

    int settingsLoad() {
        // The whole file is checked before anything is sent.
        auto loaded = LoadSettingsFile(a_.positional.first());
        if (auto* e = std::get_if<QString>(&loaded)) return fail(*e);
        const auto& file = std::get<SettingsFile>(loaded);
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Settings); !e.isEmpty()) return fail(e);
        if (QString e =
                CheckSettingsFileFits(file, s.state().productTitle, s.state().controllerName);
            !e.isEmpty()) {
            return fail(e + QStringLiteral("; nothing sent"));
        }
        const SettingBytes bytes = PutSettingsFile(s.state(), s.view(), file);
        if (int rc = apply(s, bytes); rc != kExitOk) return rc;
        printSettings(s);
        return kExitOk;
    }

    SettingsBackupMode backupMode() const {
        return a_.noBackup ? SettingsBackupMode::None : SettingsBackupMode::StopWhenItFails;
    }

    int defaults() {
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Settings); !e.isEmpty()) return fail(e);
        s.controller().setSettingsBackupMode(backupMode());
        const SettingsBackupStep backup = s.controller().backupSettingsFirst();
        if (!backup.goAhead) return fail(backup.note);
        if (!backup.note.isEmpty()) env_.err << PlainText(backup.note) << "\n";
        LinkContext ctx = s.context();
        s.state().linkSession = true;
        const QString outcome = RestoreDefaults(ctx);
        s.state().linkSession = false;
        if (!outcome.isEmpty()) return fail(outcome);
        printSettings(s, backup.path.isEmpty() ? QJsonValue() : QJsonValue(backup.path));
        return kExitOk;
    }

    // A database named with --db must be one; otherwise the list would silently be empty.
    QString checkDatabaseOption() const {
        if (a_.db.isEmpty()) return QString();
        const QFileInfo info(a_.db);
        if (!info.exists()) return QStringLiteral("%1 does not exist").arg(a_.db);
        // Checked before SQLite opens it: a FIFO would block the open.
        if (!info.isFile()) return QStringLiteral("%1 is not a regular file").arg(a_.db);
        if (ListSoftware(a_.db, QString(), QString())) return QString();
        return QStringLiteral("%1 cannot be opened as a firmware database").arg(a_.db);
    }

    int firmwareList() {
        if (QString e = checkDatabaseOption(); !e.isEmpty()) return fail(e);
        Session s(env_, a_.adaptor, trace_);
        if (QString e = s.connect(Session::Read::Identity); !e.isEmpty()) return fail(e);
        s.loadDatabase(a_.db);
        const QStringList versions = s.view().software.items;
        if (versions.isEmpty()) {
            if (a_.db.isEmpty()) return fail(s.guidance(Guidance::Unsupported));
            return fail(s.controller()
                            .lang()
                            .text(QStringLiteral("guide_db_lists_nothing"),
                                  QStringLiteral("ESC %1 (%2, %3) answers, but %4 lists no "
                                                 "firmware for it"))
                            .arg(s.state().controllerName, s.state().productTitle,
                                 s.state().firmwareVersion, a_.db));
        }
        if (a_.json) {
            QJsonObject o = identity(s);
            o["database"] = s.state().databasePath;
            o["versions"] = QJsonArray::fromStringList(versions);
            print(o);
        } else {
            for (const QString& v : versions) env_.out << PlainText(v) << "\n";
        }
        return kExitOk;
    }

    int firmwareVerify() {
        if (a_.db.isEmpty() || a_.title.isEmpty() || a_.controller.isEmpty()) {
            return usage(QStringLiteral("firmware verify needs --db, --title and --controller"));
        }
        auto row = FetchPackage(a_.db, a_.controller, a_.title, a_.positional.first());
        if (auto* e = std::get_if<QString>(&row)) return fail(*e);
        const auto& release = std::get<PackageRow>(row);
        std::variant<DecodedImages, QString> decoded;
        try {
            decoded = DecodePackage(release.package, release.version);
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
        if (auto* e = std::get_if<QString>(&decoded)) return fail(*e);
        const auto& images = std::get<DecodedImages>(decoded);
        auto sha = [](const QByteArray& b) {
            return QString::fromLatin1(
                QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        if (a_.json) {
            print(QJsonObject{{"version", release.version},
                              {"image1", QJsonObject{{"bytes", images.image1.size()},
                                                     {"sha256", sha(images.image1)}}},
                              {"image2", QJsonObject{{"bytes", images.image2.size()},
                                                     {"sha256", sha(images.image2)}}}});
        } else {
            env_.out << "Version: " << PlainText(release.version) << "\n"
                     << "Image 1: " << images.image1.size() << " bytes, SHA-256 "
                     << sha(images.image1) << "\n"
                     << "Image 2: " << images.image2.size() << " bytes, SHA-256 "
                     << sha(images.image2) << "\n";
        }
        return kExitOk;
    }

    int upgrade() {
        if (!a_.interim.isEmpty() && a_.interim != QLatin1String("yes") &&
            a_.interim != QLatin1String("no")) {
            return usage(QStringLiteral("--interim takes yes or no"));
        }
        if (QString e = checkDatabaseOption(); !e.isEmpty()) return fail(e);
        Session s(env_, a_.adaptor, trace_);
        s.controller().setSettingsBackupMode(backupMode());
        if (QString e = s.connect(Session::Read::SettingsIfAny); !e.isEmpty()) return fail(e);
        s.loadDatabase(a_.db);
        UpgradeRequest request;
        request.version = a_.positional.first();
        request.interim = a_.interim.isEmpty()                 ? InterimAnswer::None
                          : a_.interim == QLatin1String("yes") ? InterimAnswer::Yes
                                                               : InterimAnswer::No;
        request.output = a_.json ? OutputForm::Json : OutputForm::Text;
        request.errorStream = env_.errorStream;
        return RunUpgrade(s.controller(), s.view(), request, env_.out, env_.err);
    }

    int dbSummary() {
        const auto summary = SummariseDatabase(a_.positional.first());
        if (!summary.error.isEmpty()) return fail(summary.error);
        const QString version = summary.databaseVersion.value_or(QString());
        if (a_.json) {
            QJsonArray releases;
            for (const auto& r : summary.releases) {
                releases << QJsonObject{{"product", r.product},
                                        {"controller", r.controller},
                                        {"version", r.versionText},
                                        {"name", r.versionName},
                                        {"packageBytes", r.packageBytes}};
            }
            QJsonArray controllers;
            for (const auto& c : summary.controllers) {
                controllers << QJsonObject{{"name", c.name}, {"product", c.product}};
            }
            print(QJsonObject{{"databaseVersion", version},
                              {"products", QJsonArray::fromStringList(summary.products)},
                              {"controllers", controllers},
                              {"releases", releases}});
        } else {
            env_.out << "Database version: " << PlainText(version) << "\n"
                     << "Products: " << PlainText(summary.products.join(QStringLiteral(", ")))
                     << "\n"
                     << "Controllers:\n";
            for (const auto& c : summary.controllers) {
                env_.out << "  " << PlainText(c.name) << " (" << PlainText(c.product) << ")\n";
            }
            env_.out << "Releases:\n";
            for (const auto& r : summary.releases) {
                env_.out << "  " << PlainText(r.product) << " / " << PlainText(r.controller) << ": "
                         << PlainText(r.versionName) << " (version " << PlainText(r.versionText)
                         << ")\n";
            }
        }
        return kExitOk;
    }

    CliEnvironment& env_;
    Args a_;
    std::shared_ptr<FrameTrace> trace_;
};

}  // namespace

int RunCli(const QStringList& args, CliEnvironment& env) {
    Cli cli(env, Parse(args));
    const int rc = cli.run();
    env.out.flush();
    env.err.flush();
    return rc;
}

}  // namespace velmora
