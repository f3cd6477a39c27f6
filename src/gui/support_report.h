#pragma once
// Help > Save Support Report: one text file a user can send after a failure, without a restart:
// the recent link frames (image bytes hidden), the tool's version, the adaptors and their state,
// the ESC's identity, the guidance line and the last messages shown. Nothing else from the
// computer goes in. The frames are trace lines as they stand, so the report replays like a trace.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>

#include "core/view.h"

namespace velmora {

class FrameTrace;

// How many of the messages shown last the report carries.
inline constexpr size_t kRecentMessages = 20;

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

// The session's facts (from the logic), with the window's own: its messages and the frames.
SupportFacts GatherSupportFacts(const SupportReportFacts& session, const FrameTrace* trace,
                                const RecentMessages& messages);
QString SupportReportText(const SupportFacts& facts);
// velmora-support-YYYYMMDD-HHMMSS.txt in the user's documents folder (home when there is none).
QString DefaultSupportReportPath(const QDateTime& now);

}  // namespace velmora
