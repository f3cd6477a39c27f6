#pragma once
// Help > Save Support Report: one text file a user can send after a failure, without a restart:
// the recent link frames (image bytes hidden), the tool's version, the adaptors and their state,
// the ESC's identity, the guidance line and the last messages shown. Nothing else from the
// computer goes in. The frames are trace lines as they stand, so the report replays like a trace.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class QWidget;

namespace velmora {

class FrameTrace;
class MainController;

// How many of the messages shown last the report carries.
inline constexpr size_t kRecentMessages = 20;
// A click during a transfer waits this long at most for the link to be free.
inline constexpr uint32_t kSupportReportWaitMs = 10000;
inline constexpr uint32_t kSupportReportRetryMs = 50;

enum class MessageKind { Status, Dialog, Question };

// The last messages the window showed, oldest first.
class RecentMessages {
public:
    void note(MessageKind kind, const QString& text);
    QStringList lines() const;

private:
    std::deque<std::pair<MessageKind, QString>> items_;
};

struct SupportFacts {
    QString version;
    QStringList adaptors;  // as listed; the selected one marked
    QString adaptorState;
    QString productTitle, controllerName, firmwareVersion;
    bool escConnected = false;
    QString guidanceState, guidanceText;
    QStringList messages;
    // The last upgrade's failure with what was being done, "step 1 of 1: writing 2.0: ...";
    // empty when it did not fail.
    QString lastFailure;
    QStringList frames;  // trace lines
};

SupportFacts GatherSupportFacts(MainController& controller, const FrameTrace* trace,
                                const RecentMessages& messages);
QString SupportReportText(const SupportFacts& facts);
// velmora-support-YYYYMMDD-HHMMSS.txt in the user's documents folder (home when there is none).
QString DefaultSupportReportPath(const QDateTime& now);

struct SupportReportUi {
    QWidget* window = nullptr;  // parent of the dialogs; the command is dropped once it is gone
    // Asks where to save; empty when cancelled.
    std::function<QString(const QString& suggested)> chooseFile;
    std::function<void(const QString& text)> tell;
};

// Waits, within kSupportReportWaitMs, until no transfer runs (holding off new supervisor passes
// meanwhile), then asks for the file and writes it atomically. Never opens a dialog while a
// transfer runs.
void SaveSupportReport(MainController& controller, std::shared_ptr<const FrameTrace> trace,
                       const RecentMessages& messages, SupportReportUi ui);

}  // namespace velmora
