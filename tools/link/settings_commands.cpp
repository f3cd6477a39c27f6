// settings, settings set/save/load, defaults: the seven settings of the attached ESC.

#include <QJsonArray>
#include <optional>
#include <variant>

#include "commands.h"
#include "logic/settings_files.h"
#include "setting_names.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

namespace {

// backup: the file written before the change, or null when there is none.
void PrintSettings(CommandContext& call, EscSession& s,
                   std::optional<QJsonValue> backup = std::nullopt) {
    QJsonArray list;
    QString text;
    for (int i = 0; i < kSettingBoxCount; ++i) {
        const auto box = static_cast<SettingBox>(i);
        const int index = s.view().selectedIndex(box);
        const QString item = s.view().itemText(box, index);
        QJsonArray items;
        for (int j = 0; j < s.view().itemCount(box); ++j)
            items << StripMark(s.view().itemText(box, j));
        list << QJsonObject{{"key", SettingKeys()[i]},
                            {"label", SettingLabels()[i]},
                            {"value", index},
                            {"text", StripMark(item)},
                            {"factory", item.contains(QStringLiteral("(*)"))},
                            {"items", items}};
        text += QStringLiteral("%1: %2\n")
                    .arg(SettingLabels()[i], -21)
                    .arg(index < 0 ? QStringLiteral("(unknown value)") : item);
    }
    call.output.result(backup ? QJsonObject{{"settings", list}, {"backup", *backup}}
                              : QJsonObject{{"settings", list}},
                       text);
}

int Apply(CommandContext& call, EscSession& s, SettingBytes bytes = SettingBytes::FromBoxes) {
    const LinkSessionGuard session(s.state());
    const Result<void> written = s.controller().writeSettings(bytes);
    if (!written) return call.output.fail(written.error().text);
    return kExitOk;
}

using SettingChanges = std::vector<std::pair<SettingBox, int>>;

// Each NAME=VALUE as a box and an item; or the usage error that names the first one unknown.
std::variant<SettingChanges, QString> ParseSettingChanges(const QStringList& pairs) {
    SettingChanges changes;
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) return QStringLiteral("expected NAME=VALUE, got ") + pair;
        const auto box = FindSetting(pair.left(eq).trimmed());
        if (!box) return QStringLiteral("unknown setting ") + pair.left(eq);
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

SettingsBackupMode BackupMode(const Arguments& args) {
    return args.noBackup ? SettingsBackupMode::None : SettingsBackupMode::StopWhenItFails;
}

int RunSettingsShow(CommandContext& call) {
    EscSession s(call);
    if (QString e = s.connect(EscSession::Read::Settings); !e.isEmpty()) return call.output.fail(e);
    PrintSettings(call, s);
    return kExitOk;
}

int RunSettingsSet(CommandContext& call) {
    // Everything is checked before anything is sent.
    const auto parsed = ParseSettingChanges(call.operands);
    if (const auto* why = std::get_if<QString>(&parsed)) return call.output.usage(*why);
    EscSession s(call);
    if (QString e = s.connect(EscSession::Read::Settings); !e.isEmpty()) return call.output.fail(e);
    for (auto [box, item] : std::get<SettingChanges>(parsed)) s.view().setSelectedIndex(box, item);
    if (int rc = Apply(call, s); rc != kExitOk) return rc;
    PrintSettings(call, s);
    return kExitOk;
}

int RunSettingsSave(CommandContext& call) {
    const QString& path = call.operands.first();
    EscSession s(call);
    if (QString e = s.connect(EscSession::Read::Settings); !e.isEmpty()) return call.output.fail(e);
    const SettingsFile file = SettingsFileFromBoxes(s.state(), s.view(), RecordRead::Yes);
    if (QString e = SaveSettingsFile(path, file); !e.isEmpty()) return call.output.fail(e);
    // Plain text says nothing on success: the file is the result.
    call.output.result(QJsonObject{{"saved", path}}, QString());
    return kExitOk;
}

int RunSettingsLoad(CommandContext& call) {
    // The whole file is checked before anything is sent.
    auto loaded = LoadSettingsFile(call.operands.first());
    if (auto* e = std::get_if<QString>(&loaded)) return call.output.fail(*e);
    const auto& file = std::get<SettingsFile>(loaded);
    EscSession s(call);
    if (QString e = s.connect(EscSession::Read::Settings); !e.isEmpty()) return call.output.fail(e);
    if (QString e = CheckSettingsFileFits(file, s.state().productTitle, s.state().controllerName);
        !e.isEmpty()) {
        return call.output.fail(e + QStringLiteral("; nothing sent"));
    }
    const SettingBytes bytes = PutSettingsFile(s.state(), s.view(), file);
    if (int rc = Apply(call, s, bytes); rc != kExitOk) return rc;
    PrintSettings(call, s);
    return kExitOk;
}

int RunDefaults(CommandContext& call) {
    EscSession s(call);
    if (QString e = s.connect(EscSession::Read::Settings); !e.isEmpty()) return call.output.fail(e);
    s.controller().setSettingsBackupMode(BackupMode(call.args));
    const SettingsBackupStep backup = s.controller().backupSettingsFirst();
    if (!backup.goAhead) return call.output.fail(backup.note);
    if (!backup.note.isEmpty()) call.output.err() << PlainText(backup.note) << "\n";
    {
        const LinkSessionGuard session(s.state());
        const Result<void> restored = s.controller().restoreEscDefaults();
        if (!restored) return call.output.fail(restored.error().text);
    }
    PrintSettings(call, s, backup.path.isEmpty() ? QJsonValue() : QJsonValue(backup.path));
    return kExitOk;
}

}  // namespace velmora
