#pragma once
// What every command is handed, and the connection to the attached ESC through the same operations
// the window uses.

#include <QStringList>
#include <memory>

#include "arguments.h"
#include "cli.h"
#include "link/trace.h"
#include "logic/headless_view.h"
#include "logic/main_controller.h"
#include "output.h"

namespace velmora {

struct CommandContext {
    CliEnvironment& env;
    const Arguments& args;
    QStringList operands;  // the words after the command's name
    Output& output;
    std::shared_ptr<FrameTrace> trace;  // null without --trace
};

// The system's adaptors, or only the one named with --adaptor; every report traced when asked.
std::unique_ptr<HidBackend> MakeAdaptorBackend(CliEnvironment& env, const QString& adaptorPath,
                                               const std::shared_ptr<FrameTrace>& trace);

// Its ready state is an identified ESC; no firmware database is needed for that.
class EscSession {
public:
    explicit EscSession(CommandContext& call);

    // Identity only; the settings as well; or the settings when the ESC has them.
    enum class Read { Identity, Settings, SettingsIfAny };

    // Lists the adaptors and takes the last one, as the window does; "" or why there is none to
    // use. The adaptor stays ours until the command ends; nothing is sent to one held elsewhere.
    QString openAdaptor();
    // One probe as the supervisor makes it.
    QString probe();
    // Probes, then reads what is asked; "" or why not.
    QString connect(Read what);
    QString guidance(Guidance state);
    // The window's database search, or the given file.
    void loadDatabase(const QString& db);

    AppState& state() { return state_; }
    HeadlessView& view() { return view_; }
    MainController& controller() { return *controller_; }

private:
    CliEnvironment& env_;
    AppState state_;
    HeadlessView view_;
    std::unique_ptr<HidBackend> backend_;
    std::unique_ptr<MainController> controller_;
};

}  // namespace velmora
