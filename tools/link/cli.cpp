#include "cli.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <optional>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "output.h"
#include "several.h"

namespace velmora {

namespace {

// How many words a command takes after its name.
enum class Operands { None, One, OneOrMore };
// Whether the operand is a file the command reads or writes (a trace must not be the same file).
enum class FileOperand { No, Yes };

struct Command {
    const char* name;
    const char* subName;  // the second word, or null
    Operands operands;
    const char* operandName;  // what is missing when the operand is: "the version name"
    const char* synopsis;     // the command's words and options, after the common options
    const char* about;        // what it does, in lines of two leading blanks
    int (*run)(CommandContext&);
    FileOperand fileOperand = FileOperand::No;
    // The operands' own check, run with the command line's (before a trace is opened): the usage
    // error, or empty. Null when the count is all there is to check.
    QString (*checkOperands)(const QStringList&) = nullptr;

    qsizetype nameWords() const { return subName ? 2 : 1; }
    QString words() const {
        return subName ? QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(subName))
                       : QString::fromLatin1(name);
    }
};

const std::array kCommands{
    Command{"adaptors", nullptr, Operands::None, "", "adaptors",
            "  The adaptors present and whether they can be opened; exit 4 when there is none.\n",
            RunAdaptors},
    Command{"probe", nullptr, Operands::None, "", "probe",
            "  Whether the ESC answers: exit 0 when it does, 5 when it does not.\n", RunProbe},
    Command{"info", nullptr, Operands::None, "", "info",
            "  The identity of the attached ESC: firmware version, controller, product.\n",
            RunInfo},
    Command{"trace", "show", Operands::One, "the trace file", "trace show FILE",
            "  A frame trace written with --trace (or a support report) as readable frames.\n",
            RunTrace, FileOperand::Yes},
    Command{"settings", nullptr, Operands::None, "", "settings",
            "  Reads the seven settings of the attached ESC.\n", RunSettingsShow},
    Command{"settings", "set", Operands::OneOrMore, "NAME=VALUE",
            "settings set NAME=VALUE ... [--dry-run]",
            "  Changes settings and applies them. NAME is a setting's label or key (battery,\n"
            "  timing, ...), VALUE one of its items; all are checked before anything is sent.\n"
            "  Settings the ESC holds already are not written again. --dry-run prints the\n"
            "  changes and writes nothing.\n",
            RunSettingsSet, FileOperand::No, CheckSettingChanges},
    Command{"settings", "save", Operands::One, "the file", "settings save FILE",
            "  Saves the ESC's settings as JSON.\n", RunSettingsSave, FileOperand::Yes},
    Command{"settings", "load", Operands::One, "the file", "settings load FILE [--dry-run]",
            "  Applies settings saved before; the file must be for this ESC. --dry-run prints\n"
            "  the changes and writes nothing.\n",
            RunSettingsLoad, FileOperand::Yes},
    Command{"defaults", nullptr, Operands::None, "", "defaults [--no-backup] [--dry-run]",
            "  Restores the factory settings, saving the current ones first unless --no-backup.\n"
            "  --dry-run prints the changes and writes nothing.\n",
            RunDefaults},
    Command{"firmware", "list", Operands::None, "", "firmware list [--db FILE]",
            "  The versions offered for the attached ESC, from FILE or the database beside the\n"
            "  program.\n",
            RunFirmwareList},
    Command{"firmware", "verify", Operands::One, "the version name",
            "firmware verify --db FILE --title T --controller C VERSION-NAME",
            "  Decodes a release of the database for product T and controller C and prints its\n"
            "  images' sizes and SHA-256; nothing is sent to an ESC.\n",
            RunFirmwareVerify},
    Command{"upgrade", nullptr, Operands::One, "the version name",
            "upgrade VERSION-NAME [--db FILE] [--interim yes|no] [--no-backup]",
            "  Writes the firmware VERSION-NAME (as 'firmware list' names it). When the rules ask\n"
            "  for an interim version first, --interim yes writes it on the way. The settings\n"
            "  are saved first unless --no-backup. Exit 3: written, but not confirmed.\n",
            RunUpgrade},
    Command{
        "db", nullptr, Operands::One, "the database file", "db FILE",
        "  A summary of a firmware database: its version, products, controllers and releases.\n",
        RunDatabaseSummary, FileOperand::Yes},
};

// Whether a command runs on several adaptors at once, and what it writes there; or why it
// refuses them.
struct SeveralUse {
    bool takes = false;
    EscWrite writes = EscWrite::Settings;
    QString why{};
};

SeveralUse SeveralAdaptors(const Command& command) {
    const auto run = command.run;
    if (run == RunProbe || run == RunInfo || run == RunSettingsShow || run == RunSettingsSet ||
        run == RunSettingsLoad || run == RunDefaults) {
        return {true, EscWrite::Settings};
    }
    if (run == RunUpgrade) return {true, EscWrite::Firmware};
    if (run == RunSettingsSave)
        return {false, {}, QStringLiteral("it would write the one file once for each adaptor")};
    if (run == RunAdaptors)
        return {false, {}, QStringLiteral("it lists every adaptor present when none is named")};
    if (run == RunFirmwareList)
        return {false, {}, QStringLiteral("the versions offered are those of one ESC")};
    return {false, {}, QStringLiteral("it uses no adaptor")};
}

// Why the adaptors named do not fit the command, or empty.
QString CheckSeveral(const Command& command, const Arguments& a) {
    for (const QString& path : a.adaptors) {
        if (a.adaptors.count(path) > 1)
            return QStringLiteral("--adaptor %1 is named twice").arg(path);
    }
    const SeveralUse use = SeveralAdaptors(command);
    if (use.takes) return {};
    return QStringLiteral("%1 takes one adaptor, not %2: %3")
        .arg(command.words(),
             a.allAdaptors ? QStringLiteral("--all-adaptors") : QStringLiteral("several"), use.why);
}

// The usage of one command, or of every command of a group ("settings", "firmware").
QString CommandUsage(const std::vector<const Command*>& commands) {
    QString text;
    for (const Command* command : commands) {
        const QString adaptors = SeveralAdaptors(*command).takes
                                     ? QStringLiteral("[--adaptor PATH]... [--all-adaptors]")
                                     : QStringLiteral("[--adaptor PATH]");
        text += QStringLiteral("usage: velmora-link %1 [--trace FILE] [--json] %2\n%3")
                    .arg(adaptors, QLatin1String(command->synopsis), QLatin1String(command->about));
    }
    return text;
}

std::vector<const Command*> Group(const QString& name) {
    std::vector<const Command*> group;
    for (const Command& command : kCommands) {
        if (name == QLatin1String(command.name)) group.push_back(&command);
    }
    return group;
}

bool Takes(Operands operands, qsizetype count) {
    switch (operands) {
        case Operands::None:
            return count == 0;
        case Operands::One:
            return count == 1;
        case Operands::OneOrMore:
            return count >= 1;
    }
    return false;
}

// The command the words name, or why they name none (with the usage to show beside).
struct Lookup {
    const Command* command = nullptr;
    QString why{};
    QString usage{};
};

Lookup FindCommand(const QStringList& words) {
    const std::vector<const Command*> group = Group(words.first());
    if (group.empty()) return {nullptr, QStringLiteral("unknown command: ") + words.first(), {}};
    const Command* bare = nullptr;
    for (const Command* command : group) {
        if (!command->subName) {
            bare = command;
        } else if (words.value(1) == QLatin1String(command->subName)) {
            return {command, {}, {}};
        }
    }
    const bool hasSubCommands = group.size() > 1 || group.front()->subName;
    if (hasSubCommands && (words.size() > 1 || !bare)) {
        QStringList subNames;
        for (const Command* command : group) {
            if (command->subName) subNames << QLatin1String(command->subName);
        }
        return {nullptr,
                words.size() > 1 ? QStringLiteral("unknown %1 command: %2").arg(words[0], words[1])
                                 : QStringLiteral("%1: the command is missing (%2)")
                                       .arg(words[0], subNames.join(QStringLiteral(", "))),
                CommandUsage(group)};
    }
    return {bare, {}, {}};
}

// Why the operands do not fit the command, or empty.
QString CheckOperands(const Command& command, const QStringList& operands) {
    if (Takes(command.operands, operands.size())) return {};
    if (operands.isEmpty())
        return QStringLiteral("%1: %2 is missing").arg(command.words(), command.operandName);
    const qsizetype expected = command.operands == Operands::One ? 1 : 0;
    return QStringLiteral("%1: unexpected %2")
        .arg(command.words(), operands.mid(expected).join(QLatin1Char(' ')));
}

// Where a file that may not exist yet would be: its folder resolved, links and all, when that
// exists.
QString WhereItWouldBe(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : folder + QLatin1Char('/') + info.fileName();
}

// Whether two paths name one file: by device and inode when both exist (links, hard links and
// "./" all lead there), otherwise by where they would be.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    const bool aExists = ::stat(QFile::encodeName(a).constData(), &sa) == 0;
    const bool bExists = ::stat(QFile::encodeName(b).constData(), &sb) == 0;
    if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return !aExists && !bExists && WhereItWouldBe(a) == WhereItWouldBe(b);
}

// Opens the trace once the command line is known to be good and before the command sends
// anything: a command line that cannot run must not empty the file named, and the trace must not
// replace a file the command itself reads or writes. Returns the failure's exit code, or none.
std::optional<int> OpenTrace(CommandContext& call, const Command& command) {
    const QString& path = call.args.trace;
    if (path.isEmpty()) return std::nullopt;
    QStringList files;
    if (command.fileOperand == FileOperand::Yes) files << call.operands.first();
    if (!call.args.db.isEmpty()) files << call.args.db;
    for (const QString& file : files) {
        if (SameFile(path, file)) {
            return call.usage(QStringLiteral("--trace %1 is the file %2 uses; name another file "
                                             "for the trace")
                                  .arg(path, command.words()));
        }
    }
    call.trace = std::make_shared<FrameTrace>(call.env.clock);
    // Each line written as it happens: a trace that cannot be written stops the command while
    // nothing has been sent.
    if (QString e = call.trace->writeTo(path); !e.isEmpty()) {
        call.trace.reset();
        return call.output.fail(Failure::CannotWriteFile, e);
    }
    return std::nullopt;
}

int Dispatch(CommandContext& call) {
    const Arguments& a = call.args;
    if (a.help && a.words.isEmpty()) {
        call.output.out() << UsageText();
        return kExitOk;
    }
    if (a.version && a.error.isEmpty() && a.words.isEmpty()) {
        call.output.out() << "velmora-link " << VELMORA_VERSION << "\n";
        return kExitOk;
    }
    if (a.words.isEmpty()) return call.output.usage(a.error);
    const Lookup found = FindCommand(a.words);
    if (!found.command) {
        // "velmora-link settings --help": every command of the group.
        if (a.help && !found.usage.isEmpty() && a.words.size() == 1) {
            call.output.out() << found.usage;
            return kExitOk;
        }
        return call.output.usage(found.why, found.usage);
    }
    const Command& command = *found.command;
    call.commandUsage = CommandUsage({&command});
    if (a.help) {
        // The group's bare command stands for the group: "settings --help" shows its commands.
        const std::vector<const Command*> group = Group(a.words.first());
        call.output.out() << (command.subName ? call.commandUsage : CommandUsage(group));
        return kExitOk;
    }
    if (!a.error.isEmpty()) return call.usage(a.error);
    // A command that cannot rehearse must not run for real when a rehearsal was asked for.
    if (a.dryRun && !QLatin1String(command.synopsis).contains(QLatin1String("--dry-run")))
        return call.usage(command.words() + QStringLiteral(" has no --dry-run"));
    call.operands = a.words.mid(command.nameWords());
    if (QString why = CheckOperands(command, call.operands); !why.isEmpty()) return call.usage(why);
    if (command.checkOperands) {
        if (QString why = command.checkOperands(call.operands); !why.isEmpty())
            return call.usage(why);
    }
    // Checked here, before anything runs: with several adaptors each would say it again.
    if (!a.interim.isEmpty() && a.interim != QLatin1String("yes") &&
        a.interim != QLatin1String("no")) {
        return call.usage(QStringLiteral("--interim takes yes or no"));
    }
    const bool several = a.allAdaptors || a.adaptors.size() > 1;
    if (several) {
        if (QString why = CheckSeveral(command, a); !why.isEmpty()) return call.usage(why);
    }
    if (const std::optional<int> refused = OpenTrace(call, command)) return *refused;
    if (!several) return command.run(call);
    const NamedAdaptors named = AdaptorsOfCommandLine(call);
    if (named.none.failed()) return call.output.fail(named.none);
    return RunOnSeveral(call, named.paths, command.run, SeveralAdaptors(command).writes);
}

int Run(CliEnvironment& env, const Arguments& args) {
    Output output(env.out, env.err, args.json ? OutputForm::Json : OutputForm::Text);
    CommandContext call{env, args, {}, output, nullptr};
    int rc = Dispatch(call);
    if (call.stopAsked && rc == kExitOk) {
        // A stop asked for too late to cut the write short: it did all its work, as said above,
        // and the exit code says that the user wanted it to stop.
        output.error(QStringLiteral("stopped on request after the write to the ESC had ended"));
        rc = kExitInterrupted;
    }
    if (call.trace) {
        // Said, but the operation's own exit code stands: a script must not repeat a flash that
        // worked because its trace could not be written.
        if (QString e = call.trace->finish(); !e.isEmpty()) output.error(e);
    }
    return rc;
}

}  // namespace

int RunCli(const QStringList& args, CliEnvironment& env) {
    const int rc = Run(env, ParseArguments(args));
    env.out.flush();
    // The result is lost, not what the command did: its exit code stands, as with a trace.
    if (env.out.status() == QTextStream::WriteFailed)
        env.err << "velmora-link: the result could not be written to standard output\n";
    env.err.flush();
    return rc;
}

}  // namespace velmora
