#pragma once
// The texts that tell the user what the tool sees and what to do next: the window's guidance line,
// the command-line tool's error messages, and how far a failed upgrade got. Every text
// comes from the language table, with its English text as the fallback.

#include <QString>

#include "base/error.h"
#include "base/lang_table.h"
#include "core/view.h"
#include "link/adaptor.h"

namespace velmora {

// The face that reads a text, for the parts that name its own commands or menus (face_words.h).
class FaceWords;
const FaceWords& WindowWords();

struct GuidanceFacts {
    AdaptorStatus adaptor = AdaptorStatus::NoAdaptor;
    QString heldBy;  // the program holding the adaptor, when InUse
    // What keeps the adaptor from being opened, when CannotOpen and it is no matter of this
    // user's rights (a virtual adaptor's lock file in the way).
    QString openProblem;
    // An ESC answered and was identified; listed: the firmware database offers it a version.
    bool escIdentified = false;
    bool listed = false;
    QString productTitle, controllerName, firmwareVersion;
    // Where the search looks for the vendor's *.db3: the program's folder, then the user's.
    QString databaseFolder, userDatabaseFolder;
    // The database the user chose, when it is the one in use instead of the search.
    QString chosenDatabase;
    // Who reads it: the window's line has room for two lines and a menu to name; the face words
    // what it names of its own.
    const FaceWords* face = &WindowWords();
    bool operator==(const GuidanceFacts&) const = default;
};

Guidance GuidanceFor(const GuidanceFacts& facts);
QString GuidanceText(const LangTable& lang, Guidance state, const GuidanceFacts& facts);

// The one-time notice for an adaptor this user may not open, with the commands that fix it.
QString CannotOpenNotice(const LangTable& lang);
// The one-time notice for an adaptor that cannot be opened: what is in the way when openProblem
// says so (AdaptorAccess::openProblem), else CannotOpenNotice.
QString AdaptorOpenNotice(const LangTable& lang, const QString& openProblem);

// How far a failed upgrade got, judged from the failure's code and the bytes the ESC acknowledged.
enum class WrittenToEsc { Nothing, Part };
WrittenToEsc UpgradeFailureWritten(const Error& error, int bytesAcknowledged);

}  // namespace velmora
