#pragma once
// The main window's logic without widgets: creation, the connection supervisor and the three
// commands. The Qt window and the command-line tool both drive it through MainView.

#include <memory>

#include "link/context.h"
#include "base/lang_table.h"
#include "base/state.h"
#include "base/view.h"
#include "link/adaptor.h"
#include "link/clock.h"
#include "link/protocol.h"

namespace velmora {

class MainController {
public:
    // exeDir: the executable's folder with its trailing separator.
    MainController(AppState& state, MainView& view, Clock& clock, HidBackend& backend,
                   QString exeDir);

    AppState& state() { return state_; }
    MainView& view() { return view_; }
    Clock& clock() { return clock_; }
    LangTable& lang() { return lang_; }
    AdaptorAccess& adaptor() { return adaptor_; }
    LinkProtocol& link() { return link_; }
    const QString& exeDir() const { return exeDir_; }

    // Creation: language, frame bytes, flags, identity, database search. Sends nothing.
    void FormCreate();
    // First activation: reset, open the adaptor (and start watching for plug events).
    void FormActivate();
    void Timer1Timer();
    void PollConnection();
    // The probe of a pass: up to ten CMD_CONNECT / ACK_CONNECT attempts, 150 ms apart.
    bool ProbeEsc();
    void ResetLinkState();
    void EnableSettingControls(bool enable);

    void btnUpdateClick();
    void btnDefaultClick();
    void btnUpdateFirmwareClick();

    // Settings files (File menu). Both return "" on success, otherwise the reason. Loading checks the
    // whole file and the ESC it was made for, sets the boxes and applies them like Apply.
    QString SaveSettingsTo(const QString& path);
    QString LoadSettingsFrom(const QString& path);

    // Help > Language: stores the choice in the user's language file, then shows every caption in
    // the new language. "" on success, otherwise the reason (nothing changed).
    QString ChooseLanguage(Language language);

    // True while a firmware upgrade runs; the window refuses to close then.
    bool flashing() const { return flashing_; }

    void LoadFirmwareDatabase();
    void LoadSoftwareList();
    LinkContext context();

private:
    enum class Command { None, Apply, Defaults, Upgrade };
    // A command clicked during a supervisor pass is kept and runs when the pass ends.
    bool deferWhilePolling(Command command);
    void runPendingCommand();
    void finishCommand();
    Command pending_ = Command::None;
    AppState& state_;
    MainView& view_;
    Clock& clock_;
    QString exeDir_;
    LangTable lang_;
    AdaptorAccess adaptor_;
    LinkProtocol link_;
    bool flashing_ = false;
};

}  // namespace velmora
