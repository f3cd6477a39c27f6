#include "cli.h"

#include <array>

#include "arguments.h"
#include "commands.h"
#include "output.h"

namespace velmora {

namespace {

// How many words a command takes after its name.
enum class Operands { None, One, OneOrMore, Any };

struct Command {
    const char* name;
    const char* subName;  // the second word, or null
    Operands operands;
    int (*run)(CommandContext&);

    qsizetype nameWords() const { return subName ? 2 : 1; }
};

const std::array kCommands{
    Command{"adaptors", nullptr, Operands::None, RunAdaptors},
    Command{"probe", nullptr, Operands::None, RunProbe},
    Command{"info", nullptr, Operands::None, RunInfo},
    Command{"trace", nullptr, Operands::Any, RunTrace},  // says its own usage
    Command{"settings", nullptr, Operands::None, RunSettingsShow},
    Command{"settings", "set", Operands::OneOrMore, RunSettingsSet},
    Command{"settings", "save", Operands::One, RunSettingsSave},
    Command{"settings", "load", Operands::One, RunSettingsLoad},
    Command{"defaults", nullptr, Operands::None, RunDefaults},
    Command{"firmware", "list", Operands::None, RunFirmwareList},
    Command{"firmware", "verify", Operands::One, RunFirmwareVerify},
    Command{"upgrade", nullptr, Operands::One, RunUpgrade},
    Command{"db", nullptr, Operands::One, RunDatabaseSummary},
};

bool Takes(Operands operands, qsizetype count) {
    switch (operands) {
        case Operands::None:
            return count == 0;
        case Operands::One:
            return count == 1;
        case Operands::OneOrMore:
            return count >= 1;
        case Operands::Any:
            return true;
    }
    return false;
}

// The command the words name with as many operands as it takes; null when there is none.
const Command* FindCommand(const QStringList& words) {
    for (const Command& command : kCommands) {
        if (words.first() != QLatin1String(command.name)) continue;
        if (command.subName && words.value(1) != QLatin1String(command.subName)) continue;
        if (Takes(command.operands, words.size() - command.nameWords())) return &command;
    }
    return nullptr;
}

int Dispatch(CommandContext& call) {
    const Arguments& a = call.args;
    if (a.help) {
        call.output.out() << UsageText();
        return kExitOk;
    }
    if (a.version && a.error.isEmpty() && a.words.isEmpty()) {
        call.output.out() << "velmora-link " << VELMORA_VERSION << "\n";
        return kExitOk;
    }
    if (!a.error.isEmpty()) return call.output.usage(a.error);
    if (a.words.isEmpty()) return call.output.usage(QString());
    if (const Command* command = FindCommand(a.words)) {
        call.operands = a.words.mid(command->nameWords());
        return command->run(call);
    }
    return call.output.usage(a.words.first() == QLatin1String("settings")
                                 ? QStringLiteral("unknown settings command")
                                 : QStringLiteral("unknown command"));
}

int Run(CliEnvironment& env, const Arguments& args) {
    Output output(env.out, env.err, args.json ? OutputForm::Json : OutputForm::Text);
    CommandContext call{env, args, {}, output, nullptr};
    if (!args.trace.isEmpty()) {
        call.trace = std::make_shared<FrameTrace>(env.clock);
        // Opened before the first frame, each line written as it happens: a trace that cannot be
        // written stops the command while nothing has been sent.
        if (QString e = call.trace->writeTo(args.trace); !e.isEmpty()) return output.fail(e);
    }
    const int rc = Dispatch(call);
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
    env.err.flush();
    return rc;
}

}  // namespace velmora
