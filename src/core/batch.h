#pragma once
// Work on several ESCs of the window's list at once: Apply to the others, Upgrade all and Copy
// settings from. Each ESC keeps its own presenter and session on its own thread; a batch gathers
// what each holds, asks the user one question for all of them, saves every ESC's settings before
// the first byte goes to any of them, lets each write in parallel, and sums up with one line per
// ESC.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/view.h"

namespace velmora {

class MainController;

// One ESC of the list as a batch reaches it: its presenter, on the presenter's own thread.
struct BatchMember {
    QString name;  // the adaptor's stable name
    // Runs call with the member's presenter on the member's thread, after what is queued there.
    // Safe from any thread; a test on one thread may run call at once.
    std::function<void(std::function<void(MainController&)>)> post;
};

// How a batch ended for one ESC.
struct BatchLine {
    enum class Result { Confirmed, NotConfirmed, Failed, Skipped };
    QString name;  // the adaptor's stable name
    QString esc;   // the ESC as it was ("AIRPLANE C60, V2.1"); empty when none answered
    Result result = Result::Skipped;
    bool wroteSomething = false;  // Failed: whether any byte reached the ESC
    QString text;                 // the line as the summary shows it
    QString backup;               // the settings saved first; empty when none
};

struct BatchSummary {
    bool asked = false;    // the one question was asked
    bool goAhead = false;  // and answered Yes
    std::vector<BatchLine> lines;  // one per member, in the members' order
    QString text;                  // as the summary shows it; empty when nothing was shown
};

// Runs batches. Its calls return once every member is done: run them on a thread that may wait
// (the workshop's own worker), never on the window's thread or a member's. The question and the
// summary are shown through window.
class BatchRunner {
public:
    explicit BatchRunner(MainView& window) : window_(window) {}
    // The seven settings of the selected member's form to every other ready ESC of its kind.
    BatchSummary applyToOthers(const std::vector<BatchMember>& members, int selected);
    // Every ESC of the selected one's kind to the version chosen in its list, each by its own way.
    BatchSummary upgradeAll(const std::vector<BatchMember>& members, int selected);
    // Fills the selected member's form with the seven settings of member from, before an Apply.
    void copySettings(const std::vector<BatchMember>& members, int selected, int from);

private:
    MainView& window_;
};

}  // namespace velmora
