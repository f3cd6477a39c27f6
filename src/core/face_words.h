#pragma once
// The parts of a session's texts that name the ways of the face driving it: the window's menus
// or the command line's commands. The session words everything else from codes and facts and asks
// its face for these parts.

#include <QString>
#include <QStringList>

#include "base/lang_table.h"
#include "core/guidance.h"

namespace velmora {

class FaceWords {
public:
    virtual ~FaceWords() = default;
    // An ESC that no database lists (facts): where to put one, in this face's words. Empty: the
    // common words, which name both folders the search looks in.
    virtual QString unsupported(const LangTable& lang, const GuidanceFacts& facts) const = 0;
    // The settings from before a change were saved as path: where, and how to put them back.
    virtual QString backupSaved(const LangTable& lang, const QString& path) const = 0;
    // The settings could not be saved and the change stopped before writing: how to go on
    // without saving them. Empty: this face asks instead of stopping.
    virtual QString backupStopAdvice(const LangTable& lang) const = 0;
    // The command that writes what is left of a way to target; throughInterim: an interim
    // version is still on it. Empty: this face names no command (the window names its list).
    virtual QString retryCommand(const QString& target, bool throughInterim) const = 0;
    // After a failed upgrade to target: fix (what to see to first), then how to try again; retry
    // is what retryCommand made for it.
    virtual QString upgradeAgain(const LangTable& lang, const QString& fix, const QString& target,
                                 const QString& retry) const = 0;
};

// The window's words (declared in guidance.h): "File ▸ Load Settings", "File ▸ Open Firmware
// Database…", its list and its button; no command to type.

}  // namespace velmora
