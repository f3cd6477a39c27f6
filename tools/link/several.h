#pragma once
// A command on several adaptors at once (--adaptor given again, or --all-adaptors): each adaptor's
// command runs on a worker of its own, all on one hub; one result per adaptor.

#include <vector>

#include "esc_session.h"

namespace velmora {

// The adaptors the command line names: every --adaptor, or with --all-adaptors every adaptor
// present. Empty, with why, when there is none.
struct NamedAdaptors {
    QStringList paths;
    CliError none;
};
NamedAdaptors AdaptorsOfCommandLine(CommandContext& call);

// Runs run for each adaptor of paths, all at once; kind is what the command writes, if it writes.
// Returns the exit code of them all (MostSeriousExit).
int RunOnSeveral(CommandContext& call, const QStringList& paths, int (*run)(CommandContext&),
                 EscWrite kind);

// 0 when every code is; otherwise the most serious: 130 (stopped by the user), 2, then 1, 3, 6,
// 5, 4; an unknown code ranks as 1.
int MostSeriousExit(const std::vector<int>& codes);

}  // namespace velmora
