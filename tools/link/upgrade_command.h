#pragma once
// velmora-link upgrade: the whole way the rules give, worked out before the first write, then one
// write per version on it, each checked by what the ESC reports afterwards.

#include <QString>
#include <QTextStream>

#include "cli.h"
#include "logic/headless_view.h"
#include "logic/main_controller.h"

namespace velmora {

enum class InterimAnswer { None, Yes, No };
enum class OutputForm { Text, Json };

struct UpgradeRequest {
    QString version;  // the version name to reach
    InterimAnswer interim = InterimAnswer::None;
    OutputForm output = OutputForm::Text;
    ErrorStream errorStream = ErrorStream::File;
};

// Runs the upgrade on an ESC that is identified and whose database is loaded; the exit code.
int RunUpgrade(MainController& controller, HeadlessView& view, const UpgradeRequest& request,
               QTextStream& out, QTextStream& err);

}  // namespace velmora
