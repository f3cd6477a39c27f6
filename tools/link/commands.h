#pragma once
// One function per command; each gets its operands in call.operands, already counted by the
// dispatch, and returns the exit code.

#include "esc_session.h"

namespace velmora {

// device_commands.cpp
int RunAdaptors(CommandContext& call);
int RunProbe(CommandContext& call);
int RunInfo(CommandContext& call);

// settings_commands.cpp
int RunSettingsShow(CommandContext& call);
int RunSettingsSet(CommandContext& call);
// Why the NAME=VALUE operands of `settings set` cannot be sent, or empty.
QString CheckSettingChanges(const QStringList& pairs);
int RunSettingsSave(CommandContext& call);
int RunSettingsLoad(CommandContext& call);
int RunDefaults(CommandContext& call);
// Whether defaults and upgrade save the settings first.
SettingsBackupMode BackupMode(const Arguments& args);

// firmware_commands.cpp
int RunFirmwareList(CommandContext& call);
int RunFirmwareVerify(CommandContext& call);
int RunDatabaseSummary(CommandContext& call);
// "version 9.9 is not offered for this ESC; offered: 2.0, 1.1".
QString NotOfferedText(const QString& version, const QString& forWhat, const QStringList& offered);
// Why the database loaded for the ESC offers it nothing: the folders searched, or the file given.
QString NoFirmwareText(EscSession& s);
// The version is not offered for the attached ESC: the ones that are, or why there are none.
QString NotOfferedForEsc(EscSession& s, const QString& version);
// A database named with --db must be one; otherwise the list would silently be empty. "" or why.
QString CheckDatabaseOption(const QString& db);

// upgrade_command.cpp
int RunUpgrade(CommandContext& call);

// trace_command.cpp: trace show FILE; exit code 0 or 1 (unreadable or no trace lines).
int RunTrace(CommandContext& call);

// The ESC's identity as the JSON results name it.
QJsonObject IdentityJson(const EscModel& esc);

}  // namespace velmora
