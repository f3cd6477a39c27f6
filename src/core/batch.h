#pragma once
// Work on several ESCs of the window's list at once: Apply to the others, Upgrade all and Copy
// settings from. Each ESC keeps its own presenter and session on its own thread; a batch gathers
// what each holds, asks the user one question for all of them, saves every ESC's settings before
// the first byte goes to any of them, lets each write in parallel, and sums up with one line per
// ESC.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/view.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace velmora {

class MainController;
class LangTable;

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
    bool asked = false;            // the one question was asked
    bool goAhead = false;          // and answered Yes
    std::vector<BatchLine> lines;  // one per member, in the members' order
    QString text;                  // as the summary shows it; empty when nothing was shown
};

enum class BatchKind { ApplyToOthers, UpgradeAll };

// The runner's own words, in the language of the selected ESC's presenter (English until it
// answers).
struct BatchWords {
    QString caption = QStringLiteral("Velmora USB LINK");
    // "%1": the selected ESC's adaptor.
    QString applyQuestion = QStringLiteral("Write the settings of %1 to these ESCs?");
    QString upgradeQuestion = QStringLiteral("Upgrade these ESCs to %1?");
    QString notTakingPart = QStringLiteral("Not taking part:");
    QString backupsFirst =
        QStringLiteral("Each ESC's settings are saved before anything is written to any of them.");
    // The summary's first line; "%1": the counts.
    QString applyTitle = QStringLiteral("Apply to the others: %1.");
    QString upgradeTitle = QStringLiteral("Upgrade all: %1.");
    QString counts = QStringLiteral("%1 confirmed, %2 not confirmed, %3 failed, %4 skipped");
    QString noAnswer = QStringLiteral("its presenter did not answer in time");
    QString noResult =
        QStringLiteral("failed: no result in time; the ESC may or may not have been changed");
    QString source = QStringLiteral("skipped: the settings come from this ESC");
    QString skipped = QStringLiteral("skipped: %1");
};
BatchWords BatchWordsOf(const LangTable& lang);

// What the selected ESC's presenter asks of the others: its form's settings or its chosen version.
struct BatchRequest {
    BatchKind kind = BatchKind::ApplyToOthers;
    QString refusal;  // not empty: the selected ESC cannot lead a batch now (said why)
    QString product, controller;
    SettingValues values{};  // ApplyToOthers: the form's items (-1: an empty box, not sent)
    QString target;          // UpgradeAll: the version chosen in its list
    BatchWords words;
};

// One member's part, as the question shows it; checked again once its link is held.
struct BatchPlan {
    bool takesPart = false;
    QString esc;      // "AIRPLANE C60, V1.23"; empty when no ESC answers
    QString text;     // taking part: its changes or its way; else why it is skipped
    QString version;  // the version it ran when asked
    std::optional<SettingsRecord> record;  // the settings it held when asked
    SettingsRecord wanted{};               // ApplyToOthers: the record to write
    QStringList steps;                     // UpgradeAll: the versions to write, in order
};

// What the selected member's presenter answers before its phase 1: go ahead, or why not.
struct BatchPrepared {
    bool goAhead = false;
    BatchLine line;  // not going ahead: why (its result and text)
};

// The seven settings of one ESC, for Copy settings from.
struct BatchSource {
    QString product, controller, esc;
    std::optional<SettingValues> values;  // none: its settings were not read
};

// Runs batches. Its calls return once every member is done: run them on a thread that may wait
// (the workshop's own worker), never on the window's thread or a member's. The question and the
// summary are shown through window.
class BatchRunner {
public:
    // How long a member may take to answer, to save its settings (which may ask the user) and to
    // write: every wait of a batch is bounded.
    struct Limits {
        uint32_t answerMs = 10'000;
        uint32_t prepareMs = 600'000;
        uint32_t applyMs = 60'000;
        uint32_t upgradeMs = 1'800'000;
    };
    explicit BatchRunner(MainView& window) : window_(window) {}
    void setLimits(const Limits& limits) { limits_ = limits; }
    // The seven settings of the selected member's form to every other ready ESC of its kind.
    BatchSummary applyToOthers(const std::vector<BatchMember>& members, int selected);
    // Every ESC of the selected one's kind to the version chosen in its list, each by its own way.
    BatchSummary upgradeAll(const std::vector<BatchMember>& members, int selected);
    // Fills the selected member's form with the seven settings of member from, before an Apply.
    void copySettings(const std::vector<BatchMember>& members, int selected, int from);

private:
    BatchSummary run(BatchKind kind, const std::vector<BatchMember>& members, int selected);
    MainView& window_;
    Limits limits_;
};

}  // namespace velmora
