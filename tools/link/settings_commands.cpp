// settings, settings set/save/load, defaults: the seven settings of the attached ESC.

#include <QFileInfo>
#include <QJsonArray>
#include <optional>
#include <variant>

#include "commands.h"
#include "core/settings_backup.h"
#include "core/settings_changes.h"
#include "setting_names.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "write_signals.h"

namespace velmora {

namespace {

// A setting's items as the window shows them for an ESC: the factory one marked "(*)".
QStringList ShownItems(SettingBox box) {
    static const QString kMark = QStringLiteral("(*)");
    QStringList items = InitialSettingBoxes()[static_cast<int>(box)].items;
    for (int j = 0; j < items.size(); ++j) {
        if (const qsizetype mark = items[j].indexOf(kMark); mark >= 0) items[j].truncate(mark);
        if (j == SlotOf(box).factoryIndex) items[j] += kMark;
    }
    return items;
}

// extra: more of the result beside the settings (the backup, whether anything was written).
void PrintSettings(CommandContext& call, EscSession& s, QJsonObject extra = {}) {
    QJsonArray list;
    QString text;
    const SettingValues values = SettingsFromBlock(s.esc()).values;
    const LangTable& lang = s.session().lang();
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const auto box = static_cast<SettingBox>(i);
        const QStringList shown = ShownItems(box);
        const int index = values[i];
        const QString item = shown.value(index);
        QJsonArray items;
        for (const QString& shownItem : shown) items << StripMark(shownItem);
        list << QJsonObject{{"key", SettingKeys()[i]},
                            {"label", SettingLabels()[i]},
                            {"value", index},
                            {"text", StripMark(item)},
                            {"factory", item.contains(QStringLiteral("(*)"))},
                            {"items", items}};
        text +=
            QStringLiteral("%1: %2\n")
                .arg(SettingLabels()[i], -21)
                .arg(index < 0 ? SettingItemName(lang, box, s.esc().settingsBlock[SlotOf(box).byte])
                               : item);
    }
    extra.insert(QStringLiteral("settings"), list);
    call.output.result(extra, text);
}

QJsonArray ChangesJson(const SettingsChanges& changes) {
    QJsonArray list;
    for (const SettingChange& c : changes.settings) {
        const int box = static_cast<int>(c.box);
        list << QJsonObject{{"key", SettingKeys()[box]},
                            {"label", SettingLabels()[box]},
                            {"from", c.from},
                            {"to", c.to}};
    }
    return list;
}

// What a write of wanted would change. True when it is to be written: it changes something (or is
// Defaults, which always goes to the ESC) and this is no --dry-run. A rehearsal prints the
// changes; a write that changes nothing says so.
bool WriteWanted(CommandContext& call, EscSession& s, SettingsWrite write,
                 const SettingsRecord& wanted, RecordScope scope) {
    const LangTable& lang = s.session().lang();
    const SettingsChanges changes = ChangesBetween(s.session().heldRecord(), wanted, scope);
    const QStringList lines = ChangeLines(lang, SettingLabels(), changes);
    if (call.args.dryRun) {
        // Defaults' changes are what the host expects: only the ESC knows its factory values.
        call.output.result(QJsonObject{{"changes", ChangesJson(changes)},
                                       {"expected", SentWhenNothingChanges(write)},
                                       {"otherBytes", changes.otherBytes},
                                       {"written", false}},
                           RehearsalText(lang, write, lines) + QLatin1Char('\n'));
        return false;
    }
    if (changes.empty() && !SentWhenNothingChanges(write)) {
        call.output.err() << PlainText(NothingToChangeText(lang)) << "\n";
        PrintSettings(call, s, QJsonObject{{"written", false}});
        return false;
    }
    return true;
}

// write: the session's write of the settings wanted.
int Apply(CommandContext& call, EscSession& s, const std::function<Result<void>()>& write) {
    const LinkHold held = s.session().link().hold();
    // With several adaptors the signals were armed for all at once.
    std::optional<EscWriteSignals> writing;
    if (!call.part) writing.emplace(EscWrite::Settings, call.stopAsked);
    const Result<void> written = write();
    if (!written) {
        const ErrorCode code = written.error().code;
        return call.output.failLines(
            code == ErrorCode::NotKept || code == ErrorCode::NotReadBack ? Failure::SettingsNotKept
                                                                         : Failure::LinkFailed,
            SettingsFailureWords(s.session().lang(), SettingsChange::Apply, written.error(),
                                 s.session().adaptorAfterFailure())
                .lines());
    }
    return kExitOk;
}

// A settings write's result beside the settings; with several adaptors also the backup made first.
QJsonObject WrittenJson(const CommandContext& call, const QString& backup) {
    QJsonObject o{{"written", true}};
    if (call.part) o["backup"] = backup.isEmpty() ? QJsonValue() : QJsonValue(backup);
    return o;
}

// Each NAME=VALUE as a box and an item; or the usage error that names the first one unknown.
std::variant<SettingChoices, QString> ParseSettingChanges(const QStringList& pairs) {
    SettingChoices changes;
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) return QStringLiteral("expected NAME=VALUE, got ") + pair;
        const auto box = FindSetting(pair.left(eq).trimmed());
        if (!box) {
            return QStringLiteral("unknown setting %1; settings: %2")
                .arg(pair.left(eq), QStringList(SettingKeys().begin(), SettingKeys().end())
                                        .join(QStringLiteral(", ")));
        }
        const int item = FindItem(*box, pair.mid(eq + 1).trimmed());
        if (item < 0) {
            const auto boxes = InitialSettingBoxes();
            QStringList valid;
            for (const QString& v : boxes[static_cast<int>(*box)].items) valid << StripMark(v);
            return QStringLiteral("unknown value \"%1\" for %2; valid values: %3")
                .arg(pair.mid(eq + 1).trimmed(), SettingLabels()[static_cast<int>(*box)],
                     valid.join(QStringLiteral(", ")));
        }
        changes.emplace_back(*box, item);
    }
    return changes;
}

}  // namespace

QString CheckSettingChanges(const QStringList& pairs) {
    const auto parsed = ParseSettingChanges(pairs);
    const auto* why = std::get_if<QString>(&parsed);
    return why ? *why : QString();
}

SettingsBackupMode BackupMode(const Arguments& args) {
    return args.noBackup ? SettingsBackupMode::None : SettingsBackupMode::StopWhenItFails;
}

int RunSettingsShow(CommandContext& call) {
    EscSession s(call);
    if (CliError e = s.connect(EscSession::Read::Settings); e.failed()) return call.output.fail(e);
    PrintSettings(call, s);
    return kExitOk;
}

int RunSettingsSet(CommandContext& call) {
    // Everything is checked before anything is sent.
    const auto parsed = ParseSettingChanges(call.operands);
    if (const auto* why = std::get_if<QString>(&parsed)) return call.usage(*why);
    EscSession s(call);
    if (CliError e = s.connect(EscSession::Read::Settings); e.failed()) return call.output.fail(e);
    // Only the bytes named change: a byte no item shows stays as the ESC holds it (there is no box
    // here that could be left empty).
    const SettingsRecord wanted = s.session().recordWith(std::get<SettingChoices>(parsed));
    if (!WriteWanted(call, s, SettingsWrite::Values, wanted, RecordScope::Settings)) return kExitOk;
    QString backup;
    if (CliError e = BeforeFirstWrite(call, s, backup); e.failed()) return call.output.fail(e);
    if (int rc = Apply(call, s, [&] { return s.session().writeRecord(wanted); }); rc != kExitOk)
        return rc;
    PrintSettings(call, s, WrittenJson(call, backup));
    return kExitOk;
}

int RunSettingsSave(CommandContext& call) {
    const QString& path = call.operands.first();
    EscSession s(call);
    if (CliError e = s.connect(EscSession::Read::Settings); e.failed()) return call.output.fail(e);
    const SettingsFile file = SettingsFromBlock(s.esc());
    if (QString e = SaveSettingsFile(path, file); !e.isEmpty())
        return call.output.fail(Failure::CannotWriteFile, e);
    const QString where = QFileInfo(path).absoluteFilePath();
    call.output.result(QJsonObject{{"saved", where}},
                       PlainText(s.session()
                                     .lang()
                                     .text(QStringLiteral("settings_saved"),
                                           QStringLiteral("The ESC's settings were saved to %1."))
                                     .arg(where)) +
                           QLatin1Char('\n'));
    return kExitOk;
}

int RunSettingsLoad(CommandContext& call) {
    // The whole file is checked before anything is sent.
    auto loaded = LoadSettingsFile(call.operands.first());
    if (auto* e = std::get_if<QString>(&loaded)) return call.output.fail(Failure::BadFile, *e);
    const auto& file = std::get<SettingsFile>(loaded);
    EscSession s(call);
    if (CliError e = s.connect(EscSession::Read::Settings); e.failed()) return call.output.fail(e);
    if (QString e = CheckSettingsFileFits(file, s.esc().productTitle, s.esc().controllerName);
        !e.isEmpty()) {
        return call.output.fail(Failure::NotForThisEsc, e + QStringLiteral("; nothing sent"));
    }
    // A file with the record sends it as it stands; one without sends its values.
    if (!WriteWanted(call, s, SettingsWrite::Values, s.session().recordOfFile(file),
                     Session::scopeOfFile(file))) {
        return kExitOk;
    }
    QString backup;
    if (CliError e = BeforeFirstWrite(call, s, backup); e.failed()) return call.output.fail(e);
    if (int rc = Apply(call, s, [&] { return s.session().writeSettingsFile(file); });
        rc != kExitOk) {
        return rc;
    }
    PrintSettings(call, s, WrittenJson(call, backup));
    return kExitOk;
}

int RunDefaults(CommandContext& call) {
    EscSession s(call);
    if (CliError e = s.connect(EscSession::Read::Settings); e.failed()) return call.output.fail(e);
    if (!WriteWanted(call, s, SettingsWrite::FactoryReset,
                     RecordWithValues(RecordOf(s.esc().settingsBlock), FactorySettingValues()),
                     RecordScope::Settings)) {
        return kExitOk;
    }
    // With several adaptors the settings are saved here, before any adaptor's first write.
    QString savedFirst;
    if (CliError e = BeforeFirstWrite(call, s, savedFirst); e.failed()) return call.output.fail(e);
    if (!call.part) s.session().setSettingsBackupMode(BackupMode(call.args));
    std::optional<EscWriteSignals> writing;  // from the first byte that changes the ESC
    const DefaultsRun run =
        s.session().restoreDefaultsWithBackup([&](const SettingsBackupStep& backup) {
            if (!backup.note.isEmpty()) call.output.err() << PlainText(backup.note) << "\n";
            if (!call.part) writing.emplace(EscWrite::Settings, call.stopAsked);
        });
    writing.reset();
    if (run.stopped()) return call.output.fail(Failure::BackupFailed, run.backup.note);
    if (!run.restored) {
        return call.output.failLines(
            Failure::LinkFailed,
            SettingsFailureWords(s.session().lang(), SettingsChange::Defaults, run.restored.error(),
                                 s.session().adaptorAfterFailure())
                .lines());
    }
    const QString& backup = call.part ? savedFirst : run.backup.path;
    PrintSettings(
        call, s,
        QJsonObject{{"backup", backup.isEmpty() ? QJsonValue() : backup}, {"written", true}});
    return kExitOk;
}

}  // namespace velmora
